#include "render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "svg_writer.h"
#include "wide_text.h"

namespace tarvers::host {

namespace {

constexpr uint32_t kCurveSourceTypes[] = {0x275395C5, 0x275395C9};
constexpr double kNoSample = 10000;
constexpr double kMargin = 40;
constexpr double kFontSize = 12;
constexpr double kPinRadius = 3;
// The plot of a curve source keeps this share of its box free on every side.
constexpr double kPlotInset = 0.1;

const char* const kStyle =
    ".outside{fill:#e8e8e8}"
    ".sheet{fill:#fff;stroke:#999;stroke-width:1}"
    ".box{fill:#f3f6fa;stroke:#234;stroke-width:1.5}"
    ".box.unsized{stroke-dasharray:4 3}"
    ".link{fill:none;stroke:#1a7f37;stroke-width:1.5}"
    ".link.unresolved{stroke:#c62828;stroke-dasharray:5 3}"
    ".pin{fill:#fff;stroke:#234;stroke-width:1}"
    ".pin.linked{fill:#234}"
    ".label{font:bold 12px sans-serif;fill:#123}"
    ".text{font:11px sans-serif;fill:#444}"
    ".plot-frame{fill:#fff;stroke:#aab;stroke-width:0.5}"
    ".curve{fill:none;stroke:#1565c0;stroke-width:1}";

bool IsCurveSource(uint32_t typeId) {
    return std::find(std::begin(kCurveSourceTypes), std::end(kCurveSourceTypes), typeId) != std::end(kCurveSourceTypes);
}

std::string Hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

std::string Label(const TCompoRec& rec) {
    return Utf8FromWide(rec.Prefix, TARVERS_PREFIX_UNITS) + std::to_string(rec.Number);
}

// The first of the 20 texts that is not empty (a format-3 open moves some texts
// down, so text 0 may be empty where a later one is not).
std::string FirstText(const TCompoRec& rec) {
    for (size_t j = 0; j < TARVERS_TEXT_COUNT; ++j) {
        std::string t = Utf8FromWide(rec.Texts[j], TARVERS_TEXT_UNITS);
        if (!t.empty()) return t;
    }
    return {};
}

size_t UsedLinks(const TCompoRec& rec) {
    return std::min<size_t>(rec.LinkCount, TARVERS_LINK_COUNT);
}

// Everything the picture holds, so that the view box takes it all in.
class Bounds {
public:
    void Add(SheetPoint p) {
        minX_ = std::min(minX_, p.x);
        minY_ = std::min(minY_, p.y);
        maxX_ = std::max(maxX_, p.x);
        maxY_ = std::max(maxY_, p.y);
    }
    double minX() const { return minX_ - kMargin; }
    double minY() const { return minY_ - kMargin; }
    double width() const { return maxX_ - minX_ + 2 * kMargin; }
    double height() const { return maxY_ - minY_ + 2 * kMargin; }

private:
    double minX_ = std::numeric_limits<double>::max();
    double minY_ = std::numeric_limits<double>::max();
    double maxX_ = std::numeric_limits<double>::lowest();
    double maxY_ = std::numeric_limits<double>::lowest();
};

std::vector<SheetPoint> Corners(const TCompoRec& rec) {
    const DrawnBox b = BoxOf(rec);
    const SheetPoint c{b.cx(), b.cy()};
    return {Turned({b.x, b.y}, c, rec.Angle), Turned({b.x + b.width, b.y}, c, rec.Angle),
            Turned({b.x + b.width, b.y + b.height}, c, rec.Angle), Turned({b.x, b.y + b.height}, c, rec.Angle)};
}

std::string PointList(const std::vector<SheetPoint>& points) {
    std::string text;
    for (const SheetPoint& p : points) {
        if (!text.empty()) text += ' ';
        text += SvgNumber(p.x) + "," + SvgNumber(p.y);
    }
    return text;
}

// A position within [0, 1] of `v` between `low` and `high`, without overflow
// for the widest ranges of doubles.
double Share(double v, double low, double high) {
    if (!(high > low)) return 0.5;
    const double range = high / 2 - low / 2;
    return std::clamp((v / 2 - low / 2) / range, 0.0, 1.0);
}

// The curve plot of a curve source, inside its box: one subpath for each run of
// samples without a gap.
void DrawCurve(SvgWriter& svg, const TCompoRec& rec) {
    const std::vector<std::pair<size_t, double>> samples = CurveSamples(rec);
    if (samples.empty()) return;
    const DrawnBox b = BoxOf(rec);
    const double x0 = b.x + b.width * kPlotInset;
    const double y0 = b.y + b.height * kPlotInset;
    const double w = b.width * (1 - 2 * kPlotInset);
    const double h = b.height * (1 - 2 * kPlotInset);
    double low = samples.front().second;
    double high = low;
    for (const auto& s : samples) {
        low = std::min(low, s.second);
        high = std::max(high, s.second);
    }
    std::string d;
    size_t previous = std::numeric_limits<size_t>::max();
    for (const auto& [index, value] : samples) {
        const double x = x0 + w * static_cast<double>(index) / (TARVERS_CURVE_SAMPLES - 1);
        const double y = y0 + h * (1 - Share(value, low, high));
        if (!d.empty()) d += ' ';
        d += (previous != std::numeric_limits<size_t>::max() && index == previous + 1) ? "L " : "M ";
        d += SvgNumber(x) + " " + SvgNumber(y);
        previous = index;
    }
    svg.Open("g", {{"class", "plot"}});
    svg.Empty("rect", {{"class", "plot-frame"},
                       {"x", SvgNumber(x0)},
                       {"y", SvgNumber(y0)},
                       {"width", SvgNumber(w)},
                       {"height", SvgNumber(h)}});
    svg.Empty("path", {{"class", "curve"},
                       {"d", d},
                       {"data-samples", std::to_string(samples.size())},
                       {"data-low", SvgNumber(low)},
                       {"data-high", SvgNumber(high)}});
    svg.Close();
}

// The components by (TypeId, Number), which is how a link names its peer; where
// two share them, the first one.
using PeerIndex = std::unordered_map<uint64_t, size_t>;

uint64_t PeerKey(uint32_t typeId, uint16_t number) {
    return static_cast<uint64_t>(typeId) << 16 | number;
}

struct LinkEnd {
    size_t component;
    size_t point;
    bool operator<(const LinkEnd& o) const {
        return component != o.component ? component < o.component : point < o.point;
    }
};

}  // namespace

DrawnBox BoxOf(const TCompoRec& rec) {
    return {static_cast<double>(rec.PosX), static_cast<double>(rec.PosY),
            rec.Width != 0 ? static_cast<double>(rec.Width) : kUnsizedSide,
            rec.Height != 0 ? static_cast<double>(rec.Height) : kUnsizedSide};
}

SheetPoint Turned(SheetPoint p, SheetPoint centre, double degrees) {
    const double a = std::fmod(degrees, 360.0);
    if (a == 0) return p;
    const double r = a * std::acos(-1.0) / 180.0;
    const double c = std::cos(r);
    const double s = std::sin(r);
    const double dx = p.x - centre.x;
    const double dy = p.y - centre.y;
    return {centre.x + dx * c - dy * s, centre.y + dx * s + dy * c};
}

SheetPoint LinkPoint(const TCompoRec& rec, size_t k) {
    const DrawnBox b = BoxOf(rec);
    if (k >= TARVERS_LINK_COUNT) return {b.cx(), b.cy()};
    const TCompoLink& l = rec.Links[k];
    return Turned({b.x + l.OffsetX, b.y + l.OffsetY}, {b.cx(), b.cy()}, rec.Angle);
}

std::vector<SheetPoint> StoredRoute(const TCompoRec& rec, size_t k) {
    std::vector<SheetPoint> route;
    if (k >= TARVERS_LINK_COUNT) return route;
    for (const TPointPair& p : rec.Points[k]) {
        if (p.X == 0 && p.Y == 0) break;
        route.push_back({static_cast<double>(p.X), static_cast<double>(p.Y)});
    }
    return route;
}

std::vector<std::pair<size_t, double>> CurveSamples(const TCompoRec& rec) {
    std::vector<std::pair<size_t, double>> samples;
    if (!IsCurveSource(rec.TypeId) || rec.AreaData == nullptr || rec.AreaSize < sizeof(TCurveBlock)) return samples;
    TCurveBlock block;
    std::memcpy(&block, rec.AreaData, sizeof block);
    for (size_t i = 0; i < TARVERS_CURVE_SAMPLES; ++i) {
        const double v = block.Samples[i];
        if (v != kNoSample && std::isfinite(v)) samples.emplace_back(i, v);
    }
    return samples;
}

std::string RenderCircuit(const ReferenceHost& host, const std::string& file) {
    const TCircuitDoc& doc = host.doc();
    const size_t count = std::min<size_t>(doc.Count, host.capacity());
    const TCompoRec* compos = doc.Compos;

    PeerIndex peers;
    for (size_t i = 0; i < count; ++i) peers.emplace(PeerKey(compos[i].TypeId, compos[i].Number), i);
    auto peerOf = [&](const TCompoLink& l) -> const size_t* {
        auto it = peers.find(PeerKey(l.TypeId, l.Number));
        return it != peers.end() ? &it->second : nullptr;
    };

    Bounds bounds;
    bounds.Add({0, 0});
    bounds.Add({static_cast<double>(doc.SheetWidth), static_cast<double>(doc.SheetHeight)});
    for (size_t i = 0; i < count; ++i) {
        for (const SheetPoint& p : Corners(compos[i])) bounds.Add({p.x, p.y - 2 * kFontSize});
        for (const SheetPoint& p : Corners(compos[i])) bounds.Add({p.x, p.y + 2 * kFontSize});
        for (size_t k = 0; k < UsedLinks(compos[i]); ++k) {
            bounds.Add(LinkPoint(compos[i], k));
            for (const SheetPoint& p : StoredRoute(compos[i], k)) bounds.Add(p);
        }
    }

    SvgWriter svg(bounds.minX(), bounds.minY(), bounds.width(), bounds.height());
    const std::string title = Utf8FromWide(doc.Title, TARVERS_TITLE_UNITS);
    svg.Text("title", {}, title.empty() ? file : file + ": " + title);
    svg.Text("style", {}, kStyle);
    svg.Empty("rect", {{"class", "outside"},
                       {"x", SvgNumber(bounds.minX())},
                       {"y", SvgNumber(bounds.minY())},
                       {"width", SvgNumber(bounds.width())},
                       {"height", SvgNumber(bounds.height())}});
    svg.Empty("rect", {{"class", "sheet"},
                       {"x", "0"},
                       {"y", "0"},
                       {"width", std::to_string(doc.SheetWidth)},
                       {"height", std::to_string(doc.SheetHeight)}});

    // Links under the boxes: each once, from the end that comes first when both
    // ends point at each other, along the route of the end that has one.
    svg.Open("g", {{"class", "links"}});
    for (size_t i = 0; i < count; ++i) {
        const TCompoRec& rec = compos[i];
        for (size_t k = 0; k < UsedLinks(rec); ++k) {
            const TCompoLink& l = rec.Links[k];
            if (l.TypeId == 0) continue;
            const SheetPoint a = LinkPoint(rec, k);
            std::vector<SheetPoint> route = StoredRoute(rec, k);
            const size_t* peer = peerOf(l);
            if (peer == nullptr) {
                std::vector<SheetPoint> points{a};
                points.insert(points.end(), route.begin(), route.end());
                if (points.size() == 1) points.push_back({a.x + 2 * kPinRadius, a.y - 2 * kPinRadius});
                svg.Empty("polyline", {{"class", "link unresolved"},
                                       {"data-from", std::to_string(i) + "." + std::to_string(k)},
                                       {"points", PointList(points)}});
                continue;
            }
            const TCompoRec& other = compos[*peer];
            const size_t slot = l.PeerSlot;
            const bool mutual = slot < UsedLinks(other) && other.Links[slot].TypeId == rec.TypeId &&
                                other.Links[slot].Number == rec.Number && other.Links[slot].PeerSlot == k &&
                                peerOf(other.Links[slot]) != nullptr && *peerOf(other.Links[slot]) == i;
            if (mutual && LinkEnd{*peer, slot} < LinkEnd{i, k}) continue;
            if (route.empty() && mutual) {
                route = StoredRoute(other, slot);
                std::reverse(route.begin(), route.end());
            }
            std::vector<SheetPoint> points{a};
            points.insert(points.end(), route.begin(), route.end());
            points.push_back(LinkPoint(other, slot));
            points.erase(std::unique(points.begin(), points.end(),
                                     [](SheetPoint p, SheetPoint q) { return p.x == q.x && p.y == q.y; }),
                         points.end());
            if (points.size() == 1) points.push_back(points.front());
            svg.Empty("polyline", {{"class", "link"},
                                   {"data-from", std::to_string(i) + "." + std::to_string(k)},
                                   {"data-to", std::to_string(*peer) + "." + std::to_string(slot)},
                                   {"points", PointList(points)}});
        }
    }
    svg.Close();

    for (size_t i = 0; i < count; ++i) {
        const TCompoRec& rec = compos[i];
        const DrawnBox b = BoxOf(rec);
        const std::string label = Label(rec);
        const ModuleConfig* module = host.manifest().Find(rec.TypeId);
        SvgWriter::Attributes group{{"class", "component"},
                                    {"id", "c" + std::to_string(i)},
                                    {"data-label", label},
                                    {"data-type", Hex32(rec.TypeId)}};
        if (std::fmod(rec.Angle, 360) != 0)
            group.push_back({"transform", "rotate(" + std::to_string(rec.Angle) + " " + SvgNumber(b.cx()) + " " +
                                              SvgNumber(b.cy()) + ")"});
        svg.Open("g", group);
        svg.Text("title", {}, label + " " + (module != nullptr ? module->name : "?") + " " + Hex32(rec.TypeId));
        svg.Empty("rect", {{"class", rec.Width == 0 || rec.Height == 0 ? "box unsized" : "box"},
                           {"x", SvgNumber(b.x)},
                           {"y", SvgNumber(b.y)},
                           {"width", SvgNumber(b.width)},
                           {"height", SvgNumber(b.height)}});
        DrawCurve(svg, rec);
        svg.Close();

        for (size_t k = 0; k < UsedLinks(rec); ++k) {
            const SheetPoint p = LinkPoint(rec, k);
            svg.Empty("circle", {{"class", rec.Links[k].TypeId != 0 ? "pin linked" : "pin"},
                                 {"data-point", std::to_string(i) + "." + std::to_string(k)},
                                 {"cx", SvgNumber(p.x)},
                                 {"cy", SvgNumber(p.y)},
                                 {"r", SvgNumber(kPinRadius)}});
        }

        // Label above and first text below the box as turned, both upright.
        double top = std::numeric_limits<double>::max();
        double bottom = std::numeric_limits<double>::lowest();
        for (const SheetPoint& p : Corners(rec)) {
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
        svg.Text("text",
                 {{"class", "label"},
                  {"x", SvgNumber(b.cx())},
                  {"y", SvgNumber(top - kFontSize / 2)},
                  {"text-anchor", "middle"}},
                 label);
        const std::string first = FirstText(rec);
        if (!first.empty())
            svg.Text("text",
                     {{"class", "text"},
                      {"x", SvgNumber(b.cx())},
                      {"y", SvgNumber(bottom + kFontSize * 1.2)},
                      {"text-anchor", "middle"}},
                     first);
    }
    return svg.Finish();
}

}  // namespace tarvers::host
