// Laying out the text that `tarvers show` prints: lines that fit a terminal,
// and texts from a file that cannot break a line or move the cursor.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarvers::host {

// The widest line that the text output holds.
constexpr size_t kTextColumns = 100;

// The columns that UTF-8 text takes on a terminal: one a character, two for the
// wide East Asian ones, none for combining marks.
size_t Columns(const std::string& utf8);

// The text with every control character (C0, DEL, C1) written as \u00XX, and,
// with `quoted`, also `"` and `\` escaped and the whole in double quotes.
std::string Printable(const std::string& utf8, bool quoted);

// `head`, then the items two spaces apart.  An item that would pass `width`
// begins a new line indented by `indent` spaces; an item wider than such a line
// is cut into pieces that fit.  The lines end with '\n'.
std::string WrapItems(const std::string& head, const std::vector<std::string>& items, size_t indent,
                      size_t width = kTextColumns);

}  // namespace tarvers::host
