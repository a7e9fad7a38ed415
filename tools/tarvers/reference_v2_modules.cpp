/*
 * Does the text and record work behind the modules' entry points: it fills gaps in a list of
 * component texts, completes a component record from its configured shape, and composes the list
 * of values offered for a subtype. The functions keep no state between calls. Texts travel as
 * UTF-16 in the caller's buffer, whose capacity is counted in units with the NUL included, and a
 * result that is too long is cut, not refused.
 */
#include "reference_v2_modules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "wide_text.h"

namespace tarvers::host {

namespace {

// Reading stops at the capacity, so a buffer without a NUL is still read within its bounds.
std::u16string_view TextOf(const TWideChar* buffer, int32_t capacity) {
    size_t n = 0;
    while (n < static_cast<size_t>(capacity) && buffer[n] != u'\0') ++n;
    return std::u16string_view(buffer, n);
}

// Writes `text` and its NUL into the buffer, cut to what the buffer holds.
void Put(const std::u16string& text, TWideChar* buffer, int32_t capacity) {
    // Needs a capacity of at least 1, which both callers check, since 0 would wrap in the
    // subtraction. A capacity of 4 turns "a;b;c" into "a;b" and a NUL.
    const size_t n = std::min(text.size(), static_cast<size_t>(capacity) - 1);
    std::copy(text.begin(), text.begin() + static_cast<ptrdiff_t>(n), buffer);
    buffer[n] = u'\0';
}

std::u16string_view TrimBlanks(std::u16string_view s) {
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
    return s;
}

// A text as a number: the decimal separator may be the point or the comma that
// the plug-in writes for a regional setting.
double NumberOfText(const TWideChar* text) {
    std::string s;
    for (size_t i = 0; i < TARVERS_TEXT_UNITS && text[i] != u'\0'; ++i) {
        const char16_t c = text[i];
        if (c > 0x7F) return 0;
        s += c == u',' ? '.' : static_cast<char>(c);
    }
    double v = 0;
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, v);
    // The whole text must be a number: "4,7" gives 4.7, but "4.7k" and "1,234.5" (by now
    // "1.234.5") stop short of the end and give 0.
    return ec == std::errc() && ptr == end && !s.empty() && std::isfinite(v) ? v : 0.0;
}

// A value list's fields are separated by ";": a name of the database file that
// holds one loses it.
std::string WithoutSeparators(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ';'), s.end());
    return s;
}

// The key letter comes from the position, so a first value 100 named R in Ohm becomes
// "a=100;R;Ohm;" and the second group starts with "b=". Values beyond TARVERS_TEXT_COUNT are
// dropped.
std::u16string Groups(const std::vector<ValueListConfig::Value>& values) {
    std::u16string text;
    for (size_t k = 0; k < values.size() && k < TARVERS_TEXT_COUNT; ++k) {
        const std::string key = std::string(1, static_cast<char>('a' + k)) + "=";
        text += WideFromUtf8(key + WithoutSeparators(values[k].value) + ";" + WithoutSeparators(values[k].name) + ";" +
                             WithoutSeparators(values[k].unit) + ";");
    }
    return text;
}

}  // namespace

// Rewrites the list in place to exactly TARVERS_TEXT_COUNT fields, each closed by ";". With
// defaults "1k" and "5", the input " ; 7" becomes "1k;7;" and then a default or nothing for each
// further field.
void CheckTexts(const ModuleConfig& config, TWideChar* buffer, int32_t capacity) {
    if (buffer == nullptr || capacity <= 0) return;
    std::u16string_view rest = TextOf(buffer, capacity);
    const std::vector<std::string> none;
    const std::vector<std::string>& defaults = config.textDefaults ? *config.textDefaults : none;
    std::u16string list;
    for (size_t k = 0; k < TARVERS_TEXT_COUNT; ++k) {
        const size_t p = rest.find(u';');
        std::u16string_view field = TrimBlanks(rest.substr(0, p));
        // After the last field the rest is emptied outright, because npos + 1 would wrap to 0 and
        // the same field would be read again.
        rest.remove_prefix(p == std::u16string_view::npos ? rest.size() : p + 1);
        if (field.empty() && k < defaults.size())
            list += WideFromUtf8(defaults[k]);
        else
            list += field;
        list += u';';
    }
    // The fields are views into this buffer, so it may be overwritten only after the last one has
    // been read.
    Put(list, buffer, capacity);
}

// Answers 0 and leaves the record untouched when its type is not the module's or no shape is
// configured.
uint8_t CompleteRecord(const ModuleConfig& config, TCompoRec& rec, void* area) {
    if (rec.TypeId != config.typeId || !config.shape) return 0;
    const ComponentShape& shape = config.ShapeOf(rec.SubType);
    const std::u16string prefix = WideFromUtf8(shape.prefix);
    for (size_t i = 0; i < TARVERS_PREFIX_UNITS; ++i) rec.Prefix[i] = i < prefix.size() ? prefix[i] : u'\0';
    rec.Width = shape.width;
    rec.Height = shape.height;
    // Links beyond this count are not cleared and keep what they held.
    rec.LinkCount = static_cast<uint16_t>(shape.pins.size());
    for (size_t k = 0; k < shape.pins.size(); ++k) {
        rec.Links[k].OffsetX = shape.pins[k][0];
        rec.Links[k].OffsetY = shape.pins[k][1];
    }
    if (area != nullptr && config.areaCompo > 0) {
        auto* bytes = static_cast<uint8_t*>(area);
        const size_t size = static_cast<size_t>(config.areaCompo);
        std::memset(bytes, 0, size);
        // Only whole doubles are written: an area of 20 bytes takes two, and its last 4 bytes stay
        // 0.
        for (size_t k = 0; k < TARVERS_TEXT_COUNT && (k + 1) * sizeof(double) <= size; ++k) {
            const double v = NumberOfText(rec.Texts[k]);
            // Copied bytewise, since the caller's area need not be aligned for a double.
            std::memcpy(bytes + k * sizeof(double), &v, sizeof v);
        }
    }
    return 1;
}

std::u16string ValueListText(const ModuleConfig& config, const PartCatalog* catalog, uint16_t subType) {
    if (!config.valueList) return u"";
    const ValueListConfig& list = *config.valueList;
    // Without a database the manifest's own values answer, whatever the subtype.
    if (list.database.empty()) return WideFromUtf8(WithoutSeparators(list.leading) + ";") + Groups(list.values);
    const PartDatabase* db = catalog != nullptr ? catalog->Find(list.database) : nullptr;
    // The subtype counts from 0, so 0 picks the first record. An unknown database or a subtype
    // past the end yields an empty text.
    if (db == nullptr || subType >= db->parts.size()) return u"";
    const Part& part = db->parts[subType];
    std::vector<ValueListConfig::Value> values;
    // Takes the text, not the parsed number, so the value keeps the digits of the database file.
    for (const PartValue& v : part.values) values.push_back({v.text, v.name, v.unit});
    return WideFromUtf8(WithoutSeparators(part.name) + ";") + Groups(values);
}

// When there is nothing to list, the buffer still receives a NUL, so the caller reads an empty
// string and not its old contents.
void AnswerValueList(const ModuleConfig& config, const PartCatalog* catalog, TWideChar* buffer, int32_t capacity,
                     uint16_t subType) {
    if (buffer == nullptr || capacity <= 0) return;
    Put(ValueListText(config, catalog, subType), buffer, capacity);
}

}  // namespace tarvers::host
