// kestrin-share-grab: lists the pictures shared on this machine, through our shared memory and as PipeWire
// video streams, and saves the latest frame of one as PNG, so that a user can check what the viewer
// publishes without a video tool.
#include "tools/grab/PipeWireFrameReceiver.h"
#include "tools/grab/SharedFrameReceiver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
constexpr int pipeWireTimeoutMs = 5000;

int savePng (const juce::Image& image, const juce::String& path)
{
    const juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::fprintf (stderr, "kestrin-share-grab: cannot write %s\n", output.getFullPathName().toRawUTF8());
        return 1;
    }
    std::printf ("saved %dx%d to %s\n", image.getWidth(), image.getHeight(), output.getFullPathName().toRawUTF8());
    return 0;
}
} // namespace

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
        // Our PipeWire video nodes: their node names are what consumers name as their target.
        for (const auto& node : PipeWireFrameReceiver::listNodes())
            std::printf ("pipewire: %s (\"%s\", %s)\n", node.name.toRawUTF8(), node.description.toRawUTF8(), node.mediaClass.toRawUTF8());
        return 0;
    }

    if (arguments[0] == "--pipewire" && arguments.size() == 3)
    {
        juce::String error;
        const auto image = PipeWireFrameReceiver::grabFrame (arguments[1], pipeWireTimeoutMs, error);
        if (! image.isValid())
        {
            std::fprintf (stderr, "kestrin-share-grab: %s (see --list)\n", error.toRawUTF8());
            return 1;
        }
        std::printf ("PipeWire node \"%s\": ", arguments[1].toRawUTF8());
        return savePng (image, arguments[2]);
    }

    if (arguments[0] == "--help" || arguments.size() != 2)
    {
        std::printf ("usage: kestrin-share-grab [--list]\n"
                     "       kestrin-share-grab SENDER OUTPUT.png\n"
                     "       kestrin-share-grab --pipewire NODE OUTPUT.png\n"
                     "Lists the senders and PipeWire video nodes present, or saves the latest frame of SENDER\n"
                     "(shared memory) or the next frame of the PipeWire node NODE as a PNG file.\n");
        return arguments[0] == "--help" ? 0 : 2;
    }

    uint64_t frame = 0;
    const auto image = SharedFrameReceiver::readLatestFrame (arguments[0], &frame);
    if (! image.isValid())
    {
        std::fprintf (stderr, "kestrin-share-grab: no frame from \"%s\" (see --list)\n", arguments[0].toRawUTF8());
        return 1;
    }

    std::printf ("frame %llu of \"%s\": ", (unsigned long long) frame, arguments[0].toRawUTF8());
    return savePng (image, arguments[1]);
}
