#include "platform/SocketHandles.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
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

bool reportDestinationAddresses (int handle)
{
    const int on = 1;
    return handle >= 0 && ::setsockopt (handle, IPPROTO_IP, IP_PKTINFO, &on, sizeof (on)) == 0;
}

int readDatagram (int handle, void* buffer, int capacity, DatagramAddresses& addresses)
{
    if (handle < 0 || capacity <= 0)
        return -1;

    sockaddr_in sender {};
    iovec data { buffer, (size_t) capacity };
    alignas (cmsghdr) char control[CMSG_SPACE (sizeof (in_pktinfo))];
    msghdr message {};
    message.msg_name = &sender;
    message.msg_namelen = sizeof (sender);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof (control);

    ssize_t size;
    do
        size = ::recvmsg (handle, &message, MSG_DONTWAIT);
    while (size < 0 && errno == EINTR);

    if (size < 0)
        return -1;

    addresses.sender = ntohl (sender.sin_addr.s_addr);
    addresses.senderPort = ntohs (sender.sin_port);
    addresses.destination = 0;
    for (auto* c = CMSG_FIRSTHDR (&message); c != nullptr; c = CMSG_NXTHDR (&message, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
        {
            in_pktinfo info;
            std::memcpy (&info, CMSG_DATA (c), sizeof (info));
            addresses.destination = info.ipi_addr.s_addr;
        }
    return (int) size;
}

uint32_t parseIPv4Address (const char* text)
{
    in_addr address {};
    return text != nullptr && ::inet_pton (AF_INET, text, &address) == 1 ? address.s_addr : 0;
}
