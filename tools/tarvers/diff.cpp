/*
 * Turns two document snapshots into a DocumentDiff and renders that as text, as JSON, as a
 * verification record or as a one-line summary. CompareDocuments runs a Comparer over the
 * document's own fields and then over the components, and the Comparer appends each difference to
 * the diff it was given. Expected differences are stored like the others but marked, and
 * DocumentDiff::Counts decides with the strict flag whether they count. The totals, Equal and the
 * renderers all go through that one test, so they agree with each other. Differences are shown in
 * the order in which they were stored.
 */
#include "diff.h"

#include <algorithm>
#include <deque>
#include <map>
#include <tuple>
#include <unordered_map>

#include "base/failure.h"
#include "circuit_report.h"
#include "text_layout.h"

namespace tarvers::host {

namespace {

// What a side shows for a field that it does not hold: a list entry that is empty.
constexpr const char* kNone = "(none)";

// Compares the common length first. {1,2,3} against {1,9,3} gives 1; {1,2} against {1,2,7} gives
// 2, the place where the shorter one ends; equal blocks give no value.
std::optional<size_t> FirstDifferingByte(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const auto at =
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())), b.begin());
    const auto offset = static_cast<size_t>(at.first - a.begin());
    if (offset < std::min(a.size(), b.size()) || a.size() != b.size()) return offset;
    return std::nullopt;
}

// Looks at the raw bytes and the value but not at the shown text, so two fields that print alike
// can still differ.
bool Same(const SnapshotField& a, const SnapshotField& b) {
    return a.bytes == b.bytes && a.value == b.value;
}

// Keeps references to both snapshots and to the diff it fills, so all three must outlive it.
class Comparer {
public:
    Comparer(const DocumentSnapshot& a, const DocumentSnapshot& b, DocumentDiff& out) : a_(a), b_(b), out_(out) {}

    // Pairs fields by name, whatever their order. With x, y in A and y, z in B it adds x without a
    // B side, then y if it differs, then z without an A side. Names should be unique within a
    // side, since emplace keeps the first of a repeated one. A null component means the document's
    // own fields.
    void Fields(const std::vector<SnapshotField>& fa, const std::vector<SnapshotField>& fb,
                const ComponentSnapshot* c) {
        std::unordered_map<std::string, const SnapshotField*> inB;
        for (const SnapshotField& f : fb) inB.emplace(f.name, &f);
        for (const SnapshotField& f : fa) {
            auto it = inB.find(f.name);
            const SnapshotField* other = it != inB.end() ? it->second : nullptr;
            // What is erased here counts as met, and what remains in the map after the loop is in
            // B only. The pointer taken above stays good, as it points into fb and not into the
            // map.
            if (other != nullptr) inB.erase(it);
            if (other == nullptr || !Same(f, *other)) Add(c, f.name, &f, other);
        }
        // In B only, in B's order.
        for (const SnapshotField& f : fb)
            if (inB.count(f.name) != 0) Add(c, f.name, nullptr, &f);
    }

    // Matches components by prefix, number and type, with a queue for each key so that duplicates
    // pair up in order. Two R1 of one type in A and three in B give two pairs, and the third goes
    // to onlyInB. A component whose type changed matches nothing and is listed on both sides, once
    // in onlyInA and once in onlyInB.
    void Components() {
        using Key = std::tuple<std::string, uint16_t, uint32_t>;
        std::map<Key, std::deque<size_t>> inB;
        for (size_t i = 0; i < b_.components.size(); ++i) {
            const ComponentSnapshot& c = b_.components[i];
            inB[Key{c.prefix, c.number, c.typeId}].push_back(i);
        }
        // Marked by position in B, so that the last loop can list the unmatched ones in B's order;
        // the map would give them in key order.
        std::vector<bool> matched(b_.components.size(), false);
        for (const ComponentSnapshot& c : a_.components) {
            auto it = inB.find(Key{c.prefix, c.number, c.typeId});
            // A key stays in the map after its last component was taken, hence the second test:
            // front on an empty deque is undefined.
            if (it == inB.end() || it->second.empty()) {
                out_.onlyInA.push_back({c.index, c.label, c.typeId});
                continue;
            }
            const size_t j = it->second.front();
            it->second.pop_front();
            matched[j] = true;
            Fields(c.fields, b_.components[j].fields, &c);
        }
        for (size_t j = 0; j < b_.components.size(); ++j) {
            const ComponentSnapshot& c = b_.components[j];
            if (!matched[j]) out_.onlyInB.push_back({c.index, c.label, c.typeId});
        }
    }

private:
    // Stores one difference. A null side means that the field is absent there: its value becomes
    // JSON null and its text "(none)". Without a component the label stays empty, which Where and
    // FieldJson read as a field of the document.
    void Add(const ComponentSnapshot* c, const std::string& name, const SnapshotField* fa, const SnapshotField* fb) {
        FieldDifference d;
        if (c != nullptr) {
            d.component = c->label;
            d.typeId = c->typeId;
        }
        d.field = name;
        d.a = fa != nullptr ? fa->value : SnapshotValue(nullptr);
        d.b = fb != nullptr ? fb->value : SnapshotValue(nullptr);
        d.shownA = fa != nullptr ? fa->shown : kNone;
        d.shownB = fb != nullptr ? fb->shown : kNone;
        // A table and a curve may share a label: then the type is what differs.
        if (d.shownA == d.shownB) {
            // Two equal texts would read as no difference. The JSON form keeps types apart, as a
            // string has quotes there and a number has none.
            d.shownA = d.a.dump();
            d.shownB = d.b.dump();
        }
        // Judged by the field's name and the two formats alone, not by the values, and recorded
        // even when the comparison is strict.
        d.expected = ExpectedToDiffer(name, c != nullptr, a_.format, b_.format);
        if (fa != nullptr && fb != nullptr && fa->block) d.firstDifference = FirstDifferingByte(fa->bytes, fb->bytes);
        out_.fields.push_back(std::move(d));
    }

    const DocumentSnapshot& a_;
    const DocumentSnapshot& b_;
    DocumentDiff& out_;
};

std::string ComponentName(const std::string& label, uint32_t typeId) {
    return Printable(label, false) + " (" + TypeIdText(typeId) + ")";
}

std::string Where(const FieldDifference& d) {
    return d.component.empty() ? d.field : ComponentName(d.component, d.typeId) + " " + d.field;
}

std::string DifferenceText(const FieldDifference& d) {
    std::string text = Where(d) + ": " + d.shownA + " \u2192 " + d.shownB;
    if (d.firstDifference) text += ", first difference at byte " + std::to_string(*d.firstDifference);
    return text;
}

std::string Side(const char* name, const DocumentSnapshot& s) {
    return std::string(name) + " " + Printable(s.file, false) + " (format " + std::to_string(s.format) + ", " +
           CountOf(s.components.size(), "component", "components") + ")\n";
}

SnapshotValue RefJson(const ComponentRef& c) {
    return {{"index", c.index}, {"label", c.label}, {"typeId", TypeIdText(c.typeId)}};
}

SnapshotValue FieldJson(const DocumentDiff& diff, const FieldDifference& d) {
    SnapshotValue f;
    // A field of the document gets a null component and no "typeId" member at all, so readers must
    // not expect that key in every entry.
    f["component"] = d.component.empty() ? SnapshotValue(nullptr) : SnapshotValue(d.component);
    if (!f["component"].is_null()) f["typeId"] = TypeIdText(d.typeId);
    f["field"] = d.field;
    f["a"] = d.a;
    f["b"] = d.b;
    f["expected"] = d.expected;
    // "expected" does not depend on how the comparison was run, while "counts" does: an expected
    // difference has counts false normally and true under strict.
    f["counts"] = diff.Counts(d);
    if (d.firstDifference) f["firstDifference"] = *d.firstDifference;
    return f;
}

SnapshotValue SideJson(const DocumentSnapshot& s) {
    return {{"file", s.file}, {"format", s.format}, {"components", s.components.size()}};
}

}  // namespace

// A component on one side only counts in either mode. With 4 field differences, 3 of them
// expected, and 1 component missing, the result is 2 normally and 5 under strict.
size_t DocumentDiff::Counted() const {
    const auto fieldsCounted = std::count_if(fields.begin(), fields.end(), [&](const auto& d) { return Counts(d); });
    return static_cast<size_t>(fieldsCounted) + onlyInA.size() + onlyInB.size();
}

size_t DocumentDiff::ExpectedCount() const {
    return static_cast<size_t>(std::count_if(fields.begin(), fields.end(), [](const auto& d) { return d.expected; }));
}

// Document and component fields are judged apart. A component's textsMode is expected from format
// 2 to 7 but not from 3 to 7, and the document names below are expected for any pair of formats.
// The strings must equal the names used in the snapshots, or a routine change would count as a
// real one.
bool ExpectedToDiffer(const std::string& field, bool ofComponent, int32_t formatA, int32_t formatB) {
    if (ofComponent) {
        // A version-2 open fills every component's TextsMode from the settings.
        return field == "textsMode" && (formatA == 2 || formatB == 2);
    }
    // Every save stamps the day and takes both modes from the settings (an open
    // of formats 2 to 4 sets them to 0).
    return field == "format" || field == "saveDate" || field == "trackMode" || field == "distanceMode";
}

// strict is only stored in the result; it changes what counts, not what is collected.
DocumentDiff CompareDocuments(const DocumentSnapshot& a, const DocumentSnapshot& b, bool strict) {
    DocumentDiff diff;
    diff.strict = strict;
    Comparer compare(a, b, diff);
    compare.Fields(a.fields, b.fields, nullptr);
    compare.Components();
    return diff;
}

std::string DiffText(const DocumentSnapshot& a, const DocumentSnapshot& b, const DocumentDiff& diff) {
    std::string out = Side("A", a) + Side("B", b);
    // Differences that do not count are printed too, set off by "expected:", so a result of "the
    // same circuit" can follow a list of lines.
    for (const FieldDifference& d : diff.fields)
        out += (diff.Counts(d) ? "  " : "  expected: ") + DifferenceText(d) + "\n";
    for (const ComponentRef& c : diff.onlyInA)
        out += "  only in A: [" + std::to_string(c.index) + "] " + ComponentName(c.label, c.typeId) + "\n";
    for (const ComponentRef& c : diff.onlyInB)
        out += "  only in B: [" + std::to_string(c.index) + "] " + ComponentName(c.label, c.typeId) + "\n";
    const size_t expected = diff.ExpectedCount();
    std::string tail;
    // The two tails exclude each other: under strict the expected ones are part of the total,
    // otherwise they are named as left out. With nothing expected the tail stays empty.
    if (expected > 0 && diff.strict) tail = " (" + std::to_string(expected) + " of them expected of a conversion)";
    if (expected > 0 && !diff.strict)
        tail = " (not counted: " + CountOf(expected, "difference", "differences") +
               " expected of a conversion, which --strict counts)";
    if (diff.Equal()) return out + "the same circuit" + tail + "\n";
    return out + "they differ: " + CountOf(diff.Counted(), "difference", "differences") + tail + "\n";
}

SnapshotValue DiffJson(const DocumentSnapshot& a, const DocumentSnapshot& b, const DocumentDiff& diff) {
    SnapshotValue r;
    r["a"] = SideJson(a);
    r["b"] = SideJson(b);
    r["strict"] = diff.strict;
    r["equal"] = diff.Equal();
    r["differences"] = diff.Counted();
    r["expected"] = diff.ExpectedCount();
    // Made as an array from the start, so that no differences give [] and not null; the same goes
    // for onlyInA and onlyInB.
    SnapshotValue fields = SnapshotValue::array();
    for (const FieldDifference& d : diff.fields) fields.push_back(FieldJson(diff, d));
    r["fields"] = fields;
    r["onlyInA"] = SnapshotValue::array();
    for (const ComponentRef& c : diff.onlyInA) r["onlyInA"].push_back(RefJson(c));
    r["onlyInB"] = SnapshotValue::array();
    for (const ComponentRef& c : diff.onlyInB) r["onlyInB"].push_back(RefJson(c));
    return r;
}

// Side A is the source's document and side B the saved file, which is why onlyInA becomes
// "missing" and onlyInB "added". When they are equal the record ends after the counts, without a
// summary or lists.
SnapshotValue VerificationJson(const DocumentDiff& diff, size_t most) {
    SnapshotValue v;
    v["result"] = diff.Equal() ? "same" : "differs";
    v["differences"] = diff.Counted();
    v["expected"] = diff.ExpectedCount();
    if (diff.Equal()) return v;
    // Uses DiffSummary's own default length; most limits the "fields" list below and neither this
    // line nor the lists of components.
    v["summary"] = DiffSummary(diff);
    SnapshotValue fields = SnapshotValue::array();
    for (const FieldDifference& d : diff.fields)
        if (diff.Counts(d) && fields.size() < most) fields.push_back(FieldJson(diff, d));
    v["fields"] = fields;
    SnapshotValue missing = SnapshotValue::array();
    for (const ComponentRef& c : diff.onlyInA) missing.push_back(RefJson(c));
    v["missing"] = missing;
    SnapshotValue added = SnapshotValue::array();
    for (const ComponentRef& c : diff.onlyInB) added.push_back(RefJson(c));
    v["added"] = added;
    return v;
}

// Gathers all the items before cutting, so that the rest can be counted: 7 items with most at 5
// give five joined by "; " and then "; and 2 more". Fields come first, so many of them can push
// missing components out of the line. With nothing that counts the result is empty.
std::string DiffSummary(const DocumentDiff& diff, size_t most) {
    std::vector<std::string> items;
    for (const FieldDifference& d : diff.fields)
        if (diff.Counts(d)) items.push_back(DifferenceText(d));
    for (const ComponentRef& c : diff.onlyInA) items.push_back(ComponentName(c.label, c.typeId) + " is missing");
    for (const ComponentRef& c : diff.onlyInB) items.push_back(ComponentName(c.label, c.typeId) + " was added");
    std::string out;
    for (size_t i = 0; i < items.size() && i < most; ++i) out += (i == 0 ? "" : "; ") + items[i];
    if (items.size() > most) out += "; and " + std::to_string(items.size() - most) + " more";
    return out;
}

}  // namespace tarvers::host
