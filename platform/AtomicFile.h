#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** Prefix of the temporary files written beside their targets; such names are never taken for real files. */
inline constexpr const char* temporaryFilePrefix = ".partial-";

/** Writes the bytes to a temporary file in the target's folder, flushes them to disk and renames the
    file over the target, so readers see either the old file or the whole new one, never a part.
    Returns false (and leaves the target untouched) when any step fails. */
bool writeFileAtomically (const juce::File& target, const void* data, size_t size);

/** True for names that writeFileAtomically uses for its temporary files. */
bool isTemporaryFileName (const juce::String& fileName);
