#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** Prefix of the temporary files written beside their targets; such names are never taken for real files. */
inline constexpr const char* temporaryFilePrefix = ".partial-";

/** What writeFileAtomically does when the target exists by the time the new file is complete. */
enum class ExistingFile
{
    replace, // the new file takes its place (settings)
    keep     // the existing file stays and the new one is discarded (cache files, which are never replaced)
};

/** Writes the bytes to a temporary file in the target's folder, flushes them to disk and renames the
    file over the target, so readers see either the old file or the whole new one, never a part.
    Returns false (and leaves the target untouched) when any step fails, or when the target exists and
    is to be kept. */
bool writeFileAtomically (const juce::File& target, const void* data, size_t size,
                          ExistingFile existing = ExistingFile::replace);

/** Removes the temporary files that a write cut short by a crash left in the folder, those not touched
    for at least minimumAgeMs (a younger one may belong to a write still running in another process).
    Returns how many were removed. */
int removeLeftoverTemporaryFiles (const juce::File& folder, int64_t minimumAgeMs = 60000);

/** True for names that writeFileAtomically uses for its temporary files. */
bool isTemporaryFileName (const juce::String& fileName);
