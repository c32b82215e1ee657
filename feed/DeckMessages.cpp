#include "feed/DeckMessages.h"

#include "platform/StrictUtf8.h"

#include <cmath>
#include <string>

namespace
{
constexpr int firstDeck = 1;
constexpr int lastDeck = DeckTable<Deck>::deckCount;

bool isDeckNumber (int32_t deck)
{
    return deck >= firstDeck && deck <= lastDeck;
}

double finiteOrZero (double v)
{
    return std::isfinite (v) ? v : 0.0;
}
} // namespace

Deck decodeDeck (const MessageMap& map)
{
    Deck d;
    // Keys are told apart by length first: this runs for every live-values datagram.
    map.forEach ([&d] (std::string_view key, const MessageValue& v)
                 {
                     switch (key.size())
                     {
                         case 3:
                             if (key == "BPM")
                                 d.bpm = v.toDouble();
                             break;
                         case 4:
                             if (key == "Deck")
                                 d.deck = v.toInt32();
                             else if (key == "Beat")
                                 d.beat = v.toInt32();
                             break;
                         case 5:
                             if (key == "Pitch")
                                 d.pitch = v.toDouble();
                             else if (key == "EQLow")
                                 d.eqLow = v.toFloat();
                             else if (key == "EQMid")
                                 d.eqMid = v.toFloat();
                             break;
                         case 6:
                             if (key == "Length")
                                 d.length = v.toDouble();
                             else if (key == "EQHigh")
                                 d.eqHigh = v.toFloat();
                             break;
                         case 8:
                             if (key == "Position")
                                 d.position = v.toDouble();
                             break;
                         case 9:
                             if (key == "Position2")
                                 d.position2 = v.toDouble();
                             break;
                         case 18:
                             if (key == "NormalizedPosition")
                                 d.normalizedPosition = v.toDouble();
                             break;
                         default: break;
                     }
                 });
    return d;
}

void decodeMeta (const MessageMap& map, Meta& m)
{
    m.deck = 0;
    m.title.clear();
    m.artist.clear();
    m.album.clear();
    m.filePath.clear();
    map.forEach ([&m] (std::string_view key, const MessageValue& v)
                 {
                     if (key == "Deck")
                         m.deck = v.toInt32();
                     else if (key == "Title")
                         assignValidUtf8 (m.title, v.toStr());
                     else if (key == "Artist")
                         assignValidUtf8 (m.artist, v.toStr());
                     else if (key == "Album")
                         assignValidUtf8 (m.album, v.toStr());
                     else if (key == "FilePath")
                         assignValidUtf8 (m.filePath, v.toStr());
                 });
}

bool applyDeck (DeckTable<Deck>& table, Deck record)
{
    if (! isDeckNumber (record.deck))
        return false;

    record.position = finiteOrZero (record.position);
    record.normalizedPosition = finiteOrZero (record.normalizedPosition);
    record.bpm = finiteOrZero (record.bpm);
    table.write (record.deck - 1, record);
    return true;
}

bool applyMeta (DeckTable<Meta>& table, Meta& record)
{
    if (! isDeckNumber (record.deck))
        return false;

    table.write (record.deck - 1, record);
    return true;
}

bool handleDeckMessage (const void* payload, size_t size, DeckTable<Deck>& table)
{
    MessageMap map;
    return map.parse (payload, size) && applyDeck (table, decodeDeck (map));
}

bool handleMetaMessage (const void* payload, size_t size, DeckTable<Meta>& table, Meta& scratch)
{
    MessageMap map;
    if (! map.parse (payload, size))
        return false;

    decodeMeta (map, scratch);
    return applyMeta (table, scratch);
}
