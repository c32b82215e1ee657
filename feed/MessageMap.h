#pragma once

#include "feed/MessageValue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

/** One parsed MessagePack payload, read as a map with string keys.

    Parsing checks the whole first value without building any object tree, so a hostile payload costs no
    memory beyond a small fixed parse stack, however large the counts it declares. The first entries are
    kept in the map itself (values viewed in place, so the payload must outlive the map); a map with more
    entries than that is walked again when read. */
class MessageMap final
{
public:
    /** Nesting deeper than this fails the parse: no message of the system nests more than two levels. */
    static constexpr int maximumDepth = 32;

    using EntryFunction = std::function<void (std::string_view key, const MessageValue& value)>;

    /** Parses the first value of the payload. False when it is empty, cut short, malformed or nested too
        deep; bytes after the first value are ignored. */
    bool parse (const void* data, size_t size);

    /** True when the parsed value is a map (anything else reads every key as missing). */
    bool isMap() const { return valueIsMap; }

    /** Calls function (key, value) for each entry whose key is a str, in payload order. Values that are
        containers read as none. Nothing is called unless parse succeeded on a map. */
    template <typename Function>
    void forEach (Function&& function) const
    {
        if (! allEntriesKept)
            return walkEntries (function);

        for (size_t i = 0; i < entryCount; ++i)
        {
            const auto& e = entries[i];
            function (std::string_view (e.key, e.keySize), MessageValue (e.kind, e.bits, e.bytes, e.size));
        }
    }

    /** The value of the last entry with this key; none when missing. */
    MessageValue find (std::string_view key) const;

    /** Entries kept without walking the payload again; the deck messages have at most eleven. */
    static constexpr size_t keptEntries = 16;

private:
    // Plain fields without initialisers: only the first entryCount are ever written or read, so the
    // array costs nothing to construct for every datagram.
    struct Entry
    {
        const char* key;
        uint32_t keySize;
        MessageValue::Kind kind;
        uint64_t bits;
        const char* bytes;
        uint32_t size;
    };

    void walkEntries (const EntryFunction& function) const;

    Entry entries[keptEntries];
    size_t entryCount = 0;
    bool allEntriesKept = true;
    const char* payload = nullptr;
    size_t payloadSize = 0;
    bool valueIsMap = false;
};
