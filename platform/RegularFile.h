#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

/** The whole content of a regular file of at most maximumBytes. Anything else gives nothing: a missing
    or unreadable file, a larger one, or a path that leads (through links or not) to a FIFO, a device, a
    socket or a folder. Such paths are never opened where that can be avoided; when one takes the file's
    place between the check and the opening, the opening does not block and the check after it refuses
    it. At most maximumBytes + 1 bytes are ever read, even from a file that grows meanwhile. */
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maximumBytes);
