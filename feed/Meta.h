#pragma once

#include <cstdint>
#include <string>
#include <utility>

/** The track loaded on one deck (datagram type 2); the strings are well-formed UTF-8: the bytes as they
    arrived, with any bad sequence replaced by U+FFFD when decoded. */
struct Meta
{
    int32_t deck = 0; // 1 to 4; 0 while never written
    std::string title;
    std::string artist;
    std::string album;
    std::string filePath;

    bool operator== (const Meta&) const = default;

    /** Swaps the strings' storage: cheaper than the three moves of std::swap. */
    friend void swap (Meta& a, Meta& b) noexcept
    {
        std::swap (a.deck, b.deck);
        a.title.swap (b.title);
        a.artist.swap (b.artist);
        a.album.swap (b.album);
        a.filePath.swap (b.filePath);
    }
};
