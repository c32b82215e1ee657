#pragma once

#include "tests/support/UdpPeer.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

/** OSC 1.0 datagrams written out by hand from the format's rules (strings NUL-terminated and padded to
    four bytes, numbers big-endian), to check the program's datagrams byte by byte. */
namespace oscbytes
{
using Bytes = std::vector<uint8_t>;

inline void appendString (Bytes& out, const std::string& text)
{
    out.insert (out.end(), text.begin(), text.end());
    out.push_back (0);
    while (out.size() % 4 != 0)
        out.push_back (0);
}

inline void appendInt32 (Bytes& out, uint32_t bits)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back ((uint8_t) (bits >> shift));
}

inline void appendFloat (Bytes& out, float value)
{
    uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    appendInt32 (out, bits);
}

inline Bytes stringMessage (const std::string& address, const std::string& value)
{
    Bytes out;
    appendString (out, address);
    appendString (out, ",s");
    appendString (out, value);
    return out;
}

inline Bytes floatMessage (const std::string& address, float value)
{
    Bytes out;
    appendString (out, address);
    appendString (out, ",f");
    appendFloat (out, value);
    return out;
}

/** The five datagrams announcing deck n's track, in the order they must arrive. */
inline std::vector<Bytes> announcement (int n, const std::string& title, const std::string& artist,
                                        const std::string& album, float bpm)
{
    const auto prefix = "/kestrin/deck/" + std::to_string (n);
    Bytes track;
    appendString (track, prefix + "/track");
    appendString (track, ",isssf");
    appendInt32 (track, (uint32_t) n);
    appendString (track, title);
    appendString (track, artist);
    appendString (track, album);
    appendFloat (track, bpm);

    return { stringMessage (prefix + "/title", title), stringMessage (prefix + "/artist", artist),
             stringMessage (prefix + "/album", album), floatMessage (prefix + "/bpm", bpm), track };
}

/** Every datagram that arrives until none has come for quietMs. */
inline std::vector<Bytes> receiveAll (UdpPeer& peer, int quietMs = 300)
{
    std::vector<Bytes> datagrams;
    while (auto datagram = peer.receive (quietMs))
        datagrams.push_back (std::move (datagram->bytes));
    return datagrams;
}
} // namespace oscbytes
