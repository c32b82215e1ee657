#pragma once

#include "outputs/DeckSnapshot.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

/** Runs the user's .tox component in an engine instance and feeds it the four decks: a table of titles,
    artists, albums and tempos whenever a title changes, and float buffers of positions and beats with
    every frame, one frame per timer pass and never more than one in flight.

    All public calls are made on the message thread. The engine reports loading, unloading and frames on
    a thread of its own; what it learns there (inputs found, problems reported) reaches the message thread
    through atomic flags and the status text. */
class TouchEngineBridge final
{
public:
    static constexpr int deckCount = 4;

    TouchEngineBridge();
    /** Ignores the engine's further events and unloads the instance. */
    ~TouchEngineBridge();

    /** The .tox to run, then re-applies: a new file while enabled is loaded at once. */
    void setToxFile (const juce::String& path);
    /** Turns the output on or off, then re-applies. Turning it off keeps the last status text. */
    void setEnabled (bool shouldBeEnabled);

    /** Once per timer pass: hands the decks to the component and starts one frame, unless the instance is
        not ready yet or the previous frame has not finished. */
    void update (const std::array<DeckSnapshot, deckCount>& decks);

    /** "Loaded.", the problems the engine reported (one per line), a failure message, or empty. */
    juce::String getStatus() const;

private:
    struct State;
    std::unique_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TouchEngineBridge)
};
