#include "platform/MultimediaTimer.h"

#include <juce_core/juce_core.h>

uint32_t multimediaTimeMs()
{
    return juce::Time::getMillisecondCounter();
}
