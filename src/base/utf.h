// UTF-8 and UTF-16 conversions: the paths of the Linux binding and the texts
// that the reference host prints.  Unpaired surrogates and bad UTF-8 become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace tarvers {

std::string Utf8FromUtf16(std::u16string_view text);
std::u16string Utf16FromUtf8(std::string_view text);

}  // namespace tarvers
