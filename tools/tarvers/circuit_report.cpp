#include "circuit_report.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "wide_text.h"

namespace tarvers::host {

namespace {

std::string Hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// A short fingerprint of a data block, enough to see that two opens gave the same bytes.
std::string Digest(const void* data, size_t n) {
    uint32_t h = 2166136261u;
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", h);
    return buf;
}

std::string HexBytes(const uint8_t* p, size_t n) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        out += buf;
    }
    return out;
}

std::string ModuleName(const ReferenceHost& host, uint32_t typeId) {
    const ModuleConfig* config = host.manifest().Find(typeId);
    return config != nullptr ? config->name : "?";
}

Report DescribeComponent(const ReferenceHost& host, const TCompoRec& rec, size_t index) {
    Report c;
    const std::string prefix = Utf8FromWide(rec.Prefix, TARVERS_PREFIX_UNITS);
    c["index"] = index;
    c["typeId"] = Hex32(rec.TypeId);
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
    Report links = Report::array();
    const size_t used = rec.LinkCount < TARVERS_LINK_COUNT ? rec.LinkCount : size_t{TARVERS_LINK_COUNT};
    for (size_t k = 0; k < used; ++k) {
        const TCompoLink& l = rec.Links[k];
        if (l.TypeId == 0) continue;
        links.push_back({{"point", k}, {"typeId", Hex32(l.TypeId)}, {"number", l.Number}, {"peerSlot", l.PeerSlot}});
    }
    c["links"] = links;
    Report texts = Report::array();
    for (size_t j = 0; j < TARVERS_TEXT_COUNT; ++j) {
        std::string t = Utf8FromWide(rec.Texts[j], TARVERS_TEXT_UNITS);
        if (!t.empty()) texts.push_back({{"index", j}, {"text", t}});
    }
    c["texts"] = texts;
    c["areaSize"] = rec.AreaSize;
    if (rec.AreaData != nullptr && rec.AreaSize > 0) c["areaDigest"] = Digest(rec.AreaData, rec.AreaSize);
    c["modDataSize"] = rec.ModDataSize;
    Report sides = Report::array();
    for (const TSideBlock& b : rec.SideBlocks) {
        if (b.Size == 0) break;
        Report s{{"typeId", Hex32(b.TypeId)}, {"size", b.Size}};
        if (b.Data != nullptr) s["digest"] = Digest(b.Data, b.Size);
        sides.push_back(s);
    }
    c["sideBlocks"] = sides;
    return c;
}

}  // namespace

std::string OleDateText(double value) {
    if (!std::isfinite(value) || std::fabs(value) > 3e6) return "(not a date)";
    const double day = std::floor(value);
    // Days from 1970-01-01, then the civil date by the proleptic Gregorian calendar.
    long z = static_cast<long>(day) - 25569 + 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long y = yoe + era * 400;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1;
    const long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
    std::string text = buf;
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
    Report components = Report::array();
    for (size_t i = 0; i < doc.Count && i < host.capacity(); ++i)
        components.push_back(DescribeComponent(host, doc.Compos[i], i));
    r["components"] = components;
    return r;
}

namespace {

std::string Quoted(const Report& text) {
    return text.dump();
}

void Field(std::ostringstream& out, const char* name, const std::string& value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%-14s", name);
    out << buf << value << '\n';
}

std::string ComponentLine(const Report& c) {
    std::ostringstream out;
    out << "  [" << c["index"].get<size_t>() << "] " << c["typeId"].get<std::string>() << ' '
        << c["module"].get<std::string>() << "  sub " << c["subType"] << "  " << c["label"].get<std::string>()
        << "  at (" << c["x"] << ", " << c["y"] << ")  size " << c["width"] << " x " << c["height"] << "  angle "
        << c["angle"];
    if (c["selected"].get<bool>()) out << "  selected";
    out << "  points " << c["linkCount"];
    if (!c["links"].empty()) {
        out << "  links";
        for (const Report& l : c["links"])
            out << ' ' << l["point"] << "->" << l["typeId"].get<std::string>() << '/' << l["number"];
    }
    if (!c["texts"].empty()) {
        out << "  texts";
        for (const Report& t : c["texts"]) out << ' ' << t["index"] << '=' << Quoted(t["text"]);
    }
    out << "  area " << c["areaSize"];
    if (c.contains("areaDigest")) out << " #" << c["areaDigest"].get<std::string>();
    if (!c["sideBlocks"].empty()) {
        out << "  side";
        for (const Report& s : c["sideBlocks"]) {
            out << ' ' << s["typeId"].get<std::string>() << ':' << s["size"];
            if (s.contains("digest")) out << " #" << s["digest"].get<std::string>();
        }
    }
    return out.str();
}

}  // namespace

std::string RenderText(const Report& r) {
    std::ostringstream out;
    Field(out, "file", r["file"].get<std::string>());
    if (r.contains("merge")) {
        const Report& m = r["merge"];
        Field(out, "merged into",
              m["base"].get<std::string>() + " (format " + m["baseFormat"].dump() + ", " + m["baseCount"].dump() +
                  " components)");
        Field(out, "merge at",
              "(" + m["at"][0].dump() + ", " + m["at"][1].dump() + "), offset applied (" + m["offset"][0].dump() +
                  ", " + m["offset"][1].dump() + ")");
    }
    Field(out, "format", r["format"].dump());
    Field(out, "DocMode", r["docMode"].dump());
    Field(out, "Count", r["count"].dump() + " (LastIndex " + r["lastIndex"].dump() + ")");
    Field(out, "Title", Quoted(r["title"]));
    Field(out, "Sheet",
          r["sheetWidth"].dump() + " x " + r["sheetHeight"].dump() + ", SheetKind " + r["sheetKind"].dump());
    Field(out, "TrackMode", r["trackMode"].dump());
    Field(out, "DistanceMode", r["distanceMode"].dump());
    Field(out, "SaveDate", r["saveDate"].get<std::string>() + " (" + r["saveDateValue"].dump() + ")");
    Field(out, "TrailerInt1", r["trailerInt1"].dump());
    Field(out, "TrailerInt2", r["trailerInt2"].dump());
    out << "components\n";
    for (const Report& c : r["components"]) out << ComponentLine(c) << '\n';
    return out.str();
}

}  // namespace tarvers::host
