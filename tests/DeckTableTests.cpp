#include "feed/DeckMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

// The writer at full speed and the reader copying continuously: each copy must be a whole record.
// Run under ThreadSanitizer this also proves the hand-over free of data races.
TEST (DeckTable, ReaderAlwaysSeesWholeRecordsWhileWriterRuns)
{
    auto metas = std::make_shared<DeckTable<Meta>>();
    auto decks = std::make_shared<DeckTable<Deck>>();
    std::atomic<bool> stop { false };
    std::atomic<long> writes { 0 };

    std::thread writer ([&]
                        {
                            for (long n = 0; ! stop.load (std::memory_order_relaxed); ++n)
                            {
                                const int deck = (int) (n % 4) + 1;
                                // Lengths vary so that string storage is reallocated all the time.
                                const std::string text ((size_t) (n % 97) + 1, (char) ('a' + n % 26));
                                Meta meta { deck, text, text, text, text };
                                applyMeta (*metas, meta);

                                Deck d;
                                d.deck = deck;
                                d.beat = (int32_t) n;
                                d.position = (double) n;
                                d.bpm = (double) n;
                                applyDeck (*decks, d);
                                writes.fetch_add (1, std::memory_order_relaxed);
                            }
                        });

    Meta meta;
    Deck deck;
    long reads = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (300);
    while (std::chrono::steady_clock::now() < until || writes.load() < 1000)
    {
        for (int i = 0; i < 4; ++i, ++reads)
        {
            metas->read (i, meta);
            if (meta.deck != 0)
            {
                ASSERT_EQ (meta.deck, i + 1);
                ASSERT_FALSE (meta.title.empty());
                ASSERT_EQ (meta.title.find_first_not_of (meta.title[0]), std::string::npos);
                ASSERT_EQ (meta.artist, meta.title);
                ASSERT_EQ (meta.album, meta.title);
                ASSERT_EQ (meta.filePath, meta.title);
            }

            decks->read (i, deck);
            if (deck.deck != 0)
            {
                ASSERT_EQ (deck.deck, i + 1);
                ASSERT_EQ ((double) deck.beat, deck.position);
                ASSERT_EQ (deck.position, deck.bpm);
            }
        }
    }

    stop = true;
    writer.join();
    EXPECT_GT (reads, 0);
    EXPECT_GE (writes.load(), 1000);
}
