#pragma once

#include "feed/Deck.h"
#include "feed/Meta.h"

#include <cstdint>
#include <string>
#include <vector>

/** The deck server's side of the wire formats: whole datagrams, type byte first. */

/** Type 1: all eleven live values of the deck as a MessagePack map. */
std::vector<uint8_t> encodeDeckDatagram (const Deck& deck);

/** Type 2: the deck number and the four strings of the track as a MessagePack map. */
std::vector<uint8_t> encodeMetaDatagram (const Meta& meta);

/** Type 3: one raw chunk; the name is cut or zero-padded to its 32 bytes. */
std::vector<uint8_t> encodeRawChunk (const std::string& name, uint64_t total, uint32_t order, const uint8_t* data, size_t size);

/** A whole file as type-3 chunks of at most chunkSize data bytes (at most WireFormat::maximumRawChunkData),
    in order. */
std::vector<std::vector<uint8_t>> encodeRawChunks (const std::string& name, const std::vector<uint8_t>& file,
                                                   size_t chunkSize);

/** Type 5: one MessagePack chunk of an assembled payload, keyed by hash. */
std::vector<uint8_t> encodePackedChunk (const std::string& hash, uint64_t total, uint32_t order, const uint8_t* data,
                                        size_t size);

/** The assembled payload of a packed transfer: a map of "Data" (the file) and "Hash" (its name). */
std::vector<uint8_t> encodePackedPayload (const std::string& name, const std::vector<uint8_t>& file);

/** A whole file as type-5 chunks of at most chunkSize payload bytes each, in order. */
std::vector<std::vector<uint8_t>> encodePackedChunks (const std::string& name, const std::vector<uint8_t>& file,
                                                      size_t chunkSize);

/** The request for a deck's waveform, as the viewer sends it. */
std::vector<uint8_t> encodeWaveformRequest (int deck);
