#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** One IPv4 address of one network interface of this machine. */
struct InterfaceAddress
{
    juce::String name;    // the interface, e.g. "lo" or "eth0"
    uint32_t address = 0; // host byte order
    uint32_t netmask = 0;

    juce::String addressText() const;
    bool isLoopback() const { return (address >> 24) == 127; }
    /** True when the address is on this interface's own network. */
    bool sameNetwork (uint32_t other) const { return netmask != 0 && (other & netmask) == (address & netmask); }

    bool operator== (const InterfaceAddress&) const = default;
};

/** The IPv4 addresses of this machine's interfaces that are up, in the system's order. */
std::vector<InterfaceAddress> listInterfaceAddresses();

/** Dotted text of an IPv4 address in host byte order. */
juce::String ipv4Text (uint32_t address);

/** Parses dotted IPv4 text; false for anything else (host names are not looked up). */
bool parseIPv4 (const juce::String& text, uint32_t& address);
