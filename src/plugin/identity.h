#pragma once

#include <cstdint>

namespace tarvers {

// The five texts that describe the plug-in: kind, author, version, web address
// and module name.
inline constexpr const char* kIdentityTexts[5] = {"E/S .Trvc", "Qdr", "V16.0", "www.tarvel.example", "Tarvers"};

// Writes `text` into a counted single-byte string buffer, cut to the low 8 bits
// of `capacity`.
void WriteCounted(uint8_t* buffer, int32_t capacity, const char* text);

}  // namespace tarvers
