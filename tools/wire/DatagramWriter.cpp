#include "tools/wire/DatagramWriter.h"

#include <msgpack.hpp>

namespace
{
constexpr uint8_t deckType = 1;
constexpr uint8_t metaType = 2;

std::vector<uint8_t> withType (uint8_t type, const msgpack::sbuffer& payload)
{
    std::vector<uint8_t> datagram;
    datagram.reserve (payload.size() + 1);
    datagram.push_back (type);
    datagram.insert (datagram.end(), payload.data(), payload.data() + payload.size());
    return datagram;
}

void packString (msgpack::packer<msgpack::sbuffer>& packer, const std::string& text)
{
    packer.pack_str ((uint32_t) text.size());
    packer.pack_str_body (text.data(), (uint32_t) text.size());
}
} // namespace

std::vector<uint8_t> encodeDeckDatagram (const Deck& d)
{
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> packer (buffer);
    packer.pack_map (11);
    packer.pack ("Pitch"), packer.pack_double (d.pitch);
    packer.pack ("Position"), packer.pack_double (d.position);
    packer.pack ("Position2"), packer.pack_double (d.position2);
    packer.pack ("NormalizedPosition"), packer.pack_double (d.normalizedPosition);
    packer.pack ("BPM"), packer.pack_double (d.bpm);
    packer.pack ("Length"), packer.pack_double (d.length);
    packer.pack ("EQLow"), packer.pack_float (d.eqLow);
    packer.pack ("EQMid"), packer.pack_float (d.eqMid);
    packer.pack ("EQHigh"), packer.pack_float (d.eqHigh);
    packer.pack ("Deck"), packer.pack_int32 (d.deck);
    packer.pack ("Beat"), packer.pack_int32 (d.beat);
    return withType (deckType, buffer);
}

std::vector<uint8_t> encodeMetaDatagram (const Meta& m)
{
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> packer (buffer);
    packer.pack_map (5);
    packer.pack ("Deck"), packer.pack_int32 (m.deck);
    packer.pack ("Title"), packString (packer, m.title);
    packer.pack ("Artist"), packString (packer, m.artist);
    packer.pack ("Album"), packString (packer, m.album);
    packer.pack ("FilePath"), packString (packer, m.filePath);
    return withType (metaType, buffer);
}
