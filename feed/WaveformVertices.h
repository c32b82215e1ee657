#pragma once

#include <cstdint>
#include <memory>
#include <vector>

/** Leaves new elements uninitialised, so that growing a vertex list that is about to be filled does
    not write every float twice. */
template <typename T>
struct UninitialisedAllocator : std::allocator<T>
{
    template <typename U>
    struct rebind
    {
        using other = UninitialisedAllocator<U>;
    };

    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator (const UninitialisedAllocator<U>&) noexcept
    {
    }

    template <typename U>
    void construct (U* p) noexcept
    {
        ::new (static_cast<void*> (p)) U;
    }

    template <typename U, typename... Args>
    void construct (U* p, Args&&... args)
    {
        ::new (static_cast<void*> (p)) U (std::forward<Args> (args)...);
    }
};

/** A cache file read for drawing: per point two vertices of x, y, red, green, blue, alpha. */
struct WaveformVertices
{
    static constexpr int floatsPerVertex = 6;
    static constexpr int floatsPerPoint = 2 * floatsPerVertex;

    std::vector<float, UninitialisedAllocator<float>> vertices;
    int32_t pointCount = 0;
    bool loaded = false;

    /** Empty, keeping the vertex storage for the next read. */
    void clear()
    {
        vertices.clear();
        pointCount = 0;
        loaded = false;
    }
};
