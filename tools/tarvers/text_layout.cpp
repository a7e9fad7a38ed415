/*
 * Measures UTF-8 text in terminal columns, escapes the characters that would disturb a line, and
 * wraps lists of items to a width. Columns, Printable and WrapItems step through their text with
 * Decode, which moves the index on by at least one byte even in malformed input, so that their
 * loops end. WrapItems measures but does not escape, so texts that may hold control characters go
 * through Printable first.
 */
#include "text_layout.h"

#include <cstdint>
#include <cstdio>

namespace tarvers::host {

namespace {

// The code point that starts at `i`, and the index after it.  A byte that does
// not start a well-formed sequence stands for itself.
char32_t Decode(const std::string& s, size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i++]);
    const size_t extra = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // A sequence that the end of the text cuts short yields its first byte, as a stray
    // continuation byte does, and `i` has moved on by one.
    if (extra == 0 || s.size() - i < extra) return lead;
    // Keeps the payload bits of the lead. For E2 82 AC the mask is 0x0F, and the value grows from
    // 0x2 to 0x82 to 0x20AC.
    char32_t cp = lead & (0x3Fu >> extra);
    for (size_t k = 0; k < extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        // `i` still stands behind the lead here, so the bytes after it are decoded afresh.
        if ((b & 0xC0) != 0x80) return lead;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    i += extra;
    return cp;
}

size_t CodePointColumns(char32_t c) {
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
        (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F))
        return 0;
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
        (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
        (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
        (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
        (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD))
        return 2;
    return 1;
}

// Characters that break a line, move the cursor or reorder what follows.
bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

size_t Columns(const std::string& utf8) {
    size_t n = 0;
    for (size_t i = 0; i < utf8.size();) n += CodePointColumns(Decode(utf8, i));
    return n;
}

std::string Printable(const std::string& utf8, bool quoted) {
    std::string out;
    if (quoted) out += '"';
    for (size_t i = 0; i < utf8.size();) {
        const size_t start = i;
        const char32_t c = Decode(utf8, i);
        if (IsControl(c)) {
            // IsControl accepts nothing above 0x2069, so four hex digits are enough and the six
            // characters fit with their NUL.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
            out += buf;
        } else if (quoted && (c == '"' || c == '\\')) {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            out.append(utf8, start, i - start);
        }
    }
    if (quoted) out += '"';
    return out;
}

std::string WrapItems(const std::string& head, const std::vector<std::string>& items, size_t indent, size_t width) {
    // Leaves at least half of each continuation line for items: with width 10, an indent of 8
    // becomes 5.
    if (indent > width / 2) indent = width / 2;
    std::string out = head;
    size_t column = Columns(head);
    bool itemOnLine = false;
    auto newLine = [&] {
        out += '\n';
        out.append(indent, ' ');
        column = indent;
        itemOnLine = false;
    };
    for (const std::string& item : items) {
        const size_t w = Columns(item);
        const size_t gap = itemOnLine ? 2 : 0;
        if (column + gap + w <= width) {
            out.append(gap, ' ');
            out += item;
            column += gap + w;
            itemOnLine = true;
            continue;
        }
        if (itemOnLine) newLine();
        // What does not fit a line of its own is cut where the line ends; a
        // line takes at least one character, however narrow it is.
        for (size_t i = 0; i < item.size();) {
            size_t end = i;
            size_t taken = column;
            while (end < item.size()) {
                size_t next = end;
                const size_t cw = CodePointColumns(Decode(item, next));
                // Without `end > i`, a character wider than the space left would never be taken
                // and the outer loop would not end.
                if (taken + cw > width && end > i) break;
                taken += cw;
                end = next;
            }
            out.append(item, i, end - i);
            column = taken;
            itemOnLine = true;
            i = end;
            if (i < item.size()) newLine();
        }
    }
    out += '\n';
    return out;
}

}  // namespace tarvers::host
