// Datagram type 1 from the network: any bytes after the type byte.
#include "feed/DeckMessages.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static DeckTable<Deck> table;
    handleDeckMessage (data, size, table);
    return 0;
}
