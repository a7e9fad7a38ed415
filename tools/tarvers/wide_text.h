// UTF-8 and UTF-16 conversions for the host's wide texts.
#pragma once

#include <cstddef>
#include <string>

namespace tarvers::host {

// Units up to the first NUL, at most `units` of them; bad surrogates become U+FFFD.
std::string Utf8FromWide(const char16_t* text, size_t units);
std::u16string WideFromUtf8(const std::string& text);
// Single-byte text of code page 1252's printable ASCII range and Latin-1 beyond it.
std::string Utf8FromLatin1(const unsigned char* bytes, size_t n);

}  // namespace tarvers::host
