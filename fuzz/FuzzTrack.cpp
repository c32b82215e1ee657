// Datagram type 2 from the network: any bytes after the type byte.
#include "feed/DeckMessages.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static DeckTable<Meta> table;
    static Meta scratch;
    handleMetaMessage (data, size, table, scratch);
    return 0;
}
