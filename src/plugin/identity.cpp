/*
 * Stores a text as a length byte followed by its characters, without a terminator.
 */
#include "plugin/identity.h"

#include <algorithm>
#include <cstring>

namespace tarvers {

void WriteCounted(uint8_t* buffer, int32_t capacity, const char* text) {
    if (buffer == nullptr) return;
    // The mask keeps the length within one byte: 300 becomes 44.
    size_t cap = static_cast<uint32_t>(capacity) & 0xFFu;
    size_t n = std::min(std::strlen(text), cap);
    std::memcpy(buffer + 1, text, n);
    buffer[0] = static_cast<uint8_t>(n);
}

}  // namespace tarvers
