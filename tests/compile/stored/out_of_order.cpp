// A description whose members are not in the order of their offsets.
#include "base/stored.h"

struct Entry {
    uint32_t TypeId;
    uint16_t Size;
};
constexpr auto StoredLayoutOf(Entry*) {
    return TARVERS_STORED(Entry, 12, TARVERS_STORED_AT(Entry, Size, 8), TARVERS_STORED_AT(Entry, TypeId, 0));
}
