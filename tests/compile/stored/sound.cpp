// The same structure described soundly compiles, and is no image: its stored
// size is not its size in memory.
#include "base/stored.h"

struct Entry {
    uint32_t TypeId;
    uint16_t Size;
};
constexpr auto StoredLayoutOf(Entry*) {
    return TARVERS_STORED(Entry, 12, TARVERS_STORED_AT(Entry, TypeId, 0), TARVERS_STORED_AT(Entry, Size, 4));
}
static_assert(tarvers::kStoredSize<Entry> == 12 && !tarvers::kStoredAsImage<Entry>);
