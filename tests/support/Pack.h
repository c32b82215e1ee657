#pragma once

#include <msgpack.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

/** Small builders of MessagePack payloads with chosen value types, for decoder tests. */
namespace pack
{
using Packer = msgpack::packer<msgpack::sbuffer>;
using Value = std::function<void (Packer&)>;
using Entries = std::vector<std::pair<std::string, Value>>;

inline Value sint (int64_t v) { return [v] (Packer& p) { p.pack_int64 (v); }; }
inline Value uns (uint64_t v) { return [v] (Packer& p) { p.pack_uint64 (v); }; }
inline Value f64 (double v) { return [v] (Packer& p) { p.pack_double (v); }; }
inline Value f32 (float v) { return [v] (Packer& p) { p.pack_float (v); }; }
inline Value nil() { return [] (Packer& p) { p.pack_nil(); }; }
inline Value boolean (bool v) { return [v] (Packer& p) { v ? p.pack_true() : p.pack_false(); }; }
inline Value str (std::string v)
{
    return [v] (Packer& p) { p.pack_str ((uint32_t) v.size()), p.pack_str_body (v.data(), (uint32_t) v.size()); };
}
inline Value bin (std::string v)
{
    return [v] (Packer& p) { p.pack_bin ((uint32_t) v.size()), p.pack_bin_body (v.data(), (uint32_t) v.size()); };
}
inline Value array() { return [] (Packer& p) { p.pack_array (2), p.pack_int (1), p.pack_int (2); }; }
inline Value map() { return [] (Packer& p) { p.pack_map (1), p.pack ("Deck"), p.pack_int (2); }; }

/** A map payload with the entries in the given order (keys as str). */
inline std::vector<uint8_t> mapOf (const Entries& entries)
{
    msgpack::sbuffer buffer;
    Packer packer (buffer);
    packer.pack_map ((uint32_t) entries.size());
    for (const auto& [key, value] : entries)
    {
        packer.pack_str ((uint32_t) key.size());
        packer.pack_str_body (key.data(), (uint32_t) key.size());
        value (packer);
    }
    return { buffer.data(), buffer.data() + buffer.size() };
}

/** One value, not a map. */
inline std::vector<uint8_t> valueOf (const Value& value)
{
    msgpack::sbuffer buffer;
    Packer packer (buffer);
    value (packer);
    return { buffer.data(), buffer.data() + buffer.size() };
}
} // namespace pack
