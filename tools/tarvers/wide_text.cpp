/*
 * Bounds or widens text before handing it to the shared UTF conversions.
 */
#include "wide_text.h"

#include "base/utf.h"

namespace tarvers::host {

std::string Utf8FromWide(const char16_t* text, size_t units) {
    size_t n = 0;
    while (n < units && text[n] != u'\0') ++n;
    return Utf8FromUtf16(std::u16string_view(text, n));
}

std::u16string WideFromUtf8(const std::string& text) {
    return Utf16FromUtf8(text);
}

std::string Utf8FromLatin1(const unsigned char* bytes, size_t n) {
    // Each byte becomes the code unit of equal value: 0xE9 gives U+00E9, two bytes in UTF-8.
    return Utf8FromUtf16(std::u16string(bytes, bytes + n));
}

}  // namespace tarvers::host
