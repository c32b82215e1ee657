#include "platform/InterfaceAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

juce::String InterfaceAddress::addressText() const
{
    return ipv4Text (address);
}

std::vector<InterfaceAddress> listInterfaceAddresses()
{
    std::vector<InterfaceAddress> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs (&list) != 0)
        return result;

    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_UP) == 0)
            continue;

        InterfaceAddress a;
        a.name = juce::String::fromUTF8 (entry->ifa_name);
        a.address = ntohl (reinterpret_cast<const sockaddr_in*> (entry->ifa_addr)->sin_addr.s_addr);
        if (entry->ifa_netmask != nullptr)
            a.netmask = ntohl (reinterpret_cast<const sockaddr_in*> (entry->ifa_netmask)->sin_addr.s_addr);
        result.push_back (a);
    }

    ::freeifaddrs (list);
    return result;
}

juce::String ipv4Text (uint32_t a)
{
    return juce::String (a >> 24) + "." + juce::String ((a >> 16) & 0xff) + "." + juce::String ((a >> 8) & 0xff) + "."
           + juce::String (a & 0xff);
}

bool parseIPv4 (const juce::String& text, uint32_t& address)
{
    in_addr parsed {};
    if (::inet_pton (AF_INET, text.toRawUTF8(), &parsed) != 1)
        return false;
    address = ntohl (parsed.s_addr);
    return true;
}
