#pragma once

#include <cstddef>
#include <cstdint>

/** The deck server's wire format, for everything that reads or writes it: the receiver, the status line,
    the simulator and the datagram writer. The soak script reads its constants from this file too, so each
    stays on one line as `constexpr type name = value;`, the values it reads being plain numbers or texts. */
namespace WireFormat
{
// The first byte of every datagram.
inline constexpr uint8_t liveValuesType = 1;  // a deck's live values, a MessagePack map
inline constexpr uint8_t trackType = 2;       // the track loaded on a deck, a MessagePack map
inline constexpr uint8_t rawChunkType = 3;    // a waveform chunk behind a fixed binary header
inline constexpr uint8_t packedChunkType = 5; // a waveform chunk as a MessagePack map
// The viewer's datagrams to the server: the hello alone, the request with the deck number behind it.
inline constexpr uint8_t helloType = 9;
inline constexpr uint8_t requestType = 3;

/** Where the server hears hellos and waveform requests. */
inline constexpr int serverPort = 7000;
/** The group the server may send deck datagrams to instead of one address. */
inline constexpr const char* multicastGroup = "239.0.0.1";
/** No datagram of the server is longer; a longer one is not the server's. */
inline constexpr int maximumDatagramSize = 8192;

// A raw chunk: the type byte, the waveform's name (zero-padded), the file's total length (64-bit
// little-endian), the chunk's order number (32-bit little-endian), then the chunk's data.
inline constexpr size_t rawNameOffset = 1;
inline constexpr size_t rawNameSize = 32;
inline constexpr size_t rawTotalOffset = rawNameOffset + rawNameSize;
inline constexpr size_t rawTotalSize = 8;
inline constexpr size_t rawOrderOffset = rawTotalOffset + rawTotalSize;
inline constexpr size_t rawOrderSize = 4;
inline constexpr size_t rawHeaderSize = rawOrderOffset + rawOrderSize;
/** The most data one raw chunk carries. */
inline constexpr size_t maximumRawChunkData = (size_t) maximumDatagramSize - rawHeaderSize;

/** The "Type" of a packed chunk. */
inline constexpr const char* packedChunkKind = "waveform";
} // namespace WireFormat
