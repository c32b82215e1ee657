#include "tools/wire/DatagramWriter.h"

#include "feed/WireFormat.h"

#include <msgpack.hpp>

namespace
{
void appendLE (std::vector<uint8_t>& out, uint64_t value, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        out.push_back ((uint8_t) (value >> (8 * i)));
}

void packBin (msgpack::packer<msgpack::sbuffer>& packer, const uint8_t* data, size_t size)
{
    packer.pack_bin ((uint32_t) size);
    packer.pack_bin_body (reinterpret_cast<const char*> (data), (uint32_t) size);
}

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
    return withType (WireFormat::liveValuesType, buffer);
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
    return withType (WireFormat::trackType, buffer);
}

std::vector<uint8_t> encodeRawChunk (const std::string& name, uint64_t total, uint32_t order, const uint8_t* data, size_t size)
{
    std::vector<uint8_t> datagram { WireFormat::rawChunkType };
    for (size_t i = 0; i < WireFormat::rawNameSize; ++i)
        datagram.push_back (i < name.size() ? (uint8_t) name[i] : 0);
    appendLE (datagram, total, WireFormat::rawTotalSize);
    appendLE (datagram, order, WireFormat::rawOrderSize);
    datagram.insert (datagram.end(), data, data + size);
    return datagram;
}

std::vector<std::vector<uint8_t>> encodeRawChunks (const std::string& name, const std::vector<uint8_t>& file,
                                                   size_t chunkSize)
{
    std::vector<std::vector<uint8_t>> chunks;
    for (size_t offset = 0, order = 0; offset < file.size(); offset += chunkSize, ++order)
        chunks.push_back (encodeRawChunk (name, file.size(), (uint32_t) order, file.data() + offset,
                                          std::min (chunkSize, file.size() - offset)));
    return chunks;
}

std::vector<uint8_t> encodePackedChunk (const std::string& hash, uint64_t total, uint32_t order, const uint8_t* data,
                                        size_t size)
{
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> packer (buffer);
    packer.pack_map (5);
    packer.pack ("Type"), packString (packer, WireFormat::packedChunkKind);
    packer.pack ("Hash"), packBin (packer, reinterpret_cast<const uint8_t*> (hash.data()), hash.size());
    packer.pack ("Total"), packer.pack_uint64 (total);
    packer.pack ("Order"), packer.pack_uint32 (order);
    packer.pack ("Data"), packBin (packer, data, size);
    return withType (WireFormat::packedChunkType, buffer);
}

std::vector<uint8_t> encodePackedPayload (const std::string& name, const std::vector<uint8_t>& file)
{
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> packer (buffer);
    packer.pack_map (2);
    packer.pack ("Data"), packBin (packer, file.data(), file.size());
    packer.pack ("Hash"), packBin (packer, reinterpret_cast<const uint8_t*> (name.data()), name.size());
    return { buffer.data(), buffer.data() + buffer.size() };
}

std::vector<std::vector<uint8_t>> encodePackedChunks (const std::string& name, const std::vector<uint8_t>& file,
                                                      size_t chunkSize)
{
    const auto payload = encodePackedPayload (name, file);
    std::vector<std::vector<uint8_t>> chunks;
    for (size_t offset = 0, order = 0; offset < payload.size(); offset += chunkSize, ++order)
        chunks.push_back (encodePackedChunk (name, payload.size(), (uint32_t) order, payload.data() + offset,
                                             std::min (chunkSize, payload.size() - offset)));
    return chunks;
}

std::vector<uint8_t> encodeWaveformRequest (int deck)
{
    return { WireFormat::requestType, (uint8_t) deck };
}
