#pragma once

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
