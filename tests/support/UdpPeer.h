#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** A plain UDP socket on 127.0.0.1 for tests: plays the deck server or a client. No address reuse, so
    binding a port that someone else holds fails instead of silently sharing it. */
class UdpPeer final
{
public:
    /** Binds 127.0.0.1 on the port (0: any free port). Check isOpen(). */
    explicit UdpPeer (uint16_t port = 0);
    ~UdpPeer();
    UdpPeer (const UdpPeer&) = delete;
    UdpPeer& operator= (const UdpPeer&) = delete;

    bool isOpen() const { return fd >= 0; }
    uint16_t port() const { return boundPort; }

    struct Datagram
    {
        std::vector<uint8_t> bytes;
        std::string fromAddress;
        uint16_t fromPort = 0;
    };

    /** Waits up to timeoutMs for one datagram. */
    std::optional<Datagram> receive (int timeoutMs);

    bool sendTo (const std::string& address, uint16_t port, const void* data, size_t size);
    bool sendTo (uint16_t port, const std::vector<uint8_t>& bytes) { return sendTo ("127.0.0.1", port, bytes.data(), bytes.size()); }

    /** Sends multicast out of the loopback interface only, never onto a network. */
    bool keepMulticastOnLoopback();

    /** A port that was free a moment ago on 127.0.0.1. */
    static uint16_t freePort();

private:
    int fd = -1;
    uint16_t boundPort = 0;
};
