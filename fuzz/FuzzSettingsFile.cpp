// The settings file from disk: any bytes, as the loader hands them on.
#include "app/SettingsFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Settings settings;
    applySettingsJson (settings, data, size);
    return 0;
}
