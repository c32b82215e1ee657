#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

/** One MessagePack value as the reading rules see it. Numbers convert between families; str and bin are
    views into the payload; nil, bool, containers and ext all read as "none" (zero or empty). */
class MessageValue final
{
public:
    enum class Kind
    {
        none,
        unsignedInteger,
        signedInteger,
        float32,
        float64,
        str,
        bin
    };

    MessageValue() = default;
    /** bits holds the number: a uint64, an int64, or the bit pattern of the float or double. */
    MessageValue (Kind kind, uint64_t bits, const char* data, uint32_t dataSize)
        : valueKind (kind), numberBits (bits), bytes (data), size (dataSize)
    {
    }

    static MessageValue fromUnsigned (uint64_t v);
    static MessageValue fromSigned (int64_t v);
    static MessageValue fromFloat32 (float v);
    static MessageValue fromFloat64 (double v);
    static MessageValue fromStr (const char* data, uint32_t size);
    static MessageValue fromBin (const char* data, uint32_t size);

    Kind kind() const { return valueKind; }

    double toDouble() const
    {
        switch (valueKind)
        {
            case Kind::unsignedInteger: return (double) numberBits;
            case Kind::signedInteger: return (double) (int64_t) numberBits;
            case Kind::float32:
            case Kind::float64: return asFloating();
            case Kind::none:
            case Kind::str:
            case Kind::bin: break;
        }
        return 0.0;
    }

    /** A double beyond float's range becomes infinity, without the undefined behaviour of converting it. */
    float toFloat() const
    {
        if (valueKind == Kind::float32)
            return std::bit_cast<float> ((uint32_t) numberBits);

        const double d = toDouble();
        constexpr double largestFloat = 3.4028234663852886e38;
        if (std::isfinite (d) && std::abs (d) > largestFloat)
            return d > 0 ? INFINITY : -INFINITY;
        return (float) d;
    }

    /** Floats truncate toward zero; integers keep their low 32 bits. */
    int32_t toInt32() const;
    uint32_t toUInt32() const;
    uint64_t toUInt64() const;
    /** The bytes of a str; empty for any other kind, bin included. */
    std::string_view toStr() const;
    /** The bytes of a bin; empty for any other kind, str included. */
    std::span<const uint8_t> toBin() const;

private:
    /** Integer value with the low bits of the number, floats truncated toward zero (0 for NaN or out of range). */
    uint64_t lowBits() const;

    double asFloating() const
    {
        return valueKind == Kind::float32 ? (double) std::bit_cast<float> ((uint32_t) numberBits)
                                          : std::bit_cast<double> (numberBits);
    }

    // Plain scalars rather than a union: values are built field by field while parsing and read at once,
    // which a union's partial writes would turn into store-forwarding stalls.
    Kind valueKind = Kind::none;
    uint64_t numberBits = 0;
    const char* bytes = nullptr;
    uint32_t size = 0;
};
