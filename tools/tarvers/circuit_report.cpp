/*
 * Turns the document that the host holds into an ordered JSON report, and that report into aligned
 * text. DescribeDocument reads the host's records and builds the report; RenderText works from the
 * report alone, so both outputs show the same values. The two halves are tied by key names and
 * value types: a key renamed or left out in the first half breaks the second, except for the few
 * keys that the text side tests with contains().
 */
#include "circuit_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/failure.h"
#include "curve_report.h"
#include "text_layout.h"
#include "wide_text.h"

namespace tarvers::host {

namespace {

std::string HexBytes(const uint8_t* p, size_t n) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        out += buf;
    }
    return out;
}

// A type that the manifest does not know still gets a text, "?", so the report always has a string
// under "module".
std::string ModuleName(const ReferenceHost& host, uint32_t typeId) {
    const ModuleConfig* config = host.manifest().Find(typeId);
    return config != nullptr ? config->name : "?";
}

// The components of the document by (TypeId, Number), which is how a link names
// its peer; where two share them, the first one.
using PeerIndex = std::unordered_map<uint64_t, size_t>;

// The number fills the low 16 bits, so different pairs never share a key: type 0x0A100001 with
// number 3 gives 0x0A1000010003. The widening must come before the shift, or the type's upper half
// would be lost.
uint64_t PeerKey(uint32_t typeId, uint16_t number) {
    return static_cast<uint64_t>(typeId) << 16 | number;
}

// The links in use, each with the index of the component it reaches (null for none).
Report LinksOf(const PeerIndex& peers, const TCompoRec& rec) {
    Report links = Report::array();
    // LinkCount comes from the record and may exceed the fixed array, so it is capped before it
    // bounds the loop.
    const size_t used = rec.LinkCount < TARVERS_LINK_COUNT ? rec.LinkCount : size_t{TARVERS_LINK_COUNT};
    for (size_t k = 0; k < used; ++k) {
        const TCompoLink& l = rec.Links[k];
        // A point without a link is skipped, but "point" keeps the array position, so the listed
        // points can have gaps, such as 0 and 2.
        if (l.TypeId == 0) continue;
        Report link{{"point", k}, {"typeId", TypeIdText(l.TypeId)}, {"number", l.Number}, {"peerSlot", l.PeerSlot}};
        auto peer = peers.find(PeerKey(l.TypeId, l.Number));
        link["peerIndex"] = peer != peers.end() ? Report(peer->second) : Report(nullptr);
        links.push_back(link);
    }
    return links;
}

Report TextsOf(const TCompoRec& rec) {
    Report texts = Report::array();
    for (size_t j = 0; j < TARVERS_TEXT_COUNT; ++j) {
        std::string t = Utf8FromWide(rec.Texts[j], TARVERS_TEXT_UNITS);
        if (!t.empty()) texts.push_back({{"index", j}, {"text", t}});
    }
    return texts;
}

Report SideBlocksOf(const TCompoRec& rec) {
    Report sides = Report::array();
    for (const TSideBlock& b : rec.SideBlocks) {
        // The first block of size 0 ends the list; blocks behind it are not reported.
        if (b.Size == 0) break;
        Report s{{"typeId", TypeIdText(b.TypeId)}, {"size", b.Size}};
        // The key is left out when there is no data pointer, which is why ComponentText asks for
        // it with contains().
        if (b.Data != nullptr) s["digest"] = BytesDigest(static_cast<const uint8_t*>(b.Data), b.Size);
        sides.push_back(s);
    }
    return sides;
}

// The area data, and the curve block that the curve types keep in it (a
// shorter area holds none to show).
void DescribeData(const ReferenceHost& host, const TCompoRec& rec, Report& c) {
    c["areaSize"] = rec.AreaSize;
    if (rec.AreaData != nullptr && rec.AreaSize > 0)
        c["areaDigest"] = BytesDigest(static_cast<const uint8_t*>(rec.AreaData), rec.AreaSize);
    c["modDataSize"] = rec.ModDataSize;
    const ModuleConfig* config = host.manifest().Find(rec.TypeId);
    // The size test must come before the copy, which reads a whole TCurveBlock. Copying into a
    // local also avoids any demand on the alignment of AreaData.
    if (config != nullptr && config->curve && rec.AreaData != nullptr && rec.AreaSize >= sizeof(TCurveBlock)) {
        TCurveBlock block;
        std::memcpy(&block, rec.AreaData, sizeof block);
        c["curve"] = DescribeCurve(block);
    }
}

Report DescribeComponent(const ReferenceHost& host, const PeerIndex& peers, const TCompoRec& rec, size_t index) {
    Report c;
    const std::string prefix = Utf8FromWide(rec.Prefix, TARVERS_PREFIX_UNITS);
    c["index"] = index;
    c["typeId"] = TypeIdText(rec.TypeId);
    c["module"] = ModuleName(host, rec.TypeId);
    c["subType"] = rec.SubType;
    c["prefix"] = prefix;
    c["number"] = rec.Number;
    c["label"] = prefix + std::to_string(rec.Number);
    c["x"] = rec.PosX;
    c["y"] = rec.PosY;
    c["width"] = rec.Width;
    c["height"] = rec.Height;
    c["angle"] = rec.Angle;
    c["style"] = rec.Style;
    c["selected"] = rec.Selected != 0;
    c["linkCount"] = rec.LinkCount;
    c["links"] = LinksOf(peers, rec);
    c["texts"] = TextsOf(rec);
    DescribeData(host, rec, c);
    c["sideBlocks"] = SideBlocksOf(rec);
    return c;
}

}  // namespace

std::string TypeIdText(uint32_t typeId) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", typeId);
    return buf;
}

// A short fingerprint of a data block, enough to see that two opens gave the same bytes.
std::string BytesDigest(const uint8_t* data, size_t n) {
    // The arithmetic relies on uint32_t wrapping modulo 2^32. With no bytes the loop does not run
    // and the start value comes out, "811c9dc5".
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 16777619u;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", h);
    return buf;
}

std::string OleDateText(double value) {
    // Checked before the cast to long below, which is undefined for a value out of range. NaN
    // needs isfinite, because it compares false with the limit.
    if (!std::isfinite(value) || std::fabs(value) > 3e6) return "(not a date)";
    const double day = std::floor(value);
    // Days from 1970-01-01, then the civil date by the proleptic Gregorian calendar.
    long z = static_cast<long>(day) - 25569 + 719468;
    // Division truncates toward zero, so a negative z is shifted first to round down: -1 gives era
    // -1 and day 146096 of that era, not era 0 and a negative day.
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    // Takes out the leap days so that dividing by 365 gives the year of the era, 0 to 399. For
    // value 45292, z is 739191, era 5, doe 8706 and yoe 23.
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long y = yoe + era * 400;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Years are counted from 1 March here, which puts the leap day last. Continuing with 45292,
    // doy is 306 and mp is 10, which is January; d becomes 1.
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1;
    const long m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so the calendar year is one
    // more: 2023 becomes 2024, and 45292 reads 2024-01-01.
    if (m <= 2) ++y;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
    std::string text = buf;
    // The fraction of the day is rounded to whole minutes: 0.5 gives 720, printed as " 12:00".
    // When it rounds to 0, the date stands alone.
    const long minutes = std::lround((value - day) * 24 * 60);
    if (minutes > 0 && minutes < 24 * 60) {
        std::snprintf(buf, sizeof buf, " %02d:%02d", static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
        text += buf;
    }
    return text;
}

Report DescribeDocument(const ReferenceHost& host, const std::string& file, int32_t format) {
    const TCircuitDoc& doc = host.doc();
    Report r;
    r["file"] = file;
    r["format"] = format;
    r["docMode"] = doc.DocMode;
    r["count"] = doc.Count;
    r["lastIndex"] = doc.LastIndex;
    r["title"] = Utf8FromWide(doc.Title, TARVERS_TITLE_UNITS);
    r["sheetWidth"] = doc.SheetWidth;
    r["sheetHeight"] = doc.SheetHeight;
    r["sheetKind"] = doc.SheetKind;
    r["trackMode"] = doc.TrackMode;
    r["distanceMode"] = doc.DistanceMode;
    r["saveDate"] = OleDateText(doc.SaveDate);
    r["saveDateValue"] = doc.SaveDate;
    r["createDate"] = HexBytes(doc.CreateDate, sizeof doc.CreateDate);
    r["trailerInt1"] = doc.TrailerInt1;
    r["trailerInt2"] = doc.TrailerInt2;
    // Count is reported above as the document has it, but only as many records as the host has
    // room for are read.
    const size_t count = std::min<size_t>(doc.Count, host.capacity());
    PeerIndex peers;
    // The index must be complete before any component is described, since a link may reach a later
    // one. emplace keeps the entry already there, so the first of two components with the same
    // type and number wins.
    for (size_t i = 0; i < count; ++i) peers.emplace(PeerKey(doc.Compos[i].TypeId, doc.Compos[i].Number), i);
    Report components = Report::array();
    for (size_t i = 0; i < count; ++i) components.push_back(DescribeComponent(host, peers, doc.Compos[i], i));
    r["components"] = components;
    return r;
}

namespace {

// The width of the names of the document's fields, so that the values line up.
constexpr size_t kNameColumns = 14;
// Where the details of a component begin, and where their wrapped lines go on.
constexpr size_t kDetailIndent = 6;
// Six columns of indent and seven for the name: "links" ends at column 11 and is padded with two
// spaces to 13.
constexpr size_t kDetailItems = kDetailIndent + 7;

std::string Quoted(const Report& text) {
    return Printable(text.get<std::string>(), true);
}

// Pads the name to the value column, or adds one space when the name is already that long, so that
// name and value never run together.
std::string Field(const char* name, const std::vector<std::string>& items) {
    std::string head = name;
    head.append(kNameColumns > head.size() ? kNameColumns - head.size() : 1, ' ');
    return WrapItems(head, items, kNameColumns);
}

std::string Detail(const char* name, const std::vector<std::string>& items) {
    std::string head(kDetailIndent, ' ');
    head += name;
    head.append(kDetailItems > head.size() ? kDetailItems - head.size() : 1, ' ');
    return WrapItems(head, items, kDetailItems);
}

// "pin 0 → R1.1": the peer's label and the connection point it is linked at.
std::string LinkText(const Report& components, const Report& l) {
    std::string text = "pin " + l["point"].dump() + " \u2192 ";
    // A link whose peer was not found has a null peerIndex; it is shown by type and number instead
    // of a label.
    if (!l.contains("peerIndex") || l["peerIndex"].is_null())
        return text + "type " + l["typeId"].get<std::string>() + " no. " + l["number"].dump() +
               " (not in this circuit)";
    // The index can be used directly because DescribeDocument pushes the components in the order
    // of their indices.
    const Report& peer = components[l["peerIndex"].get<size_t>()];
    return text + Printable(peer["label"].get<std::string>(), false) + "." + l["peerSlot"].dump();
}

std::string ComponentText(const Report& components, const Report& c) {
    std::vector<std::string> head{Printable(c["label"].get<std::string>(), false),
                                  c["module"].get<std::string>() + " " + c["typeId"].get<std::string>(),
                                  "sub " + c["subType"].dump(),
                                  "at (" + c["x"].dump() + ", " + c["y"].dump() + ")",
                                  "size " + c["width"].dump() + " x " + c["height"].dump(),
                                  "angle " + c["angle"].dump()};
    // Style 0 and an unselected state are left out of the text to keep the line short; the JSON
    // has both in any case.
    if (c["style"].get<int>() != 0) head.push_back("style " + c["style"].dump());
    if (c["selected"].get<bool>()) head.push_back("selected");
    head.push_back("points " + c["linkCount"].dump());
    std::string out = WrapItems("  [" + c["index"].dump() + "] ", head, kDetailIndent);

    if (!c["links"].empty()) {
        std::vector<std::string> links;
        for (const Report& l : c["links"]) links.push_back(LinkText(components, l));
        out += Detail("links", links);
    }
    if (!c["texts"].empty()) {
        std::vector<std::string> texts;
        for (const Report& t : c["texts"]) texts.push_back(t["index"].dump() + "=" + Quoted(t["text"]));
        out += Detail("texts", texts);
    }
    std::vector<std::string> data;
    // Area and module data share one "data" line, and each is named only when its size is not 0.
    // With neither, the line is dropped.
    if (c["areaSize"].get<int>() != 0) {
        std::string area = "area " + c["areaSize"].dump() + " bytes";
        if (c.contains("areaDigest")) area += " #" + c["areaDigest"].get<std::string>();
        data.push_back(area);
    }
    if (c["modDataSize"].get<int>() != 0) data.push_back("module data " + c["modDataSize"].dump() + " bytes");
    if (!data.empty()) out += Detail("data", data);
    if (c.contains("curve")) out += Detail("curve", CurveItems(c["curve"]));
    if (!c["sideBlocks"].empty()) {
        std::vector<std::string> sides;
        for (const Report& s : c["sideBlocks"]) {
            std::string side = s["typeId"].get<std::string>() + " " + s["size"].dump() + " bytes";
            if (s.contains("digest")) side += " #" + s["digest"].get<std::string>();
            sides.push_back(side);
        }
        out += Detail("side", sides);
    }
    return out;
}

}  // namespace

std::string RenderText(const Report& r) {
    std::string out = Field("file", {Printable(r["file"].get<std::string>(), false)});
    // DescribeDocument does not set "merge"; the caller adds it to the report before rendering. It
    // must then hold base, baseFormat, baseCount and the pairs at and offset.
    if (r.contains("merge")) {
        const Report& m = r["merge"];
        out += Field("merged into",
                     {Printable(m["base"].get<std::string>(), false) + " (format " + m["baseFormat"].dump() + ", " +
                      CountOf(m["baseCount"].get<uint64_t>(), "component", "components") + ")"});
        out += Field("merge at", {"(" + m["at"][0].dump() + ", " + m["at"][1].dump() + "), offset applied (" +
                                  m["offset"][0].dump() + ", " + m["offset"][1].dump() + ")"});
    }
    out += Field("format", {r["format"].dump()});
    out += Field("DocMode", {r["docMode"].dump()});
    out += Field("Count", {r["count"].dump() + " (LastIndex " + r["lastIndex"].dump() + ")"});
    out += Field("Title", {Quoted(r["title"])});
    out += Field("Sheet",
                 {r["sheetWidth"].dump() + " x " + r["sheetHeight"].dump() + ", SheetKind " + r["sheetKind"].dump()});
    out += Field("TrackMode", {r["trackMode"].dump()});
    out += Field("DistanceMode", {r["distanceMode"].dump()});
    out += Field("SaveDate", {r["saveDate"].get<std::string>() + " (" + r["saveDateValue"].dump() + ")"});
    out += Field("TrailerInt1", {r["trailerInt1"].dump()});
    out += Field("TrailerInt2", {r["trailerInt2"].dump()});
    out += "components\n";
    // The whole array goes along with each component, because a link's text needs the label of its
    // peer.
    for (const Report& c : r["components"]) out += ComponentText(r["components"], c);
    return out;
}

}  // namespace tarvers::host
