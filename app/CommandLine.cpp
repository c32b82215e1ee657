#include "app/CommandLine.h"

#include "app/Metronome.h"
#include "app/SettingsFile.h"
#include "feed/WaveformCache.h"
#include "platform/ProgramFile.h"

namespace
{
juce::String pathOrUnknown (const juce::File& file)
{
    return file == juce::File() ? juce::String ("(no application-data folder)") : file.getFullPathName();
}

juce::String helpText()
{
    const auto programFolder = runningProgramFile().getParentDirectory();
    return juce::String ("Usage: KestrinViewerLite [--help | --version]\n"
                         "\n"
                         "Shows live DJ-deck data from a deck server: four deck panels with scrolling waveforms,\n"
                         "a metronome for the live deck, and OSC, shared-picture and TouchEngine outputs.\n"
                         "Everything is set in the settings window (the cog) and kept in the settings file.\n"
                         "\n"
                         "Options:\n"
                         "  -h, --help   show this text and exit\n"
                         "  --version    show the version and exit\n"
                         "\n"
                         "Files:\n")
           + "  settings        " + pathOrUnknown (settingsFile()) + "\n"
           + "  waveform cache  " + pathOrUnknown (waveformCacheFolder()) + "\n"
           + "  click sounds    " + programFolder.getChildFile (Metronome::downbeatFile).getParentDirectory().getFullPathName() + "\n"
           + "\n"
             "Messages go to standard output and standard error; started from a desktop menu they end up\n"
             "in the desktop session's log (for example journalctl --user, or ~/.xsession-errors).\n";
}
} // namespace

std::optional<CommandLineAnswer> answerCommandLine (const juce::StringArray& arguments)
{
    for (const auto& argument : arguments)
    {
        if (argument == "--help" || argument == "-h")
            return CommandLineAnswer { helpText(), 0 };
        if (argument == "--version")
            return CommandLineAnswer { juce::String ("KestrinViewerLite ") + KESTRIN_VERSION + "\n", 0 };
    }
    return std::nullopt;
}
