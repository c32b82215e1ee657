#pragma once

#include <cstdint>

/** Keeps a socket handle from being inherited by child processes (close-on-exec). False on failure. */
bool makeHandleNonInheritable (int handle);

/** Joins the IPv4 multicast group on the interface that owns interfaceAddress (any interface when it is
    empty or not an IPv4 address). False on failure. */
bool joinMulticastGroup (int handle, const char* group, const char* interfaceAddress);

/** Sends the socket's multicast datagrams out of the interface that owns interfaceAddress, with the
    given time to live (hops). False on failure. */
bool setMulticastSending (int handle, const char* interfaceAddress, int timeToLive);

/** True when the text is an IPv4 address in dotted-decimal form (no host name, so no name lookup). */
bool isIPv4Address (const char* text);


/** Asks the system to report each datagram's destination address (IPv4), for readDatagram. */
bool reportDestinationAddresses (int handle);

/** Who sent a datagram and where it was sent to. */
struct DatagramAddresses
{
    uint32_t sender = 0;      // IPv4, host byte order
    int senderPort = 0;
    uint32_t destination = 0; // IPv4, network byte order; 0 unless reportDestinationAddresses is on
};

/** Takes one datagram already queued on the socket without waiting, up to capacity bytes (a longer one
    is cut to capacity), with its addresses. Its length (0 for an empty datagram), or -1 when none was
    taken. */
int readDatagram (int handle, void* buffer, int capacity, DatagramAddresses& addresses);

/** The IPv4 address in network byte order, or 0 when the text is not a dotted-decimal IPv4 address. */
uint32_t parseIPv4Address (const char* text);
