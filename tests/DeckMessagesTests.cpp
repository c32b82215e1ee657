#include "feed/DeckMessages.h"
#include "platform/StrictUtf8.h"
#include "tests/support/Pack.h"
#include "tools/wire/DatagramWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pack;

namespace
{
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

Deck fullDeck()
{
    Deck d;
    d.pitch = 1.5, d.position = 61.25, d.position2 = 60.0, d.normalizedPosition = 0.25, d.bpm = 126.5;
    d.length = 245.0, d.eqLow = 0.5f, d.eqMid = 0.25f, d.eqHigh = 0.75f, d.deck = 2, d.beat = 3;
    return d;
}

std::vector<uint8_t> payloadOf (const std::vector<uint8_t>& datagram)
{
    return { datagram.begin() + 1, datagram.end() };
}

// Compares bitwise where NaN must survive unchanged.
void expectSame (const Deck& actual, const Deck& expected)
{
    auto same = [] (double a, double b) { return (std::isnan (a) && std::isnan (b)) || a == b; };
    EXPECT_TRUE (same (actual.pitch, expected.pitch)) << actual.pitch;
    EXPECT_TRUE (same (actual.position, expected.position)) << actual.position;
    EXPECT_TRUE (same (actual.position2, expected.position2));
    EXPECT_TRUE (same (actual.normalizedPosition, expected.normalizedPosition));
    EXPECT_TRUE (same (actual.bpm, expected.bpm)) << actual.bpm;
    EXPECT_TRUE (same (actual.length, expected.length));
    EXPECT_TRUE (same (actual.eqLow, expected.eqLow)) << actual.eqLow;
    EXPECT_TRUE (same (actual.eqMid, expected.eqMid));
    EXPECT_TRUE (same (actual.eqHigh, expected.eqHigh));
    EXPECT_EQ (actual.deck, expected.deck);
    EXPECT_EQ (actual.beat, expected.beat);
}

struct DeckCase
{
    const char* name;
    std::vector<uint8_t> payload;
    bool applied;
    Deck expected; // deck 2's entry afterwards (for an applied record: the record)
};

Deck with (std::function<void (Deck&)> change)
{
    Deck d;
    d.deck = 2;
    change (d);
    return d;
}
} // namespace

TEST (DeckMessages, LiveValuesFollowTheReadingRules)
{
    const auto truncated = [] { auto p = payloadOf (encodeDeckDatagram (fullDeck())); p.resize (p.size() - 3); return p; }();
    const auto trailing = [] { auto p = payloadOf (encodeDeckDatagram (fullDeck())); p.push_back (0xc1), p.push_back (0xff); return p; }();

    const DeckCase cases[] = {
        { "all eleven keys", payloadOf (encodeDeckDatagram (fullDeck())), true, fullDeck() },
        { "integer BPM reads as float", mapOf ({ { "Deck", sint (2) }, { "BPM", uns (128) } }), true, with ([] (Deck& d) { d.bpm = 128.0; }) },
        { "float deck truncates", mapOf ({ { "Deck", f64 (2.9) }, { "Beat", f32 (-3.7f) } }), true, with ([] (Deck& d) { d.beat = -3; }) },
        { "wide integers keep low 32 bits", mapOf ({ { "Deck", uns (0x100000002ull) }, { "Beat", sint (-4294967291ll) } }), true, with ([] (Deck& d) { d.beat = 5; }) },
        { "missing Beat reads 0", mapOf ({ { "Deck", sint (2) }, { "BPM", f64 (90) } }), true, with ([] (Deck& d) { d.bpm = 90; }) },
        { "NaN and infinity cleaned in three fields only",
          mapOf ({ { "Deck", sint (2) }, { "BPM", f64 (notANumber) }, { "Position", f64 (inf) }, { "NormalizedPosition", f64 (-inf) },
                   { "Pitch", f64 (inf) }, { "Length", f64 (notANumber) }, { "EQLow", f32 (NAN) }, { "EQHigh", f64 (1e300) } }),
          true, with ([] (Deck& d) { d.pitch = inf, d.length = notANumber, d.eqLow = NAN, d.eqHigh = INFINITY; }) },
        { "other families read as zero",
          mapOf ({ { "Deck", sint (2) }, { "BPM", str ("128") }, { "Pitch", boolean (true) }, { "Position", nil() },
                   { "Length", array() }, { "Beat", map() }, { "EQMid", bin ("x") } }),
          true, with ([] (Deck&) {}) },
        { "keys are case sensitive, unknown keys and non-string keys ignored",
          [] { msgpack::sbuffer b; Packer p (b); p.pack_map (4), p.pack ("Deck"), p.pack_int (2), p.pack ("bpm"), p.pack_int (99),
               p.pack (7), p.pack_int (99), p.pack ("Extra"), p.pack_int (1); return std::vector<uint8_t> (b.data(), b.data() + b.size()); }(),
          true, with ([] (Deck&) {}) },
        { "a repeated key takes its last value", mapOf ({ { "Deck", sint (2) }, { "Beat", sint (1) }, { "Beat", sint (4) } }), true, with ([] (Deck& d) { d.beat = 4; }) },
        { "bytes after the first value are ignored", trailing, true, fullDeck() },
        { "deck 0", mapOf ({ { "Deck", sint (0) }, { "BPM", f64 (1) } }), false, {} },
        { "deck 5", mapOf ({ { "Deck", sint (5) } }), false, {} },
        { "deck -1", mapOf ({ { "Deck", sint (-1) } }), false, {} },
        { "deck as text", mapOf ({ { "Deck", str ("2") } }), false, {} },
        { "deck NaN", mapOf ({ { "Deck", f64 (notANumber) } }), false, {} },
        { "deck far beyond any integer", mapOf ({ { "Deck", f64 (1e30) } }), false, {} },
        { "array, not a map", valueOf ([] (Packer& p) { p.pack_array (2), p.pack ("Deck"), p.pack_int (2); }), false, {} },
        { "a bare integer", valueOf (sint (2)), false, {} },
        { "cut in the middle of a value", truncated, false, {} },
        { "empty payload", {}, false, {} },
        { "reserved byte", { 0xc1 }, false, {} },
        { "huge declared array", { 0xdd, 0xff, 0xff, 0xff, 0xff }, false, {} },
        { "huge declared map", { 0xdf, 0xff, 0xff, 0xff, 0xff, 0xa4, 'D', 'e', 'c', 'k', 0x02 }, false, {} },
        { "huge declared string", { 0x81, 0xa4, 'D', 'e', 'c', 'k', 0xdb, 0xff, 0xff, 0xff, 0xff }, false, {} },
        { "nested far too deep", std::vector<uint8_t> (5000, 0x91), false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DeckTable<Deck> table;
        EXPECT_EQ (handleDeckMessage (c.payload.data(), c.payload.size(), table), c.applied);
        for (int i = 0; i < DeckTable<Deck>::deckCount; ++i)
        {
            if (c.applied && i == 1)
                expectSame (table.read (i), c.expected);
            else
                EXPECT_EQ (table.read (i), Deck()) << "entry " << i;
        }
    }
}

TEST (DeckMessages, ARecordOverwritesTheWholeEntryAndOnlyItsOwn)
{
    DeckTable<Deck> table;
    auto other = fullDeck();
    other.deck = 3;
    ASSERT_TRUE (applyDeck (table, fullDeck()));
    ASSERT_TRUE (applyDeck (table, other));

    const auto noBeat = mapOf ({ { "Deck", sint (2) }, { "BPM", f64 (100) } });
    ASSERT_TRUE (handleDeckMessage (noBeat.data(), noBeat.size(), table));
    EXPECT_EQ (table.read (1), with ([] (Deck& d) { d.bpm = 100; }));
    EXPECT_EQ (table.read (2), other);

    // A broken datagram changes nothing, and the next good one is applied.
    const auto good = payloadOf (encodeDeckDatagram (fullDeck()));
    EXPECT_FALSE (handleDeckMessage (good.data(), good.size() / 2, table));
    EXPECT_EQ (table.read (1).bpm, 100);
    EXPECT_TRUE (handleDeckMessage (good.data(), good.size(), table));
    EXPECT_EQ (table.read (1), fullDeck());
}

TEST (DeckMessages, TrackMessagesFollowTheReadingRules)
{
    Meta full { 3, "Title ☃", "Artist", "Album", "C:\\music\\a.mp3" };
    const std::string notUtf8 ("\xff\xfe\x00z", 4);

    struct MetaCase
    {
        const char* name;
        std::vector<uint8_t> payload;
        bool applied;
        Meta expected;
    };
    const MetaCase cases[] = {
        { "all five keys", payloadOf (encodeMetaDatagram (full)), true, full },
        { "bad bytes replaced, the rest kept", mapOf ({ { "Deck", sint (3) }, { "Title", str (notUtf8) }, { "FilePath", str ("a\xc3") } }), true,
          { 3, std::string ("\xef\xbf\xbd\xef\xbf\xbd\x00z", 8), "", "", "a\xef\xbf\xbd" } },
        { "title as bin or number is empty", mapOf ({ { "Deck", f32 (3.2f) }, { "Title", bin ("t") }, { "Artist", sint (5) }, { "Album", str ("B") } }), true, { 3, "", "", "B", "" } },
        { "deck 0", mapOf ({ { "Deck", sint (0) }, { "Title", str ("T") } }), false, {} },
        { "no deck", mapOf ({ { "Title", str ("T") } }), false, {} },
        { "array payload", valueOf (array()), false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DeckTable<Meta> table;
        Meta scratch;
        EXPECT_EQ (handleMetaMessage (c.payload.data(), c.payload.size(), table, scratch), c.applied);
        for (int i = 0; i < DeckTable<Meta>::deckCount; ++i)
            EXPECT_EQ (table.read (i), c.applied && i == 2 ? c.expected : Meta()) << "entry " << i;
    }

    // A later message for deck 3 replaces all five fields, even when only the title is sent.
    DeckTable<Meta> table;
    Meta scratch = full;
    ASSERT_TRUE (applyMeta (table, scratch));
    const auto titleOnly = mapOf ({ { "Deck", sint (3) }, { "Title", str ("Next") } });
    ASSERT_TRUE (handleMetaMessage (titleOnly.data(), titleOnly.size(), table, scratch));
    EXPECT_EQ (table.read (2), (Meta { 3, "Next", "", "", "" }));
}

TEST (DeckMessages, TextIsMadeWellFormedWhereItIsDecoded)
{
    // One U+FFFD for each maximal subpart of a bad sequence; well-formed text is untouched.
    const std::string r = "\xef\xbf\xbd";
    const std::pair<std::string, std::string> cases[] = {
        { "\xc3", r },
        { "\xf3", r },
        { "ab\xf3", "ab" + r },
        { "\xe2\x82", r },
        { "\xf0\x9f\x98", r },
        { "\xf0\x9f\x98z\xe2\x82\xac", r + "z\xe2\x82\xac" },
        { "\xc0\xaf", r + r },                 // overlong
        { "\xed\xa0\x80", r + r + r },         // surrogate
        { "\xf4\x90\x80\x80", r + r + r + r }, // past U+10FFFF
        { "\x80\xbf", r + r },
        { "Caf\xc3\xa9 \xf0\x9f\x8e\xb5 \xe6\x9d\xb1", "Caf\xc3\xa9 \xf0\x9f\x8e\xb5 \xe6\x9d\xb1" },
        { "", "" },
    };
    for (const auto& [bytes, expected] : cases)
    {
        SCOPED_TRACE (testing::PrintToString (bytes));
        std::string out = "old";
        assignValidUtf8 (out, bytes);
        EXPECT_EQ (out, expected);
        EXPECT_TRUE (isStrictUtf8 (out.data(), out.size()));
    }
}

TEST (DeckMessages, ControlCharactersAreReplacedForShowing)
{
    const std::string r = "\xef\xbf\xbd";
    const std::pair<std::string, std::string> cases[] = {
        { "plain \xc3\xa9 \xe6\x9d\xb1", "plain \xc3\xa9 \xe6\x9d\xb1" },
        { std::string ("a\x00" "b\x1c\x1d\x1e\x1f\t\n\x1b[2J\x7f", 14), "a" + r + "b" + r + r + r + r + r + r + r + "[2J" + r },
        { "\xc2\x85\xc2\x9f\xc2\xa0", r + r + "\xc2\xa0" }, // C1 controls, then a no-break space
    };
    for (const auto& [text, shown] : cases)
    {
        SCOPED_TRACE (testing::PrintToString (text));
        EXPECT_EQ (withControlCharactersReplaced (text), shown);
    }
}

TEST (MessageValue, ConversionsBetweenFamilies)
{
    struct Case
    {
        const char* name;
        MessageValue value;
        double asDouble;
        int32_t asInt32;
        uint32_t asUInt32;
        uint64_t asUInt64;
    };
    const Case cases[] = {
        { "positive int", MessageValue::fromUnsigned (0x1234567890ull), (double) 0x1234567890ull, 0x34567890, 0x34567890u, 0x1234567890ull },
        { "negative int", MessageValue::fromSigned (-2), -2.0, -2, 0xfffffffeu, 0xfffffffffffffffeull },
        { "float truncates toward zero", MessageValue::fromFloat64 (-7.9), -7.9, -7, 0xfffffff9u, 0xfffffffffffffff9ull },
        { "float32", MessageValue::fromFloat32 (3.5f), 3.5, 3, 3u, 3ull },
        { "large positive float", MessageValue::fromFloat64 (1.8e19), 1.8e19, (int32_t) (uint32_t) 18000000000000000000ull, (uint32_t) 18000000000000000000ull, 18000000000000000000ull },
        { "float beyond 64 bits", MessageValue::fromFloat64 (1e20), 1e20, 0, 0u, 0ull },
        { "NaN", MessageValue::fromFloat64 (notANumber), notANumber, 0, 0u, 0ull },
        { "str", MessageValue::fromStr ("12", 2), 0.0, 0, 0u, 0ull },
        { "none", MessageValue(), 0.0, 0, 0u, 0ull },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A NaN stays a NaN; what becomes of it is for the field it lands in.
        if (std::isnan (c.asDouble))
        {
            EXPECT_TRUE (std::isnan (c.value.toDouble())) << c.value.toDouble();
        }
        else
        {
            EXPECT_EQ (c.value.toDouble(), c.asDouble);
        }
        EXPECT_EQ (c.value.toInt32(), c.asInt32);
        EXPECT_EQ (c.value.toUInt32(), c.asUInt32);
        EXPECT_EQ (c.value.toUInt64(), c.asUInt64);
    }
    EXPECT_EQ (MessageValue::fromStr ("ab", 2).toStr(), "ab");
    EXPECT_TRUE (MessageValue::fromStr ("ab", 2).toBin().empty());
    EXPECT_TRUE (MessageValue::fromBin ("ab", 2).toStr().empty());
    EXPECT_EQ (MessageValue::fromBin ("ab", 2).toBin().size(), 2u);
}
