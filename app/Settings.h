#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** Every user setting of the program; a plain value handed around by copy. */
struct Settings
{
    juce::String ipAddress { "127.0.0.1" };
    bool listenMulticast = false;
    uint16_t port = 3650;
    uint16_t oscPort = 8000;
    bool sendOSC = false;
    bool syphonSpoutEnabled = true;
    bool touchEngineEnabled = false;
    juce::String oscIP { "127.0.0.1" };
    juce::String midiDevice;
    juce::String audioDevice;
    juce::String toxFile;
    double mtGain = 1.0;
    // Media class of the PipeWire video stream: "Stream/Output/Video" for app-to-app consumers,
    // "Video/Source" to appear as a camera.
    juce::String pipeWireMediaClass { "Stream/Output/Video" };
    // Kept after the settings above in the file; missing means these defaults.
    bool smoothScroll = false;
    int displayLatencyMs = 0; // -500 to 500

    static constexpr int maximumDisplayLatencyMs = 500;

    bool operator== (const Settings&) const = default;
};
