#pragma once

#include <cstdint>

/** Milliseconds of a monotonic system clock, wrapping at 2^32 like the multimedia timer it stands in for:
    compare two readings by their unsigned difference. */
uint32_t multimediaTimeMs();
