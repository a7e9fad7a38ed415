// Wide texts of the shared records and the counted strings of old circuit files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf.h"

namespace tarvers {

// Length of a NUL-terminated wide text, looking at no more than `maxUnits` units.
size_t WideLength(const char16_t* text, size_t maxUnits);

// Stores a text into a wide-text array of `capacity` units: the text is cut to
// capacity - 1 units and closed with a NUL; units behind the NUL keep their content.
void StoreWide(char16_t* field, size_t capacity, std::u16string_view text);

// Carries a stored wide text (`storedUnits` units, possibly without a NUL) into a
// field: the units up to the first NUL, stored by StoreWide.
void CarryWide(char16_t* field, size_t capacity, const char16_t* stored, size_t storedUnits);

// Carries a counted string (a length byte, then `textCapacity` bytes of text in the
// system ANSI code page) into a wide text: the first min(length, textCapacity)
// bytes, decoded, up to the first NUL, stored by StoreWide.
void CarryCounted(char16_t* field, size_t capacity, const uint8_t* counted, size_t textCapacity);
// The same for a counted string held as its length and its `textCapacity` bytes.
void CarryCounted(char16_t* field, size_t capacity, uint8_t length, const uint8_t* text, size_t textCapacity);

}  // namespace tarvers
