// A description whose last member ends behind the structure's size.
#include "base/stored.h"

struct Entry {
    uint32_t TypeId;
    uint16_t Size;
};
constexpr auto StoredLayoutOf(Entry*) {
    return TARVERS_STORED(Entry, 5, TARVERS_STORED_AT(Entry, TypeId, 0), TARVERS_STORED_AT(Entry, Size, 4));
}
