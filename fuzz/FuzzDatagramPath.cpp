// A deck datagram from the network the whole way a real one goes: decoded into the deck tables, read
// back as the timer pass reads it, drawn on a deck panel in a software image, sent as the OSC track
// messages and handed to the TouchEngine bridge's table. The parser fuzzers stop at the tables; a text
// the framework reads past the end of only shows when it is drawn.
#include "display/MinideckComponent.h"
#include "feed/DeckMessages.h"
#include "feed/WireFormat.h"
#include "outputs/OscOutput.h"
#include "outputs/TouchEngineBridge.h"
#include "platform/StrictUtf8.h"
#include "tests/support/touchengine/TouchEngineStandIn.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{
constexpr int panelWidth = 420, panelHeight = 190;

/** Everything the path needs, made once: building a panel and a bridge per input would measure the
    framework's start-up, not the path. */
struct Path
{
    // Drawing is into software images: the framework must not reach for an X server (with no DISPLAY it
    // tries :0), so that a server coming or going on the machine cannot end a run. No such display exists.
    const bool withoutDisplay = ::setenv ("DISPLAY", ":65535", 1) == 0;
    juce::ScopedJuceInitialiser_GUI framework;
    // The scripted engine, so that the bridge fills its table: without it the bridge only reports that
    // no engine is there.
    const bool standInSelected = (TouchEngineStandIn::get().select (true), true);
    juce::File tox = juce::File::createTempFile (".tox");
    DeckTable<Deck> decks;
    DeckTable<Meta> metas;
    Meta scratch, read;
    MinideckComponent panel { "Deck 1", 1 };
    juce::DatagramSocket oscSink;
    OscOutput osc;
    TouchEngineBridge touchEngine;
    std::array<DeckSnapshot, TouchEngineBridge::deckCount> snapshots;
    juce::HeapBlock<uint8_t> drained { 65536 };

    Path()
    {
        panel.setSize (panelWidth, panelHeight);
        oscSink.bindToPort (0, "127.0.0.1");
        Settings settings;
        settings.sendOSC = true;
        settings.oscIP = "127.0.0.1";
        settings.oscPort = oscSink.getBoundPort();
        osc.reconnectOsc (settings);
        tox.replaceWithText ("component");
        touchEngine.setToxFile (tox.getFullPathName());
        touchEngine.setEnabled (true);
    }

    ~Path() { tox.deleteFile(); }

    /** As the timer pass converts a text for the panel and TouchEngine. */
    static juce::String shown (const std::string& text)
    {
        const auto line = withControlCharactersReplaced (text);
        return juce::String::fromUTF8 (line.data(), (int) line.size());
    }

    /** Known and not yet worked around: the framework's text layout (JUCE 8.0.6) reads out of bounds when
        it lays out some mixed-direction text, such as a right-to-left run directly followed by a
        left-to-right letter ("\u05e9\u05dc\u05d5\u05ddmix"). Until the panel is safe with such text,
        the bounded runs leave right-to-left text undrawn here, so that they find everything else. */
    static bool holdsRightToLeft (const juce::String& text)
    {
        for (const auto c : text)
            if ((c >= 0x0590 && c <= 0x08ff) || (c >= 0xfb1d && c <= 0xfdff) || (c >= 0xfe70 && c <= 0xfeff)
                || (c >= 0x10800 && c <= 0x10fff) || (c >= 0x1e800 && c <= 0x1efff))
                return true;
        return false;
    }

    static void requireWellFormed (const std::string& text)
    {
        if (! isStrictUtf8 (text.data(), text.size()))
            std::abort(); // the decoder let invalid text past
    }

    void take (const uint8_t* data, size_t size)
    {
        if (size == 0)
            return;
        if (data[0] == WireFormat::liveValuesType)
            handleDeckMessage (data + 1, size - 1, decks);
        else if (data[0] == WireFormat::trackType)
            handleMetaMessage (data + 1, size - 1, metas, scratch);

        for (int k = 0; k < DeckTable<Meta>::deckCount; ++k)
        {
            metas.read (k, read);
            for (const auto* text : { &read.title, &read.artist, &read.album, &read.filePath })
                requireWellFormed (*text);

            const auto deck = decks.read (k);
            auto& snapshot = snapshots[(size_t) k];
            snapshot.title = shown (read.title);
            snapshot.artist = shown (read.artist);
            snapshot.album = shown (read.album);
            snapshot.bpm = deck.bpm;
            snapshot.normalizedPosition = deck.normalizedPosition;
            snapshot.beat = deck.beat;
            if (read.deck != 0)
                osc.oscSend (k + 1, deck, read);
        }

        const auto& first = snapshots[0];
        if (! holdsRightToLeft (first.title) && ! holdsRightToLeft (first.artist) && ! holdsRightToLeft (first.album))
        {
            panel.setTitle (first.title);
            panel.setArtist (first.artist);
            panel.setAlbum (first.album);
            panel.setBeat (first.beat);
            panel.createComponentSnapshot (panel.getLocalBounds());
        }

        touchEngine.update (snapshots);

        while (oscSink.waitUntilReady (true, 0) == 1 && oscSink.read (drained.get(), 65536, false) > 0)
        {
        }
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Path path;
    path.take (data, size);
    return 0;
}
