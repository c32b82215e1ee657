#include "platform/ProgramFile.h"

#include <climits>
#include <unistd.h>

juce::File runningProgramFile()
{
    // The framework builds the path from the command name and the working folder, which is wrong for a
    // program started by name; the kernel's link names the real file.
    char path[PATH_MAX];
    const auto length = ::readlink ("/proc/self/exe", path, sizeof (path));
    if (length > 0 && (size_t) length < sizeof (path) && path[0] == '/')
        return juce::File (juce::String::fromUTF8 (path, (int) length));

    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}
