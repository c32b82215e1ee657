#include "platform/SocketHandles.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

bool makeHandleNonInheritable (int handle)
{
    if (handle < 0)
        return false;

    const int flags = ::fcntl (handle, F_GETFD);
    return flags >= 0 && ::fcntl (handle, F_SETFD, flags | FD_CLOEXEC) == 0;
}

bool joinMulticastGroup (int handle, const char* group, const char* interfaceAddress)
{
    ip_mreq request {};
    if (handle < 0 || ::inet_pton (AF_INET, group, &request.imr_multiaddr) != 1)
        return false;

    if (interfaceAddress == nullptr || ::inet_pton (AF_INET, interfaceAddress, &request.imr_interface) != 1)
        request.imr_interface.s_addr = htonl (INADDR_ANY);

    return ::setsockopt (handle, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof (request)) == 0;
}

bool setMulticastSending (int handle, const char* interfaceAddress, int timeToLive)
{
    in_addr address {};
    if (handle < 0 || ::inet_pton (AF_INET, interfaceAddress, &address) != 1)
        return false;

    const auto ttl = (unsigned char) timeToLive;
    return ::setsockopt (handle, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof (address)) == 0
           && ::setsockopt (handle, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof (ttl)) == 0;
}

bool isIPv4Address (const char* text)
{
    in_addr address {};
    return text != nullptr && ::inet_pton (AF_INET, text, &address) == 1;
}

int receiveDatagram (int handle, void* buffer, int size, uint32_t& senderAddress, int& senderPort)
{
    sockaddr_in sender {};
    socklen_t senderSize = sizeof (sender);
    const auto got = ::recvfrom (handle, buffer, (size_t) size, MSG_DONTWAIT, reinterpret_cast<sockaddr*> (&sender), &senderSize);
    if (got < 0)
        return -1;

    senderAddress = ntohl (sender.sin_addr.s_addr);
    senderPort = ntohs (sender.sin_port);
    return (int) got;
}
