#include "feed/MessageValue.h"

#include <bit>
#include <cmath>

MessageValue MessageValue::fromUnsigned (uint64_t v)
{
    return { Kind::unsignedInteger, v, nullptr, 0 };
}

MessageValue MessageValue::fromSigned (int64_t v)
{
    return { Kind::signedInteger, (uint64_t) v, nullptr, 0 };
}

MessageValue MessageValue::fromFloat32 (float v)
{
    return { Kind::float32, std::bit_cast<uint32_t> (v), nullptr, 0 };
}

MessageValue MessageValue::fromFloat64 (double v)
{
    return { Kind::float64, std::bit_cast<uint64_t> (v), nullptr, 0 };
}

MessageValue MessageValue::fromStr (const char* data, uint32_t length)
{
    return { Kind::str, 0, data, length };
}

MessageValue MessageValue::fromBin (const char* data, uint32_t length)
{
    return { Kind::bin, 0, data, length };
}

uint64_t MessageValue::lowBits() const
{
    constexpr double twoTo63 = 9223372036854775808.0;
    constexpr double twoTo64 = 18446744073709551616.0;

    switch (valueKind)
    {
        case Kind::unsignedInteger:
        case Kind::signedInteger: return numberBits;
        case Kind::float32:
        case Kind::float64:
        {
            const double v = std::trunc (asFloating());
            if (! std::isfinite (v))
                return 0;
            if (v >= 0.0)
                return v < twoTo64 ? (uint64_t) v : 0;
            return v >= -twoTo63 ? (uint64_t) (int64_t) v : 0;
        }
        case Kind::none:
        case Kind::str:
        case Kind::bin: break;
    }
    return 0;
}

int32_t MessageValue::toInt32() const
{
    return (int32_t) (uint32_t) lowBits();
}

uint32_t MessageValue::toUInt32() const
{
    return (uint32_t) lowBits();
}

uint64_t MessageValue::toUInt64() const
{
    return lowBits();
}

std::string_view MessageValue::toStr() const
{
    return valueKind == Kind::str ? std::string_view (bytes, size) : std::string_view();
}

std::span<const uint8_t> MessageValue::toBin() const
{
    if (valueKind != Kind::bin)
        return {};
    return { reinterpret_cast<const uint8_t*> (bytes), size };
}
