#pragma once

#include <cstddef>

/** True for well-formed UTF-8 as the Unicode standard defines it (no overlong forms, surrogates, code
    points past U+10FFFF or cut sequences). The framework's own check lets a lead byte swallow whatever
    bytes follow, so text from outside is checked here before the framework walks it. */
bool isStrictUtf8 (const void* bytes, size_t size);
