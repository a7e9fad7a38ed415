// UTF-8 and UTF-16 conversions: the paths of the Linux binding and the texts
// that the reference host prints.  Unpaired surrogates and bad UTF-8 become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace tarvers {

std::string Utf8FromUtf16(std::u16string_view text);
std::u16string Utf16FromUtf8(std::string_view text);

// The code point at `i` by the strict rules of UTF-8 (no overlong forms, no
// surrogates, nothing beyond U+10FFFF); `i` moves past it.  A byte that starts
// no such sequence is U+FFFD and one byte long.  `i` must be below the size.
char32_t NextCodePoint(std::string_view text, size_t& i);

// Appends `c` (at most U+10FFFF) in UTF-8.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace tarvers
