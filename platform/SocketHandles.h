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

/** Reads one datagram already queued on the socket without waiting, up to size bytes (a longer one is
    cut to size), and gives its sender's IPv4 address (host byte order) and port. The datagram's length,
    0 for an empty one, or -1 when none is queued or the read failed. */
int receiveDatagram (int handle, void* buffer, int size, uint32_t& senderAddress, int& senderPort);
