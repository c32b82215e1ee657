#include "tests/support/UdpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

UdpPeer::UdpPeer (uint16_t port)
{
    fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (fd);
        fd = -1;
        return;
    }

    socklen_t length = sizeof (address);
    ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length);
    boundPort = ntohs (address.sin_port);

    const int bufferSize = 8 << 20;
    ::setsockopt (fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof (bufferSize));
}

UdpPeer::~UdpPeer()
{
    if (fd >= 0)
        ::close (fd);
}

std::optional<UdpPeer::Datagram> UdpPeer::receive (int timeoutMs)
{
    pollfd p { fd, POLLIN, 0 };
    if (fd < 0 || ::poll (&p, 1, timeoutMs) <= 0)
        return std::nullopt;

    Datagram datagram;
    datagram.bytes.resize (65536);
    sockaddr_in from {};
    socklen_t length = sizeof (from);
    const auto n = ::recvfrom (fd, datagram.bytes.data(), datagram.bytes.size(), 0,
                               reinterpret_cast<sockaddr*> (&from), &length);
    if (n < 0)
        return std::nullopt;

    datagram.bytes.resize ((size_t) n);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop (AF_INET, &from.sin_addr, text, sizeof (text));
    datagram.fromAddress = text;
    datagram.fromPort = ntohs (from.sin_port);
    return datagram;
}

bool UdpPeer::sendTo (const std::string& address, uint16_t port, const void* data, size_t size)
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons (port);
    if (fd < 0 || ::inet_pton (AF_INET, address.c_str(), &to.sin_addr) != 1)
        return false;

    return ::sendto (fd, data, size, 0, reinterpret_cast<sockaddr*> (&to), sizeof (to)) == (ssize_t) size;
}

uint16_t UdpPeer::freePort()
{
    UdpPeer probe;
    return probe.port();
}

bool UdpPeer::keepMulticastOnLoopback()
{
    in_addr loopback {};
    loopback.s_addr = htonl (INADDR_LOOPBACK);
    const unsigned char hostOnly = 0;
    return fd >= 0 && ::setsockopt (fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof (loopback)) == 0
           && ::setsockopt (fd, IPPROTO_IP, IP_MULTICAST_TTL, &hostOnly, sizeof (hostOnly)) == 0;
}
