/*
 * Writes a laid-out circuit as an SVG document and, on request, has that document turned into a
 * PNG. Draw does the work: LayOut settles the positions, View and ScaleOf choose the visible area
 * and the pixels a unit, and then the groups are written from back to front. SVG paints in
 * document order, so the order of the calls in Draw decides what covers what. Each symbol passes
 * through SvgPen twice, first for its fill and later for its ink, with the wires written in
 * between. RenderCircuit and RenderPicture differ only in what they do with the finished Picture.
 */
#include "render.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "render_layout.h"
#include "render_png.h"
#include "svg_writer.h"
#include "wide_text.h"

namespace tarvers::host {

namespace {

// Room around what is drawn, and around the sheet with --sheet.
constexpr double kMargin = 24;
constexpr double kSheetMargin = 40;
// A target in pixels for ScaleOf, unlike the margins and radii here, which are in sheet units.
constexpr double kDefaultWidth = 1000;
constexpr double kPinRadius = 2.8;
constexpr double kJunctionRadius = 3.6;
// The plot of a curve source keeps this share of its frame free on every side.
constexpr double kPlotInset = 0.1;

// Sizes are in sheet units, so they grow and shrink with the picture; at the
// default scale of one pixel a unit they read as a schematic on screen does.
const char* const kStyle =
    ".outside{fill:#e8e8e8}"
    ".sheet{fill:#fff;stroke:#bbb;stroke-width:1}"
    ".fill{fill:#fff;stroke:none}"
    ".ink,.outline,.box,.bold,.faint,.sign,.link{fill:none;stroke-linecap:round;stroke-linejoin:round}"
    ".ink,.outline,.box,.sign{stroke:#1c2833;stroke-width:1.6}"
    ".bold{stroke:#1c2833;stroke-width:2.8;stroke-linecap:butt}"
    ".faint{stroke:#8795a1;stroke-width:1}"
    ".solid{fill:#1c2833;stroke:#1c2833;stroke-width:1;stroke-linejoin:round}"
    ".box.unsized{stroke-dasharray:5 3}"
    ".link{stroke:#0b7a3e;stroke-width:1.8}"
    ".link.unresolved{stroke:#c62828;stroke-dasharray:5 3}"
    ".junction{fill:#0b7a3e}"
    ".pin{fill:none;stroke:none}"
    ".pin.open{fill:#fff;stroke:#1c2833;stroke-width:1.2}"
    ".label,.text,.writing{font-family:'DejaVu Sans',Verdana,sans-serif;paint-order:stroke;stroke:#fff;"
    "stroke-width:3px;stroke-linejoin:round}"
    ".label{font-size:13px;font-weight:bold;fill:#102030}"
    ".text{font-size:12px;fill:#3d4a57}"
    ".writing{font-size:11px;fill:#102030;stroke:none}"
    ".writing.strong{font-weight:bold}"
    ".plot-frame{fill:#fbfcfe;stroke:#9aa5b1;stroke-width:0.8}"
    ".curve{fill:none;stroke:#1565c0;stroke-width:1.4;stroke-linejoin:round}";

std::string Hex32(uint32_t v) {
    // Ten characters and the terminator fit with room to spare.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// The component's texts that are not empty, for the tooltip of its symbol.
std::string Texts(const TCompoRec& rec) {
    std::string all;
    for (size_t j = 0; j < TARVERS_TEXT_COUNT; ++j) {
        const std::string t = Utf8FromWide(rec.Texts[j], TARVERS_TEXT_UNITS);
        // The first text brings the colon and later ones a comma: "10k" and "5%" give ": 10k, 5%".
        // Without texts the result is empty, so the tooltip ends cleanly after the type.
        if (!t.empty()) all += (all.empty() ? ": " : ", ") + t;
    }
    return all;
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
    // Equal bounds would divide by zero, so a constant curve runs at half height. The negated test
    // also catches bounds that are not numbers.
    if (!(high > low)) return 0.5;
    // Halving before subtracting keeps the range finite: from -1.7e308 to 1.7e308 the plain
    // difference would overflow to infinity, while the halves give 1.7e308.
    const double range = high / 2 - low / 2;
    return std::clamp((v / 2 - low / 2) / range, 0.0, 1.0);
}

// Draws a symbol's strokes onto the sheet: in the fill pass only the bodies'
// fill, which the wires then cross, in the ink pass everything else, above them.
class SvgPen : public Pen {
public:
    // Keeps references to the writer and the component, so both must outlive the pen.
    SvgPen(SvgWriter& svg, const DrawnComponent& c, bool fillPass, bool unsized)
        : svg_(svg), c_(c), fill_(fillPass), unsized_(unsized) {}

    void Lines(const std::vector<SheetPoint>& points, Ink ink) override {
        // Open strokes enclose nothing to fill, so they wait for the ink pass.
        if (fill_) return;
        svg_.Empty("polyline", {{"class", InkClass(ink)}, {"points", PointList(OnSheet(points))}});
    }
    void Shape(const std::vector<SheetPoint>& points, Ink ink) override {
        const char* cls = ShapeClass(ink);
        if (cls == nullptr) return;
        const std::vector<SheetPoint> p = OnSheet(points);
        SheetRect r;
        for (const SheetPoint& q : p) r.Add(q);
        // Four points make a rect when each lies at a corner of their common bounds, within the
        // tolerance of Near. A box turned by 90 degrees still passes; a square turned by 45 has
        // its corners at the middles of the bounds' edges and becomes a polygon.
        const bool rect =
            p.size() == 4 && std::all_of(p.begin(), p.end(), [&](SheetPoint q) {
                return (Near(q, {r.x0, q.y}) || Near(q, {r.x1, q.y})) && (Near(q, {q.x, r.y0}) || Near(q, {q.x, r.y1}));
            });
        if (rect)
            svg_.Empty("rect", {{"class", cls},
                                {"x", SvgNumber(r.x0)},
                                {"y", SvgNumber(r.y0)},
                                {"width", SvgNumber(r.width())},
                                {"height", SvgNumber(r.height())}});
        else
            svg_.Empty("polygon", {{"class", cls}, {"points", PointList(p)}});
    }
    void Circle(SheetPoint centre, double radius, Ink ink) override {
        const char* cls = ShapeClass(ink);
        if (cls == nullptr) return;
        // Only the centre is mapped onto the sheet. The radius is written as it comes, so it has
        // to be in sheet units already.
        const SheetPoint p = c_.OnSheet(centre);
        svg_.Empty("circle",
                   {{"class", cls}, {"cx", SvgNumber(p.x)}, {"cy", SvgNumber(p.y)}, {"r", SvgNumber(radius)}});
    }
    void Sign(SheetPoint at, char sign) override {
        if (fill_) return;
        // The position turns with the component but the strokes do not, so a minus stays level at
        // any angle. At (10, 20) the bar runs from x 6.5 to 13.5, and a plus adds an upright from
        // y 16.5 to 23.5. ExtentPen in the layout allows 4 units each way for this, so longer arms
        // need a change there too.
        const SheetPoint p = c_.OnSheet(at);
        std::string d = "M " + SvgNumber(p.x - 3.5) + " " + SvgNumber(p.y) + " H " + SvgNumber(p.x + 3.5);
        if (sign == '+') d += " M " + SvgNumber(p.x) + " " + SvgNumber(p.y - 3.5) + " V " + SvgNumber(p.y + 3.5);
        svg_.Empty("path", {{"class", "sign"}, {"data-sign", std::string(1, sign)}, {"d", d}});
    }
    void Writing(SheetPoint at, const std::string& text, bool bold) override {
        if (fill_) return;
        // Only the anchor point turns with the component; the text itself stays horizontal and
        // readable.
        const SheetPoint p = c_.OnSheet(at);
        svg_.Text("text",
                  {{"class", bold ? "writing strong" : "writing"}, {"x", SvgNumber(p.x)}, {"y", SvgNumber(p.y)}}, text);
    }

private:
    std::vector<SheetPoint> OnSheet(const std::vector<SheetPoint>& points) const {
        std::vector<SheetPoint> out;
        for (const SheetPoint& p : points) out.push_back(c_.OnSheet(p));
        return out;
    }
    static const char* InkClass(Ink ink) {
        switch (ink) {
            case Ink::Bold:
                return "bold";
            case Ink::Faint:
                return "faint";
            default:
                return "ink";
        }
    }
    // The class a closed shape takes in this pass; none when it has nothing to draw.
    const char* ShapeClass(Ink ink) const {
        // Body and Box appear in both passes, as a white fill below the wires and an outline above
        // them. The other inks wait for the ink pass, so a solid part such as an arrowhead is not
        // crossed by a wire.
        switch (ink) {
            case Ink::Body:
                return fill_ ? "fill" : "outline";
            case Ink::Box:
                return fill_ ? "fill" : (unsized_ ? "box unsized" : "box");
            case Ink::Solid:
                return fill_ ? nullptr : "solid";
            case Ink::Faint:
                return fill_ ? nullptr : "faint";
            default:
                return fill_ ? nullptr : "ink";
        }
    }

    SvgWriter& svg_;
    const DrawnComponent& c_;
    bool fill_;
    bool unsized_;
};

// The curve plot of a curve source in its frame: one subpath for each run of
// samples.  A single empty slot between two values does not end a run: sampling
// a formula leaves every tenth slot empty, and the curve goes on through it.
void DrawCurve(SvgWriter& svg, const std::vector<std::pair<size_t, double>>& samples, const SheetRect& frame) {
    const double x0 = frame.x0 + frame.width() * kPlotInset;
    const double y0 = frame.y0 + frame.height() * kPlotInset;
    const double w = frame.width() * (1 - 2 * kPlotInset);
    const double h = frame.height() * (1 - 2 * kPlotInset);
    // Needs at least one sample. The layout sets a plot only when CurveSamples finds some, and
    // DrawComponent calls this only for a component with a plot.
    double low = samples.front().second;
    double high = low;
    for (const auto& s : samples) {
        low = std::min(low, s.second);
        high = std::max(high, s.second);
    }
    std::string d;
    // The largest size_t marks that no sample has been written yet.
    size_t previous = std::numeric_limits<size_t>::max();
    for (const auto& [index, value] : samples) {
        // Placed by slot, not by position in the list, so missing samples leave their width free:
        // slot 0 is at the left edge and the last slot at the right.
        const double x = x0 + w * static_cast<double>(index) / (TARVERS_CURVE_SAMPLES - 1);
        // Turned over because y grows downwards: the highest value lands on the top edge.
        const double y = y0 + h * (1 - Share(value, low, high));
        if (!d.empty()) d += ' ';
        // Slots 8 and 10 are joined across the empty 9, while 8 and 11 start a new subpath. The
        // test for the marker must stay: adding 2 to it wraps round to 1, and a curve starting in
        // slot 0 or 1 would open with "L", which is no valid start of a path. A run of one sample
        // is a bare "M" and draws nothing.
        d += (previous != std::numeric_limits<size_t>::max() && index <= previous + 2) ? "L " : "M ";
        d += SvgNumber(x) + " " + SvgNumber(y);
        previous = index;
    }
    svg.Open("g", {{"class", "plot"}});
    svg.Empty("rect", {{"class", "plot-frame"},
                       {"x", SvgNumber(x0)},
                       {"y", SvgNumber(y0)},
                       {"width", SvgNumber(w)},
                       {"height", SvgNumber(h)}});
    // The plot has no axis, so the attributes keep the range of values that its height stands for.
    svg.Empty("path", {{"class", "curve"},
                       {"d", d},
                       {"data-samples", std::to_string(samples.size())},
                       {"data-low", SvgNumber(low)},
                       {"data-high", SvgNumber(high)}});
    svg.Close();
}

// Point 1 of component 3 is "3.1". Wires and pin circles both use this form, so data-from and
// data-to can be matched with data-point.
std::string PointName(size_t component, size_t point) {
    return std::to_string(component) + "." + std::to_string(point);
}

void DrawBodies(SvgWriter& svg, const CircuitDrawing& d, const TCompoRec* compos) {
    svg.Open("g", {{"class", "bodies"}});
    for (const DrawnComponent& c : d.components) {
        // Takes the record by c.index, so compos must be the array that the layout was made from.
        SvgPen pen(svg, c, true, compos[c.index].Width == 0 || compos[c.index].Height == 0);
        DrawSymbol(c.frame, pen);
    }
    svg.Close();
}

void DrawWires(SvgWriter& svg, const CircuitDrawing& d) {
    svg.Open("g", {{"class", "links"}});
    for (const DrawnWire& w : d.wires) {
        SvgWriter::Attributes a{{"class", w.to ? "link" : "link unresolved"},
                                {"data-from", PointName(w.from, w.fromPoint)}};
        // An unresolved link has no peer to name. For a resolved one the slot may lie beyond the
        // peer's drawn pins, so data-to can name a point that has no circle.
        if (w.to) a.push_back({"data-to", PointName(w.to->first, w.to->second)});
        a.push_back({"data-route", w.routed ? "routed" : "stored"});
        a.push_back({"points", PointList(w.points)});
        svg.Empty("polyline", a);
    }
    svg.Close();
}

void DrawComponent(SvgWriter& svg, const ReferenceHost& host, const DrawnComponent& c) {
    const TCompoRec& rec = host.doc().Compos[c.index];
    // May be null for a type that the manifest lacks; the tooltip then shows "?" for the module's
    // name.
    const ModuleConfig* module = host.manifest().Find(rec.TypeId);
    SvgWriter::Attributes group{{"class", "component"},
                                {"id", "c" + std::to_string(c.index)},
                                {"data-label", c.label},
                                {"data-type", Hex32(rec.TypeId)},
                                {"data-symbol", SymbolName(c.frame.symbol)}};
    if (c.angle != 0) group.push_back({"data-angle", SvgNumber(c.angle)});
    if (c.shapeOfItsKind) group.push_back({"data-shape", "of-its-kind"});
    svg.Open("g", group);
    svg.Text("title", {},
             c.label + " " + (module != nullptr ? module->name : "?") + " " + Hex32(rec.TypeId) + Texts(rec));
    // Judged by the record, not by the frame: a component that borrowed the shape of its kind has
    // a size in the frame, yet its box is still dashed.
    SvgPen pen(svg, c, false, rec.Width == 0 || rec.Height == 0);
    DrawSymbol(c.frame, pen);
    // The samples are read from the record again, since the layout keeps only the frame of the
    // plot.
    if (c.plot) DrawCurve(svg, CurveSamples(rec), *c.plot);
    for (size_t k = 0; k < c.pins.size(); ++k) {
        const DrawnPin& p = c.pins[k];
        std::string cls = p.linked ? "pin linked" : "pin";
        // Only pins that no wire reaches are visible. The style gives the others neither fill nor
        // stroke, but their circles stay in the document to carry data-point.
        if (!p.reached) cls += " open";
        svg.Empty("circle", {{"class", cls},
                             {"data-point", PointName(c.index, k)},
                             {"cx", SvgNumber(p.at.x)},
                             {"cy", SvgNumber(p.at.y)},
                             {"r", SvgNumber(kPinRadius)}});
    }
    svg.Close();
}

// The texts stand in a group of their own, outside their component's, so data-of repeats the id of
// the component they belong to.
void DrawText(SvgWriter& svg, const PlacedText& t, const char* cls, size_t of) {
    svg.Text("text",
             {{"class", cls},
              {"data-of", "c" + std::to_string(of)},
              {"x", SvgNumber(t.at.x)},
              {"y", SvgNumber(t.at.y)},
              {"text-anchor", t.anchor}},
             t.text);
}

// The view in sheet units: what is drawn with a margin, or the whole sheet and
// whatever lies beyond it.
SheetRect View(const CircuitDrawing& d, const TCircuitDoc& doc, const RenderOptions& options) {
    if (!options.sheet) {
        // An empty rectangle has its bounds inverted and Grown leaves it as it is, so a circuit
        // without components starts from a point at the origin instead. That gives a view of 48 by
        // 48 units, and ScaleOf has no zero width to divide by.
        SheetRect view = d.content.empty() ? SheetRect::Of(0, 0, 0, 0) : d.content;
        return view.Grown(kMargin);
    }
    SheetRect view = SheetRect::Of(0, 0, doc.SheetWidth, doc.SheetHeight);
    // Widens the view for parts that lie off the sheet; empty content changes nothing.
    view.Add(d.content);
    return view.Grown(kSheetMargin);
}

// Pixels a sheet unit: as asked, else about kDefaultWidth pixels across, but
// no smaller than the host's own view at Zoom 100 and at most twice that, and
// never more than kMostPixels a side.
double ScaleOf(const SheetRect& view, const RenderOptions& options) {
    // A width wins over a scale when both are given. Neither is limited here; RenderPicture checks
    // the resulting size when the format is PNG.
    if (options.width) return *options.width / view.width();
    if (options.scale) return *options.scale;
    // A circuit too large for a PNG at one pixel a unit is drawn smaller instead.
    const double most = kMostPixels / std::max(view.width(), view.height());
    // A view 400 units wide is drawn at 2 (800 pixels), one of 800 at 1.25 (1000 pixels) and one
    // of 3000 at 1. At 20000 units the last limit takes over, with 16384 / 20000 = 0.8192. It is
    // applied after the clamp because it has to be able to go below 1.
    return std::min(std::clamp(kDefaultWidth / view.width(), 1.0, 2.0), most);
}

// The SVG document and its size in pixels.
struct Picture {
    std::string svg;
    // In pixels and not rounded; RenderPicture rounds up before it compares them with the limit.
    double width = 0;
    double height = 0;
};

Picture Draw(const ReferenceHost& host, const std::string& file, const RenderOptions& options) {
    const TCircuitDoc& doc = host.doc();
    const CircuitDrawing d = LayOut(host);
    const SheetRect view = View(d, doc, options);
    const double scale = ScaleOf(view, options);

    SvgWriter svg(view.x0, view.y0, view.width(), view.height(), scale);
    const std::string title = Utf8FromWide(doc.Title, TARVERS_TITLE_UNITS);
    svg.Text("title", {}, title.empty() ? file : file + ": " + title);
    // The style travels inside the document, so the picture needs no other file to look right.
    svg.Text("style", {}, kStyle);
    // Covers the whole view, so that the grey shows wherever the sheet drawn over it does not
    // reach.
    svg.Empty("rect", {{"class", "outside"},
                       {"x", SvgNumber(view.x0)},
                       {"y", SvgNumber(view.y0)},
                       {"width", SvgNumber(view.width())},
                       {"height", SvgNumber(view.height())}});
    // Written at its full size even when the view takes in only a part of it.
    svg.Empty("rect", {{"class", "sheet"},
                       {"x", "0"},
                       {"y", "0"},
                       {"width", std::to_string(doc.SheetWidth)},
                       {"height", std::to_string(doc.SheetHeight)}});
    // The fills have to come before the wires: written later, they would hide the stretches that
    // run across a body.
    DrawBodies(svg, d, doc.Compos);
    DrawWires(svg, d);
    svg.Open("g", {{"class", "components"}});
    for (const DrawnComponent& c : d.components) DrawComponent(svg, host, c);
    svg.Close();
    // After the symbols, so that no outline or pin circle covers a dot.
    svg.Open("g", {{"class", "junctions"}});
    for (const Junction& j : d.junctions)
        svg.Empty("circle", {{"class", "junction"},
                             {"data-conductors", std::to_string(j.conductors)},
                             {"cx", SvgNumber(j.at.x)},
                             {"cy", SvgNumber(j.at.y)},
                             {"r", SvgNumber(kJunctionRadius)}});
    svg.Close();
    svg.Open("g", {{"class", "texts"}});
    // Texts come last. Their white stroke, painted under the letters, then clears a rim through
    // wires and outlines behind them.
    for (const DrawnComponent& c : d.components) {
        DrawText(svg, c.labelText, "label", c.index);
        if (c.valueText) DrawText(svg, *c.valueText, "text", c.index);
    }
    svg.Close();
    return {svg.Finish(), view.width() * scale, view.height() * scale};
}

}  // namespace

std::string RenderCircuit(const ReferenceHost& host, const std::string& file, const RenderOptions& options) {
    // No limit on the size applies here, since kMostPixels concerns PNG pictures only.
    return Draw(host, file, options).svg;
}

std::string RenderPicture(const ReferenceHost& host, const std::string& file, const RenderOptions& options,
                          PictureFormat format) {
    Picture picture = Draw(host, file, options);
    // The move is needed to avoid a copy, as a member of a local object is not moved from by
    // itself on return.
    if (format == PictureFormat::Svg) return std::move(picture.svg);
    // A part of a pixel counts as a whole one, so 16384.2 becomes 16385 and is refused.
    const double w = std::ceil(picture.width), h = std::ceil(picture.height);
    // Tested before any image is made. Written as a negation so that a size that is not a number
    // is refused as well.
    if (!(w <= kMostPixels && h <= kMostPixels))
        throw std::runtime_error("the picture would be " + SvgNumber(w) + " x " + SvgNumber(h) + " pixels, more than " +
                                 SvgNumber(kMostPixels) + " a side: choose a smaller --width or --scale");
    return PngOfSvg(picture.svg);
}

PictureFormat FormatOfName(const std::string& path) {
    // A name shorter than four characters leaves the tail empty and so gets SVG.
    std::string tail = path.size() >= 4 ? path.substr(path.size() - 4) : "";
    // The unsigned char matters: tolower is undefined for negative values, which bytes beyond
    // ASCII have where char is signed. "PLAN.PNG" ends up as ".png".
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return tail == ".png" ? PictureFormat::Png : PictureFormat::Svg;
}

}  // namespace tarvers::host
