#include "host/text.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace tarvers {

size_t WideLength(const char16_t* text, size_t maxUnits) {
    size_t n = 0;
    while (n < maxUnits && text[n] != u'\0') ++n;
    return n;
}

void StoreWide(char16_t* field, size_t capacity, std::u16string_view text) {
    // Without this, capacity - 1 would wrap around to a huge length.
    if (capacity == 0) return;
    size_t n = std::min(text.size(), capacity - 1);
    if (n > 0) std::memcpy(field, text.data(), n * sizeof(char16_t));
    field[n] = u'\0';
}

void CarryWide(char16_t* field, size_t capacity, const char16_t* stored, size_t storedUnits) {
    StoreWide(field, capacity, std::u16string_view(stored, WideLength(stored, storedUnits)));
}

void CarryCounted(char16_t* field, size_t capacity, const uint8_t* counted, size_t textCapacity) {
    CarryCounted(field, capacity, counted[0], counted + 1, textCapacity);
}

void CarryCounted(char16_t* field, size_t capacity, uint8_t length, const uint8_t* text, size_t textCapacity) {
    if (capacity == 0) return;
    size_t k = std::min<size_t>(length, textCapacity);
    // A code page of single bytes gives a unit a byte: decoded straight into the
    // field, as far as it holds them, up to the first NUL.
    if (const char16_t* table = platform::SingleByteAnsiTable()) {
        const size_t limit = std::min(k, capacity - 1);
        size_t n = 0;
        for (; n < limit; ++n) {
            const char16_t unit = table[text[n]];
            if (unit == u'\0') break;
            field[n] = unit;
        }
        field[n] = u'\0';
        return;
    }
    char16_t decoded[256];  // a length byte counts at most 255 bytes, each at most one unit
    size_t units = platform::DecodeAnsi(text, k, decoded, sizeof decoded / sizeof decoded[0]);
    StoreWide(field, capacity, std::u16string_view(decoded, WideLength(decoded, units)));
}

}  // namespace tarvers
