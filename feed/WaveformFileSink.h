#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

/** Where the transfer table hands each finished waveform file: the cache writer in the program, a
    stand-in that writes nothing where disk access is unwanted (fuzzing). */
class WaveformFileSink
{
public:
    virtual ~WaveformFileSink() = default;

    /** Takes the bytes of a new file. whenWritten is invoked once the file is in place, on whichever
        thread wrote it. Returns false when the file was refused (nothing will be written). */
    virtual bool write (const juce::File& file, std::vector<uint8_t> bytes, const std::function<void()>& whenWritten) = 0;
};
