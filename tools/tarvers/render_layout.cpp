#include "render_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "reference_v2_modules.h"
#include "render_router.h"
#include "wide_text.h"

namespace tarvers::host {

namespace {

constexpr uint32_t kCurveSourceTypes[] = {0x275395C5, 0x275395C9};
constexpr double kNoSample = 10000;
// A curve source's box that holds its plot; a smaller one has its plot beside it.
constexpr double kPlotMinWidth = 48;
constexpr double kPlotMinHeight = 32;
constexpr double kPanelWidth = 96;
constexpr double kPanelHeight = 48;
// A curve source without a size or a connection point is a plot of this size.
constexpr double kPlotWidth = 160;
constexpr double kPlotHeight = 100;
// Texts stand this far from the symbol.
constexpr double kTextGap = 5;
// Beyond these sizes a wire is not searched for (it takes the plain route), and
// texts do not weigh what they cover.
constexpr size_t kMostSearchedWires = 3000;

bool IsCurveSource(uint32_t typeId) {
    return std::find(std::begin(kCurveSourceTypes), std::end(kCurveSourceTypes), typeId) != std::end(kCurveSourceTypes);
}

std::string Label(const TCompoRec& rec) {
    return Utf8FromWide(rec.Prefix, TARVERS_PREFIX_UNITS) + std::to_string(rec.Number);
}

std::string TextAt(const TCompoRec& rec, size_t j) {
    return Utf8FromWide(rec.Texts[j], TARVERS_TEXT_UNITS);
}

// The first of the 20 texts that is not empty (a format-3 open moves some texts
// down, so text 0 may be empty where a later one is not).
std::string FirstText(const TCompoRec& rec) {
    for (size_t j = 0; j < TARVERS_TEXT_COUNT; ++j) {
        std::string t = TextAt(rec, j);
        if (!t.empty()) return t;
    }
    return {};
}

size_t UsedLinks(const TCompoRec& rec) {
    return std::min<size_t>(rec.LinkCount, TARVERS_LINK_COUNT);
}

// The fields of the value list that the component's module answers for its
// SubType: the part's name, then value, name and unit of each value.
std::vector<std::string> ValueListFields(const ReferenceHost& host, const ModuleConfig* module, uint16_t subType) {
    std::vector<std::string> fields;
    if (module == nullptr || !module->valueList) return fields;
    const std::u16string wide = ValueListText(*module, &host.parts(), subType);
    const std::string text = Utf8FromWide(wide.c_str(), wide.size());
    size_t start = 0;
    for (size_t semi; (semi = text.find(';', start)) != std::string::npos; start = semi + 1)
        fields.push_back(text.substr(start, semi - start));
    return fields;
}

// Whether the part's value called `name` is negative (a PNP's POL, a P-channel's VTO).
bool NegativeValue(const std::vector<std::string>& fields, const std::string& name) {
    for (size_t k = 1; k + 1 < fields.size(); k += 3)
        if (fields[k + 1] == name) return fields[k].size() > 2 && fields[k][2] == '-';
    return false;
}

// The box of the frame and its connection points: the record's own, or, for a
// record without a size, the shape of its kind.
void ShapeFrame(const TCompoRec& rec, const ModuleConfig* module, DrawnComponent& c) {
    const size_t n = UsedLinks(rec);
    const std::optional<ComponentShape> kind =
        rec.Width == 0 || rec.Height == 0 ? DefaultShape(c.frame.symbol, module, rec.SubType) : std::nullopt;
    c.shapeOfItsKind = kind.has_value();
    c.frame.width = kind ? kind->width : (rec.Width != 0 ? rec.Width : kUnsizedSide);
    c.frame.height = kind ? kind->height : (rec.Height != 0 ? rec.Height : kUnsizedSide);
    if (kind && c.frame.symbol == Symbol::Plot && n == 0) {
        c.frame.width = kPlotWidth;
        c.frame.height = kPlotHeight;
    }
    for (size_t k = 0; k < n; ++k) {
        if (kind && !kind->pins.empty()) {
            const auto& p = kind->pins[k % kind->pins.size()];
            c.frame.pins.push_back({static_cast<double>(p[0]), static_cast<double>(p[1])});
        } else {
            c.frame.pins.push_back(
                {static_cast<double>(rec.Links[k].OffsetX), static_cast<double>(rec.Links[k].OffsetY)});
        }
    }
}

// The way a wire leaves a connection point: out of the edge of the box nearest
// to it (top or bottom on a tie), turned with the component.
Heading LeavingHeading(const DrawnComponent& c, SheetPoint p) {
    const double left = p.x, right = c.frame.width - p.x, top = p.y, bottom = c.frame.height - p.y;
    const double least = std::min({left, right, top, bottom});
    SheetPoint out{0, 1};
    if (top == least)
        out = {0, -1};
    else if (bottom == least)
        out = {0, 1};
    else if (left == least)
        out = {-1, 0};
    else
        out = {1, 0};
    return HeadingOf(c.OnSheet(p + out) - c.OnSheet(p));
}

// Collects where a symbol's strokes reach on the sheet.
class ExtentPen : public Pen {
public:
    explicit ExtentPen(const DrawnComponent& c) : c_(c) {}
    void Lines(const std::vector<SheetPoint>& points, Ink) override { AddAll(points); }
    void Shape(const std::vector<SheetPoint>& points, Ink) override { AddAll(points); }
    void Circle(SheetPoint centre, double r, Ink) override {
        const SheetPoint p = c_.OnSheet(centre);
        extent.Add(SheetRect{p.x - r, p.y - r, p.x + r, p.y + r});
    }
    void Sign(SheetPoint at, char) override {
        const SheetPoint p = c_.OnSheet(at);
        extent.Add(SheetRect{p.x - 4, p.y - 4, p.x + 4, p.y + 4});
    }
    void Writing(SheetPoint, const std::string&, bool) override {}  // inside the box

    SheetRect extent;

private:
    void AddAll(const std::vector<SheetPoint>& points) {
        for (const SheetPoint& p : points) extent.Add(c_.OnSheet(p));
    }
    const DrawnComponent& c_;
};

// Where a component's label and value stand: above and below it, both above,
// both below, to its right or its left; beside its plot for a signal source.
enum class TextSide { AboveBelow, Above, Below, Right, Left, ByPlot };

// Puts the label and the value on `side` (ByPlot only for a signal source with
// its plot); false when a wire leaves the component on that side.
bool Arrange(DrawnComponent& c, TextSide side) {
    bool up = false, down = false, left = false, right = false;
    for (const DrawnPin& p : c.pins) {
        up |= p.heading == Heading::Up;
        down |= p.heading == Heading::Down;
        left |= p.heading == Heading::Left;
        right |= p.heading == Heading::Right;
    }
    const SheetRect& b = c.body;
    PlacedText& label = c.labelText;
    std::optional<PlacedText>& value = c.valueText;
    const double above = b.y0 - kTextGap - kLabelSize * 0.25, below = b.y1 + kTextGap + kValueSize * 0.75;
    bool free = true;
    label.anchor = "middle";
    switch (side) {
        case TextSide::AboveBelow:
            label.at = {b.centre().x, above};
            if (value) value->at = {b.centre().x, below};
            free = !up && !down;
            break;
        case TextSide::Above:
            label.at = {b.centre().x, value ? above - kValueSize * 1.1 : above};
            if (value) value->at = {b.centre().x, above + kLabelSize * 0.1};
            free = !up;
            break;
        case TextSide::Below:
            label.at = {b.centre().x, b.y1 + kTextGap + kLabelSize * 0.75};
            if (value) value->at = {b.centre().x, label.at.y + kValueSize * 1.15};
            free = !down;
            break;
        case TextSide::Right:
        case TextSide::Left: {
            const double x = side == TextSide::Right ? b.x1 + kTextGap : b.x0 - kTextGap;
            const double cy = b.centre().y;
            label.anchor = side == TextSide::Right ? "start" : "end";
            label.at = {x, value ? cy - 2 : cy + kLabelSize * 0.35};
            if (value) value->at = {x, cy + 2 + kValueSize * 0.75};
            free = side == TextSide::Right ? !right : !left;
            break;
        }
        case TextSide::ByPlot:
            label.anchor = "start";
            label.at = {c.plot->x0, c.plot->y0 - kTextGap + 1};
            if (value) value->at = {c.plot->x0, c.plot->y1 + kTextGap + kValueSize * 0.75};
            break;
    }
    if (value) value->anchor = label.anchor;
    return free;
}

double OverlapArea(const SheetRect& a, const SheetRect& b) {
    if (!a.Overlaps(b)) return 0;
    return (std::min(a.x1, b.x1) - std::max(a.x0, b.x0)) * (std::min(a.y1, b.y1) - std::max(a.y0, b.y0));
}

// How much the texts of `c` cover of what is drawn already: bodies, plots,
// texts placed before, stored wires.
double Clash(const DrawnComponent& c, const CircuitDrawing& d, size_t placed) {
    std::vector<SheetRect> mine{c.labelText.Extent().Grown(1)};
    if (c.valueText) mine.push_back(c.valueText->Extent().Grown(1));
    double clash = 0;
    for (const SheetRect& t : mine) {
        for (const DrawnComponent& o : d.components) {
            if (o.index != c.index) clash += OverlapArea(t, o.body);
            if (o.plot) clash += OverlapArea(t, *o.plot);
            if (o.index >= placed) continue;
            clash += OverlapArea(t, o.labelText.Extent());
            if (o.valueText) clash += OverlapArea(t, o.valueText->Extent());
        }
        for (const DrawnWire& w : d.wires)
            for (size_t k = 1; k < w.points.size() && !w.routed; ++k) {
                SheetRect segment;
                segment.Add(w.points[k - 1]);
                segment.Add(w.points[k]);
                clash += OverlapArea(t, segment.Grown(1));
            }
    }
    return clash;
}

// Each component's texts where they cover the least of what is drawn, on a
// side that no wire leaves from where one does, in this order of sides.
void PlaceTexts(CircuitDrawing& d) {
    const TextSide order[] = {TextSide::ByPlot, TextSide::AboveBelow, TextSide::Right,
                              TextSide::Left,   TextSide::Above,      TextSide::Below};
    // Texts in the way of a wire cost more than any overlap.
    constexpr double kInTheWay = 1e9;
    // In a circuit too large to weigh every overlap, the first free side.
    const bool weigh = d.components.size() <= kMostSearchedWires;
    for (size_t i = 0; i < d.components.size(); ++i) {
        DrawnComponent& c = d.components[i];
        std::optional<TextSide> best;
        double least = 0;
        for (TextSide side : order) {
            if (side == TextSide::ByPlot && !(c.plot && c.frame.symbol == Symbol::SignalSource)) continue;
            const double cost = (Arrange(c, side) ? 0 : kInTheWay) + (weigh ? Clash(c, d, i) : 0);
            if (!best || cost < least) best = side, least = cost;
            if (cost == 0) break;
        }
        Arrange(c, *best);
    }
}

// Where the plot of a curve source goes: inside a box that holds it, else
// beside the symbol.
void PlacePlot(const TCompoRec& rec, DrawnComponent& c) {
    if (CurveSamples(rec).empty()) return;
    if (c.frame.symbol == Symbol::Plot) {
        SheetRect box;
        for (SheetPoint p : {SheetPoint{0, 0}, SheetPoint{c.frame.width, c.frame.height}}) box.Add(c.OnSheet(p));
        c.plot = box;
    } else if (c.frame.symbol == Symbol::SignalSource) {
        const SheetPoint m = c.body.centre();
        c.plot = SheetRect::Of(c.body.x1 + kTextGap + 3, m.y - kPanelHeight / 2, kPanelWidth, kPanelHeight);
    }
}

DrawnComponent LayOutComponent(const ReferenceHost& host, const TCompoRec& rec, size_t index) {
    const ModuleConfig* module = host.manifest().Find(rec.TypeId);
    DrawnComponent c;
    c.index = index;
    c.label = Label(rec);
    c.origin = {static_cast<double>(rec.PosX), static_cast<double>(rec.PosY)};
    c.angle = std::fmod(static_cast<double>(rec.Angle), 360.0);
    c.frame.symbol = SymbolOf(rec.TypeId, rec.SubType);
    ShapeFrame(rec, module, c);
    if (c.frame.symbol == Symbol::Plot && (c.frame.width < kPlotMinWidth || c.frame.height < kPlotMinHeight))
        c.frame.symbol = Symbol::SignalSource;
    c.frame.symbol = DrawableSymbol(c.frame.symbol, c.frame.pins);

    const std::vector<std::string> part = ValueListFields(host, module, rec.SubType);
    if (c.frame.symbol == Symbol::Bipolar) c.frame.oppositePolarity = NegativeValue(part, "POL");
    if (c.frame.symbol == Symbol::Mosfet) c.frame.oppositePolarity = NegativeValue(part, "VTO");
    std::string value = !part.empty() && !part.front().empty() ? part.front() : FirstText(rec);
    if (c.frame.symbol == Symbol::Note) {
        for (size_t j = 0; j < TARVERS_TEXT_COUNT; ++j)
            if (std::string t = TextAt(rec, j); !t.empty()) c.frame.lines.push_back(t);
        value.clear();
    } else if (c.frame.symbol == Symbol::Label) {
        // The label's own text is its third; a format-3 open moves it away.
        c.frame.lines.push_back(TextAt(rec, 2).empty() ? FirstText(rec) : TextAt(rec, 2));
        value.clear();
    } else if (c.frame.symbol == Symbol::Ground) {
        value.clear();
    }

    ExtentPen extent(c);
    DrawSymbol(c.frame, extent);
    c.body = extent.extent;
    for (SheetPoint p : {SheetPoint{0, 0}, SheetPoint{c.frame.width, 0}, SheetPoint{0, c.frame.height},
                         SheetPoint{c.frame.width, c.frame.height}})
        c.body.Add(c.OnSheet(p));
    for (size_t k = 0; k < c.frame.pins.size(); ++k)
        c.pins.push_back({c.OnSheet(c.frame.pins[k]), LeavingHeading(c, c.frame.pins[k]), rec.Links[k].TypeId != 0});
    PlacePlot(rec, c);
    c.labelText = {c.label, {}, "middle", kLabelSize};
    if (!value.empty()) c.valueText = PlacedText{value, {}, "middle", kValueSize};
    return c;
}

// ---- wires -------------------------------------------------------------------

// The components by (TypeId, Number), which is how a link names its peer; where
// two share them, the first one.
class PeerIndex {
public:
    PeerIndex(const TCompoRec* compos, size_t count) {
        for (size_t i = 0; i < count; ++i) index_.emplace(Key(compos[i].TypeId, compos[i].Number), i);
    }
    std::optional<size_t> Of(const TCompoLink& l) const {
        auto it = index_.find(Key(l.TypeId, l.Number));
        return it != index_.end() ? std::optional<size_t>(it->second) : std::nullopt;
    }

private:
    static uint64_t Key(uint32_t typeId, uint16_t number) { return static_cast<uint64_t>(typeId) << 16 | number; }
    std::unordered_map<uint64_t, size_t> index_;
};

// Where point `slot` of a drawn component is, also for a slot beyond its points.
SheetPoint PointOf(const DrawnComponent& c, const TCompoRec& rec, size_t slot) {
    if (slot < c.pins.size()) return c.pins[slot].at;
    if (slot < TARVERS_LINK_COUNT)
        return c.OnSheet({static_cast<double>(rec.Links[slot].OffsetX), static_cast<double>(rec.Links[slot].OffsetY)});
    return c.centre();
}

// A stored route whose two ends lie off its two points by the same amount was
// left behind when its components moved together (a merge moves the components
// it adds, not their routes): it moves with them.
void MoveWithItsEnds(std::vector<SheetPoint>& route, SheetPoint from, SheetPoint to) {
    const SheetPoint shift = from - route.front();
    if (Near(shift, {0, 0}) || !Near(route.back() + shift, to)) return;
    for (SheetPoint& p : route) p = p + shift;
}

// A wire to be routed here: its two ends, and whether it is known from one end
// only (a third point joining a net).
struct PendingWire {
    size_t wire;
    WireEnd a, b;
    bool oneSided;
};

WireEnd EndOf(const DrawnComponent& c, SheetPoint at, size_t point) {
    WireEnd end{at, Heading::Down, c.body};
    if (point < c.pins.size())
        end.heading = c.pins[point].heading;
    else
        end.heading = HeadingOf(at - c.centre());
    return end;
}

// Each link once: from the end that comes first when both ends point at each
// other, along the route of the end that has one; links without a route are
// left to the router, in `pending`.
void CollectWires(const TCompoRec* compos, CircuitDrawing& d, std::vector<PendingWire>& pending) {
    const PeerIndex peers(compos, d.components.size());
    for (const DrawnComponent& c : d.components) {
        const TCompoRec& rec = compos[c.index];
        for (size_t k = 0; k < c.pins.size(); ++k) {
            const TCompoLink& l = rec.Links[k];
            if (l.TypeId == 0) continue;
            DrawnWire w{c.index, k, std::nullopt, {c.pins[k].at}, false};
            std::vector<SheetPoint> route = StoredRoute(rec, k);
            const std::optional<size_t> peer = peers.Of(l);
            if (!peer) {
                w.points.insert(w.points.end(), route.begin(), route.end());
                if (w.points.size() == 1) w.points.push_back(w.points.front() + SheetPoint{6, -6});
                d.wires.push_back(w);
                continue;
            }
            const TCompoRec& other = compos[*peer];
            const size_t slot = l.PeerSlot;
            const bool mutual = slot < UsedLinks(other) && other.Links[slot].TypeId == rec.TypeId &&
                                other.Links[slot].Number == rec.Number && other.Links[slot].PeerSlot == k &&
                                peers.Of(other.Links[slot]) == c.index;
            if (mutual && std::make_pair(*peer, slot) < std::make_pair(c.index, k)) continue;
            if (route.empty() && mutual) {
                route = StoredRoute(other, slot);
                std::reverse(route.begin(), route.end());
            }
            w.to = std::make_pair(*peer, slot);
            const SheetPoint end = PointOf(d.components[*peer], other, slot);
            if (route.empty()) {
                pending.push_back(
                    {d.wires.size(), EndOf(c, c.pins[k].at, k), EndOf(d.components[*peer], end, slot), !mutual});
                w.routed = true;
            } else {
                MoveWithItsEnds(route, c.pins[k].at, end);
                w.points.insert(w.points.end(), route.begin(), route.end());
            }
            w.points.push_back(end);
            w.points.erase(std::unique(w.points.begin(), w.points.end()), w.points.end());
            if (w.points.size() == 1) w.points.push_back(w.points.front());
            d.wires.push_back(w);
        }
    }
}

void RouteWires(CircuitDrawing& d, std::vector<PendingWire>& pending) {
    std::vector<SheetRect> obstacles;
    for (const DrawnComponent& c : d.components) {
        obstacles.push_back(c.body);
        if (c.plot && c.frame.symbol == Symbol::SignalSource) obstacles.push_back(*c.plot);
        obstacles.push_back(c.labelText.Extent());
        if (c.valueText) obstacles.push_back(c.valueText->Extent());
    }
    const bool search = pending.size() <= kMostSearchedWires && d.components.size() <= kMostSearchedWires;
    WireRouter router(search ? obstacles : std::vector<SheetRect>{});
    for (const DrawnWire& w : d.wires)
        if (!w.routed) router.Occupy(w.points);
    for (const PendingWire& p : pending) {
        router.Reserve(p.a);
        router.Reserve(p.b);
    }
    // The wires between two points first, then those that join a third point
    // to them; the shortest first, as they have the fewest ways to go.
    auto order = [](const PendingWire& p) {
        return std::make_pair(p.oneSided, std::fabs(p.a.point.x - p.b.point.x) + std::fabs(p.a.point.y - p.b.point.y));
    };
    std::stable_sort(pending.begin(), pending.end(),
                     [&](const PendingWire& x, const PendingWire& y) { return order(x) < order(y); });
    for (const PendingWire& p : pending)
        d.wires[p.wire].points = search ? router.Route(p.a, p.b) : WireRouter::Plain(p.a, p.b);
}

// The ways out of a point along the wires, as whole degrees.
class Ways {
public:
    void Add(SheetPoint from, SheetPoint to) {
        const double a = std::atan2(to.y - from.y, to.x - from.x) * 180 / std::acos(-1.0);
        const long d = std::lround(a < 0 ? a + 360 : a) % 360;
        if (std::find(ways_.begin(), ways_.end(), d) == ways_.end()) ways_.push_back(d);
    }
    int count() const { return static_cast<int>(ways_.size()); }

private:
    std::vector<long> ways_;
};

// Where three or more conductors meet: at a corner or an end of a wire, or at a
// connection point (whose lead counts), the ways out along the wires and the
// lead, each way once, so that wires that share a stretch meet where they part.
void FindJunctions(CircuitDrawing& d) {
    // Axis-aligned segments by the line they lie on, the others apart.
    std::map<long long, std::vector<std::pair<SheetPoint, SheetPoint>>> byY, byX;
    std::vector<std::pair<SheetPoint, SheetPoint>> slanted;
    auto key = [](double v) { return std::llround(v * 64); };
    std::vector<SheetPoint> candidates;
    for (const DrawnWire& w : d.wires) {
        if (!w.to) continue;
        for (size_t k = 0; k < w.points.size(); ++k) {
            candidates.push_back(w.points[k]);
            if (k == 0 || Near(w.points[k - 1], w.points[k])) continue;
            const SheetPoint a = w.points[k - 1], b = w.points[k];
            if (std::fabs(a.y - b.y) < kSamePoint)
                byY[key(a.y)].push_back({a, b});
            else if (std::fabs(a.x - b.x) < kSamePoint)
                byX[key(a.x)].push_back({a, b});
            else
                slanted.push_back({a, b});
        }
    }
    std::map<std::pair<long long, long long>, Heading> leads;
    for (const DrawnComponent& c : d.components)
        for (const DrawnPin& p : c.pins) leads.emplace(std::make_pair(key(p.at.x), key(p.at.y)), p.heading);
    std::set<std::pair<long long, long long>> seen;
    for (const SheetPoint& p : candidates) {
        const auto at = std::make_pair(key(p.x), key(p.y));
        if (!seen.insert(at).second) continue;
        Ways ways;
        auto visit = [&](const std::pair<SheetPoint, SheetPoint>& s) {
            const SheetPoint a = s.first, b = s.second;
            const double t = ((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) / std::pow(Length(b - a), 2);
            const SheetPoint foot = a + (b - a) * t;
            if (t < -kSamePoint || t > 1 + kSamePoint || !Near(foot, p)) return;
            if (!Near(p, a)) ways.Add(p, a);
            if (!Near(p, b)) ways.Add(p, b);
        };
        for (const auto& s : byY[key(p.y)]) visit(s);
        for (const auto& s : byX[key(p.x)]) visit(s);
        for (const auto& s : slanted) visit(s);
        if (auto lead = leads.find(at); lead != leads.end()) ways.Add(p, p - Step(lead->second));
        if (ways.count() >= 3) d.junctions.push_back({p, ways.count()});
    }
}

}  // namespace

SheetRect PlacedText::Extent() const {
    const double width = size * 0.6 * static_cast<double>(text.size());
    const double x0 = std::strcmp(anchor, "start") == 0 ? at.x
                      : std::strcmp(anchor, "end") == 0 ? at.x - width
                                                        : at.x - width / 2;
    return {x0, at.y - size * 0.8, x0 + width, at.y + size * 0.25};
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

CircuitDrawing LayOut(const ReferenceHost& host) {
    const TCircuitDoc& doc = host.doc();
    const size_t count = std::min<size_t>(doc.Count, host.capacity());
    CircuitDrawing d;
    for (size_t i = 0; i < count; ++i) d.components.push_back(LayOutComponent(host, doc.Compos[i], i));
    std::vector<PendingWire> pending;
    CollectWires(doc.Compos, d, pending);
    PlaceTexts(d);
    RouteWires(d, pending);
    for (DrawnWire& w : d.wires) {
        d.components[w.from].pins[w.fromPoint].reached = true;
        if (w.to && w.to->second < d.components[w.to->first].pins.size())
            d.components[w.to->first].pins[w.to->second].reached = true;
    }
    FindJunctions(d);
    for (const DrawnComponent& c : d.components) {
        d.content.Add(c.body);
        if (c.plot) d.content.Add(*c.plot);
        d.content.Add(c.labelText.Extent());
        if (c.valueText) d.content.Add(c.valueText->Extent());
    }
    for (const DrawnWire& w : d.wires)
        for (const SheetPoint& p : w.points) d.content.Add(p);
    return d;
}

}  // namespace tarvers::host
