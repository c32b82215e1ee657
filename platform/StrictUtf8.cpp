#include "platform/StrictUtf8.h"

#include <cstdint>
#include <cstring>

namespace
{
constexpr std::string_view replacementCharacter = "\xef\xbf\xbd"; // U+FFFD

/** The sequence that starts at p: its length when it is well-formed, or else the length of its
    maximal subpart (the longest start of a well-formed sequence, at least the one byte). */
struct Sequence
{
    size_t length;
    bool wellFormed;
};

inline Sequence nextSequence (const uint8_t* p, size_t remaining)
{
    const uint8_t lead = p[0];
    if (lead < 0x80)
        return { 1, true };

    size_t length = 0;
    uint8_t low = 0x80, high = 0xbf; // the allowed range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;  // no overlong forms
        high = lead == 0xed ? 0x9f : 0xbf; // no surrogates
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;  // no overlong forms
        high = lead == 0xf4 ? 0x8f : 0xbf; // nothing past U+10FFFF
    }
    else
        return { 1, false };

    if (remaining < 2 || p[1] < low || p[1] > high)
        return { 1, false };
    for (size_t k = 2; k < length; ++k)
        if (k >= remaining || (p[k] & 0xc0) != 0x80)
            return { k, false };
    return { length, true };
}
/** Where the run of ASCII bytes from i ends, eight bytes at a time: most text from the network is ASCII. */
inline size_t endOfAscii (const uint8_t* p, size_t i, size_t size)
{
    constexpr uint64_t highBits = 0x8080808080808080ull;
    for (uint64_t word; i + sizeof (word) <= size; i += sizeof (word))
    {
        std::memcpy (&word, p + i, sizeof (word));
        if ((word & highBits) != 0)
            break;
    }
    while (i < size && p[i] < 0x80)
        ++i;
    return i;
}
} // namespace

bool isStrictUtf8 (const void* bytes, size_t size)
{
    const auto* p = static_cast<const uint8_t*> (bytes);
    for (size_t i = endOfAscii (p, 0, size); i < size; i = endOfAscii (p, i, size))
    {
        const auto sequence = nextSequence (p + i, size - i);
        if (! sequence.wellFormed)
            return false;
        i += sequence.length;
    }
    return true;
}

void assignValidUtf8 (std::string& out, std::string_view bytes)
{
    if (isStrictUtf8 (bytes.data(), bytes.size()))
    {
        out.assign (bytes);
        return;
    }

    out.clear();
    const auto* p = reinterpret_cast<const uint8_t*> (bytes.data());
    for (size_t i = 0; i < bytes.size();)
    {
        const auto sequence = nextSequence (p + i, bytes.size() - i);
        if (sequence.wellFormed)
            out.append (bytes.substr (i, sequence.length));
        else
            out.append (replacementCharacter);
        i += sequence.length;
    }
}

std::string withControlCharactersReplaced (std::string_view text)
{
    constexpr uint8_t firstPrintable = 0x20, deleteCharacter = 0x7f, c1Lead = 0xc2, lastC1Trail = 0x9f;
    std::string shown;
    shown.reserve (text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto byte = (uint8_t) text[i];
        if (byte < firstPrintable || byte == deleteCharacter)
            shown.append (replacementCharacter);
        else if (byte == c1Lead && i + 1 < text.size() && (uint8_t) text[i + 1] <= lastC1Trail)
            shown.append (replacementCharacter), ++i;
        else
            shown.push_back ((char) byte);
    }
    return shown;
}
