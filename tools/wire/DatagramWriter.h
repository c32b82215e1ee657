#pragma once

#include "feed/Deck.h"
#include "feed/Meta.h"

#include <cstdint>
#include <vector>

/** The deck server's side of the wire formats: whole datagrams, type byte first. */

/** Type 1: all eleven live values of the deck as a MessagePack map. */
std::vector<uint8_t> encodeDeckDatagram (const Deck& deck);

/** Type 2: the deck number and the four strings of the track as a MessagePack map. */
std::vector<uint8_t> encodeMetaDatagram (const Meta& meta);
