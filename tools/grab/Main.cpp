// kestrin-share-grab: lists the pictures shared on this machine and saves the latest frame of one as PNG,
// so that a user can check what the viewer publishes without a video tool.
#include "platform/SharedFrameReceiver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (arguments.isEmpty() || arguments[0] == "--list")
    {
        const auto senders = SharedFrameReceiver::listSenders();
        if (senders.isEmpty())
            std::printf ("no senders\n");
        for (const auto& name : senders)
            std::printf ("%s\n", name.toRawUTF8());
        return 0;
    }

    if (arguments[0] == "--help" || arguments.size() != 2)
    {
        std::printf ("usage: kestrin-share-grab [--list]\n"
                     "       kestrin-share-grab SENDER OUTPUT.png\n"
                     "Lists the senders present, or saves the latest frame of SENDER as a PNG file.\n");
        return arguments[0] == "--help" ? 0 : 2;
    }

    uint64_t frame = 0;
    const auto image = SharedFrameReceiver::readLatestFrame (arguments[0], &frame);
    if (! image.isValid())
    {
        std::fprintf (stderr, "kestrin-share-grab: no frame from \"%s\" (see --list)\n", arguments[0].toRawUTF8());
        return 1;
    }

    const juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[1]);
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::fprintf (stderr, "kestrin-share-grab: cannot write %s\n", output.getFullPathName().toRawUTF8());
        return 1;
    }
    std::printf ("saved frame %llu of \"%s\" (%dx%d) to %s\n", (unsigned long long) frame, arguments[0].toRawUTF8(),
                 image.getWidth(), image.getHeight(), output.getFullPathName().toRawUTF8());
    return 0;
}
