#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/** True for well-formed UTF-8 as the Unicode standard defines it (no overlong forms, surrogates, code
    points past U+10FFFF or cut sequences). The framework's own check lets a lead byte swallow whatever
    bytes follow, so text from outside is checked here before the framework walks it. */
bool isStrictUtf8 (const void* bytes, size_t size);

/** Sets out to bytes with every ill-formed sequence replaced by U+FFFD, one for each maximal subpart as
    the Unicode standard recommends, so well-formed text comes through unchanged. Text from the network
    passes here where it is decoded: the framework reads past the end of a cut sequence when it draws
    one. Reuses out's storage. */
void assignValidUtf8 (std::string& out, std::string_view bytes);

/** The well-formed text with each control character (C0, DEL and C1) replaced by U+FFFD, for showing text
    from outside on one line: the framework's text layout reads past its buffers on some of them (the
    separators U+001C to U+001E), and on a terminal they move the cursor or start escape sequences. */
std::string withControlCharactersReplaced (std::string_view wellFormedUtf8);
