#include "platform/SharedFrame.h"

juce::String sharedFrameObjectName (const juce::String& senderName)
{
    juce::String safe;
    for (auto c : senderName)
        safe << (juce::CharacterFunctions::isLetterOrDigit (c) || c == '-' || c == '_' ? juce::String::charToString (c) : "_");
    return "/" + juce::String (sharedFramePrefix) + safe;
}

size_t sharedFrameObjectSize (uint32_t width, uint32_t height)
{
    const size_t header = (sizeof (SharedFrameHeader) + 63) / 64 * 64;
    return header + 2 * (size_t) width * height * 4;
}
