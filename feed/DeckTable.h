#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cassert>
#include <memory>
#include <type_traits>
#include <utility>

/** The four entries of one kind of deck record, shared by the receiver thread (the only writer) and the
    message thread (the reader).

    Each entry has its own spin lock, held only while a whole record is swapped in or copied out, so a
    reader always sees a record whole and the writer never waits longer than one record copy. The writer
    swaps the new record in, so no allocation or freeing happens under the lock on its side; the reader
    copies into its own record, whose storage is reused from one read to the next. */
template <typename Record>
class DeckTable final
{
public:
    static constexpr int deckCount = 4;

    /** Copies entry index (deck number - 1) into out; reusing out's storage avoids allocation. */
    void read (int index, Record& out) const
    {
        assert (index >= 0 && index < deckCount);
        const juce::SpinLock::ScopedLockType hold (entries[(size_t) index].lock);
        out = entries[(size_t) index].record;
    }

    Record read (int index) const
    {
        Record copy;
        read (index, copy);
        return copy;
    }

    /** Replaces entry index with the record; record is left holding the previous value. */
    void write (int index, Record& record)
    {
        assert (index >= 0 && index < deckCount);
        const juce::SpinLock::ScopedLockType hold (entries[(size_t) index].lock);
        auto& entry = entries[(size_t) index].record;
        if constexpr (std::is_trivially_copyable_v<Record>)
            std::swap (entry, record);
        else
        {
            using std::swap;
            swap (entry, record);
        }
    }

private:
    struct Entry
    {
        mutable juce::SpinLock lock;
        Record record {};
    };

    std::array<Entry, deckCount> entries;
};

template <typename Record>
using SharedDeckTable = std::shared_ptr<DeckTable<Record>>;
