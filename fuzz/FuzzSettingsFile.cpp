// The settings file from disk: any bytes, read as the loader reads the file's text.
#include "app/SettingsFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    Settings settings;
    applySettingsJson (settings, in.readEntireStreamAsString());
    return 0;
}
