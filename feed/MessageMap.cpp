#include "feed/MessageMap.h"

#include <msgpack.hpp>

#include <bit>

namespace
{
/** Walks one value, tracking depth; at depth one of a top-level map it hands each str-keyed entry on. */
template <typename OnEntry>
class TopLevelVisitor final : public msgpack::null_visitor
{
public:
    explicit TopLevelVisitor (OnEntry& entryFunction) : onEntry (entryFunction) {}

    bool topIsMap = false;

    bool visit_nil() { return scalar (MessageValue::Kind::none, 0); }
    bool visit_boolean (bool) { return scalar (MessageValue::Kind::none, 0); }
    bool visit_positive_integer (uint64_t v) { return scalar (MessageValue::Kind::unsignedInteger, v); }
    bool visit_negative_integer (int64_t v) { return scalar (MessageValue::Kind::signedInteger, (uint64_t) v); }
    bool visit_float32 (float v) { return scalar (MessageValue::Kind::float32, std::bit_cast<uint32_t> (v)); }
    bool visit_float64 (double v) { return scalar (MessageValue::Kind::float64, std::bit_cast<uint64_t> (v)); }
    bool visit_bin (const char* v, uint32_t size) { return scalar (MessageValue::Kind::bin, 0, v, size); }
    bool visit_ext (const char*, uint32_t) { return scalar (MessageValue::Kind::none, 0); }

    bool visit_str (const char* v, uint32_t size)
    {
        if (depth == 1 && inKey)
        {
            key = std::string_view (v, size);
            keyIsStr = true;
            return true;
        }
        return scalar (MessageValue::Kind::str, 0, v, size);
    }

    bool start_array (uint32_t) { return enter (false); }
    bool end_array() { return leave(); }
    bool start_map (uint32_t) { return enter (true); }
    bool end_map() { return leave(); }

    bool start_map_key()
    {
        if (depth == 1)
        {
            inKey = true;
            keyIsStr = false;
        }
        return true;
    }

    bool end_map_key()
    {
        if (depth == 1)
            inKey = false;
        return true;
    }

    bool start_map_value()
    {
        if (depth == 1)
        {
            inValue = true;
            scalar (MessageValue::Kind::none, 0);
        }
        return true;
    }

    bool end_map_value()
    {
        if (depth == 1)
        {
            inValue = false;
            if (keyIsStr)
                onEntry (key, valueKind, valueBits, valueBytes, valueSize);
        }
        return true;
    }

private:
    bool scalar (MessageValue::Kind kind, uint64_t bits, const char* bytes = nullptr, uint32_t size = 0)
    {
        if (depth == 1 && inValue)
        {
            valueKind = kind;
            valueBits = bits;
            valueBytes = bytes;
            valueSize = size;
        }
        return true;
    }

    bool enter (bool isMap)
    {
        if (depth == 0)
            topIsMap = isMap;
        if (depth >= MessageMap::maximumDepth)
            return false;
        ++depth;
        return true;
    }

    bool leave()
    {
        --depth;
        return true;
    }

    OnEntry& onEntry;
    int depth = 0;
    bool inKey = false;
    bool inValue = false;
    bool keyIsStr = false;
    std::string_view key;
    MessageValue::Kind valueKind = MessageValue::Kind::none;
    uint64_t valueBits = 0;
    const char* valueBytes = nullptr;
    uint32_t valueSize = 0;
};

template <typename OnEntry>
bool walk (const char* data, size_t size, OnEntry& onEntry, bool& topIsMap)
{
    TopLevelVisitor<OnEntry> visitor (onEntry);
    size_t offset = 0;
    const bool ok = msgpack::parse (data, size, offset, visitor);
    topIsMap = visitor.topIsMap;
    return ok;
}
} // namespace

bool MessageMap::parse (const void* data, size_t size)
{
    payload = nullptr;
    payloadSize = 0;
    valueIsMap = false;
    entryCount = 0;
    allEntriesKept = true;

    if (data == nullptr || size == 0)
        return false;

    auto keep = [this] (std::string_view key, MessageValue::Kind kind, uint64_t bits, const char* bytes, uint32_t length)
    {
        if (entryCount < keptEntries)
            entries[entryCount++] = { key.data(), (uint32_t) key.size(), kind, bits, bytes, length };
        else
            allEntriesKept = false;
    };
    bool topIsMap = false;

    if (! walk (static_cast<const char*> (data), size, keep, topIsMap))
    {
        entryCount = 0;
        return false;
    }

    payload = static_cast<const char*> (data);
    payloadSize = size;
    valueIsMap = topIsMap;
    return true;
}

void MessageMap::walkEntries (const EntryFunction& function) const
{
    if (! valueIsMap)
        return;

    auto pass = [&function] (std::string_view key, MessageValue::Kind kind, uint64_t bits, const char* bytes, uint32_t size)
    { function (key, MessageValue (kind, bits, bytes, size)); };
    bool topIsMap = false;
    walk (payload, payloadSize, pass, topIsMap);
}

MessageValue MessageMap::find (std::string_view key) const
{
    MessageValue found;
    forEach ([&] (std::string_view k, const MessageValue& v)
             {
                 if (k == key)
                     found = v;
             });
    return found;
}
