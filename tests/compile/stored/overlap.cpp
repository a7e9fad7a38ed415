// A description whose members overlap: Size at 3 runs into TypeId.
#include "base/stored.h"

struct Entry {
    uint32_t TypeId;
    uint16_t Size;
};
constexpr auto StoredLayoutOf(Entry*) {
    return TARVERS_STORED(Entry, 12, TARVERS_STORED_AT(Entry, TypeId, 0), TARVERS_STORED_AT(Entry, Size, 3));
}
