#pragma once

#include "feed/Deck.h"
#include "feed/DeckTable.h"
#include "feed/MessageMap.h"
#include "feed/Meta.h"

#include <cstddef>

/** Reads a Deck from a type-1 payload by the reading rules; missing or mistyped keys read as zero. */
Deck decodeDeck (const MessageMap& map);

/** Reads a Meta from a type-2 payload into out, reusing its string storage; a string key that arrives
    as anything but str reads as empty. Text that is not well-formed UTF-8 has each bad sequence replaced
    by U+FFFD here, so no reader past this point sees invalid bytes. */
void decodeMeta (const MessageMap& map, Meta& out);

/** Stores the record in its deck's entry, cleaning NaN and infinity from position, normalizedPosition
    and bpm. Returns false (nothing stored) when its deck number is not 1 to 4. */
bool applyDeck (DeckTable<Deck>& table, Deck record);

/** Stores the record in its deck's entry; record is left holding the entry's previous value, so that a
    caller decoding into it again reuses that storage. Returns false when its deck number is not 1 to 4. */
bool applyMeta (DeckTable<Meta>& table, Meta& record);

/** The whole handling of a type-1 payload (the bytes after the type byte): parse, decode, apply.
    A payload that does not parse is dropped. Returns true when an entry was written. */
bool handleDeckMessage (const void* payload, size_t size, DeckTable<Deck>& table);

/** The same for a type-2 payload; scratch is the caller's reusable record (no allocation in steady state). */
bool handleMetaMessage (const void* payload, size_t size, DeckTable<Meta>& table, Meta& scratch);
