// The picture of a circuit: the symbol of each kind with its leads ending at the
// connection points, turned with its component; the shape of its kind for a
// record without a size; stored routes, orthogonal routes made for the links
// without one, junctions; the view and its size; the plot of a curve source;
// texts that stay valid XML whatever they hold; and the pictures that the tool
// writes, SVG and PNG.
#include "render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "builders.h"
#include "manifest.h"
#include "reference_host.h"
#include "render_layout.h"
#include "scratch.h"
#include "tool_runner.h"

namespace tarvers::host {
namespace {

namespace fs = std::filesystem;
using test::RunTool;
using test::ToolRun;

constexpr uint32_t kResistor = 0x0A100001;
constexpr uint32_t kCapacitor = 0x0A100002;
constexpr uint32_t kDiode = 0x0A100004;
constexpr uint32_t kGround = 0x0A100011;
constexpr uint32_t kPassive = 0x0AC1A5C4;
constexpr uint32_t kBipolar = 0x0AC1D241;
constexpr uint32_t kCurve = 0x275395C5;
constexpr uint32_t kTable = 0x275395C9;
constexpr uint32_t kSupply = 0x2E808424;

using Points = std::vector<SheetPoint>;

// "x,y x,y ..." of a polyline or polygon.
Points PointsOf(const char* text) {
    Points points;
    std::istringstream in(text);
    for (std::string pair; in >> pair;) {
        const size_t comma = pair.find(',');
        points.push_back({std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1))});
    }
    return points;
}

bool Orthogonal(const Points& p) {
    for (size_t k = 1; k < p.size(); ++k)
        if (std::fabs(p[k].x - p[k - 1].x) > 0.01 && std::fabs(p[k].y - p[k - 1].y) > 0.01) return false;
    return true;
}

// Whether a point lies on an orthogonal path.
bool OnPath(const Points& path, SheetPoint p) {
    for (size_t k = 1; k < path.size(); ++k) {
        SheetRect s;
        s.Add(path[k - 1]);
        s.Add(path[k]);
        if (s.Grown(0.01).HasInside(p)) return true;
    }
    return false;
}

// Whether a horizontal or vertical segment passes through the inside of a rectangle.
bool Crosses(SheetPoint a, SheetPoint b, const SheetRect& r) {
    SheetRect s;
    s.Add(a);
    s.Add(b);
    return s.x0 < r.x1 && s.x1 > r.x0 && s.y0 < r.y1 && s.y1 > r.y0;
}

// A document of the reference host filled in place, as an open would leave it.
class Picture : public ::testing::Test {
protected:
    TCompoRec& Add(uint32_t typeId, const char16_t* prefix, uint16_t number, int32_t x, int32_t y, uint16_t w,
                   uint16_t h) {
        auto* main = static_cast<TarversWindow*>(host.hostWindow());
        EXPECT_EQ(main->send(main, HM_RESERVE, 2, 0), 1);
        TCircuitDoc& doc = host.doc();
        TCompoRec& rec = doc.Compos[doc.Count];
        rec.TypeId = typeId;
        build::SetWide(rec.Prefix, TARVERS_PREFIX_UNITS, prefix);
        rec.Number = number;
        rec.PosX = x;
        rec.PosY = y;
        rec.Width = w;
        rec.Height = h;
        doc.LastIndex = doc.Count++;
        return rec;
    }
    // A two-point component of the given kind with its points at its ends, across or upright.
    TCompoRec& TwoPoint(uint32_t typeId, const char16_t* prefix, uint16_t number, int32_t x, int32_t y, bool upright) {
        TCompoRec& r = Add(typeId, prefix, number, x, y, upright ? 20 : 60, upright ? 60 : 20);
        Point(r, 0, upright ? 10 : 0, upright ? 0 : 10);
        Point(r, 1, upright ? 10 : 60, upright ? 60 : 10);
        return r;
    }
    TCompoRec& At(size_t i) { return host.doc().Compos[i]; }
    static void Point(TCompoRec& rec, size_t k, int16_t dx, int16_t dy) {
        rec.Links[k].OffsetX = dx;
        rec.Links[k].OffsetY = dy;
        if (rec.LinkCount <= k) rec.LinkCount = static_cast<uint16_t>(k + 1);
    }
    static void Link(TCompoRec& rec, size_t k, const TCompoRec& peer, uint8_t peerSlot) {
        rec.Links[k].TypeId = peer.TypeId;
        rec.Links[k].Number = peer.Number;
        rec.Links[k].PeerSlot = peerSlot;
    }
    // Both ways, without a route.
    void Join(size_t a, uint8_t pa, size_t b, uint8_t pb) {
        Link(At(a), pa, At(b), pb);
        Link(At(b), pb, At(a), pa);
    }

    pugi::xml_document Parse(const RenderOptions& options = {}) {
        svg = RenderCircuit(host, "doc.cir", options);
        pugi::xml_document xml;
        const pugi::xml_parse_result ok = xml.load_string(svg.c_str());
        EXPECT_TRUE(ok) << ok.description() << "\n" << svg;
        return xml;
    }
    pugi::xml_node Find(const pugi::xml_document& xml, const std::string& query) {
        return xml.select_node(query.c_str()).node();
    }
    SheetPoint PinOf(const pugi::xml_document& xml, const std::string& point) {
        const pugi::xml_node pin = Find(xml, "//circle[@data-point='" + point + "']");
        EXPECT_TRUE(pin) << point << "\n" << svg;
        return {pin.attribute("cx").as_double(), pin.attribute("cy").as_double()};
    }
    // Every point that the strokes of a component's symbol reach.
    Points StrokesOf(const pugi::xml_document& xml, size_t i) {
        Points all;
        for (const pugi::xpath_node& n :
             xml.select_nodes(("//g[@id='c" + std::to_string(i) + "']/*[@points]").c_str())) {
            const Points p = PointsOf(n.node().attribute("points").value());
            all.insert(all.end(), p.begin(), p.end());
        }
        return all;
    }

    ReferenceHost host{DefaultManifest()};
    std::string svg;
};

// ---- symbols -------------------------------------------------------------------

TEST_F(Picture, EachKindDrawsItsSymbolAndAnUnknownTypeABox) {
    struct Case {
        uint32_t typeId;
        uint16_t subType;
        const char* symbol;
    };
    const Case cases[] = {{kResistor, 0, "resistor"},
                          {kCapacitor, 0, "capacitor"},
                          {0x0A100003, 0, "inductor"},
                          {kDiode, 0, "diode"},
                          {0x0A100010, 0, "voltage-source"},
                          {kGround, 0, "ground"},
                          {0x0A100020, 0, "scope"},
                          {0x0A100030, 0, "note"},
                          {0x0AC1C8B3, 0, "label"},
                          {kPassive, 3, "resistor"},
                          {0x0AC18C30, 1, "polarised-capacitor"},
                          {0x0AC1912F, 2, "diode"},
                          {kBipolar, 1, "bipolar"},
                          {0x0AC1D0A3, 1, "jfet"},
                          {0x0AC1B5F3, 3, "mosfet"},
                          {0x0AC185F0, 0, "opamp"},
                          {kSupply, 8, "voltage-source"},
                          {kSupply, 1, "controlled-source"},
                          {kSupply, 11, "switch"},
                          {kSupply, 0, "ground"},
                          {kTable, 0, "signal-source"},
                          {0x0BADBEEF, 0, "box"}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A record without a size takes the shape of its kind.
        TCompoRec& r = Add(cases[i].typeId, u"X", static_cast<uint16_t>(i + 1), 200 * static_cast<int32_t>(i), 0, 0, 0);
        r.SubType = cases[i].subType;
        r.LinkCount = 2;
    }
    const pugi::xml_document xml = Parse();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].symbol);
        const pugi::xml_node g = Find(xml, "//g[@id='c" + std::to_string(i) + "']");
        EXPECT_STREQ(g.attribute("data-symbol").value(), cases[i].symbol);
        // The unknown type keeps the old box, dashed for a record without a size.
        EXPECT_EQ(static_cast<bool>(g.child("rect").attribute("class").value() == std::string("box unsized")),
                  std::string(cases[i].symbol) == "box");
    }
}

TEST_F(Picture, LeadsEndAtTheConnectionPointsHoweverTheComponentIsTurned) {
    // The box's middle is (130, 110): a positive angle turns clockwise on the sheet.
    struct Case {
        int16_t angle;
        SheetPoint p0, p1;
    };
    const Case cases[] = {{0, {100, 110}, {160, 110}},   {90, {130, 80}, {130, 140}},
                          {180, {160, 110}, {100, 110}}, {-90, {130, 140}, {130, 80}},
                          {450, {130, 80}, {130, 140}},  {45, {130 - 21.21, 110 - 21.21}, {130 + 21.21, 110 + 21.21}}};
    const uint32_t kinds[] = {kResistor, kCapacitor, 0x0A100003, kDiode, 0x0A100010, kSupply, 0x0AC18C30};
    for (const Case& c : cases) {
        for (uint32_t kind : kinds) {
            host.doc().Count = 0;
            TCompoRec& r = TwoPoint(kind, u"X", 1, 100, 100, false);
            r.SubType = kind == kSupply ? 11 : 0;
            r.Angle = c.angle;
            const pugi::xml_document xml = Parse();
            SCOPED_TRACE(std::to_string(c.angle) + " " + Find(xml, "//g[@id='c0']").attribute("data-symbol").value());
            const SheetPoint p0 = PinOf(xml, "0.0"), p1 = PinOf(xml, "0.1");
            EXPECT_NEAR(p0.x, c.p0.x, 0.01);
            EXPECT_NEAR(p0.y, c.p0.y, 0.01);
            EXPECT_NEAR(p1.x, c.p1.x, 0.01);
            EXPECT_NEAR(p1.y, c.p1.y, 0.01);
            // A stroke of the symbol reaches each point, and none goes beyond the two.
            const Points strokes = StrokesOf(xml, 0);
            for (const SheetPoint& p : {p0, p1})
                EXPECT_TRUE(std::any_of(strokes.begin(), strokes.end(), [&](SheetPoint q) { return Near(p, q); }))
                    << svg;
            for (const SheetPoint& q : strokes) EXPECT_LE(std::hypot(q.x - 130, q.y - 110), 31) << svg;
        }
    }
}

TEST_F(Picture, PolarityShowsWhichWayAComponentPoints) {
    // A diode's triangle points at its cathode, point 1, turned or not; a
    // polarised capacitor marks point 0 with +; a PNP's arrow points at its base.
    for (int16_t angle : {int16_t{0}, int16_t{180}}) {
        host.doc().Count = 0;
        TCompoRec& d = TwoPoint(kDiode, u"D", 1, 100, 100, false);
        d.Angle = angle;
        TCompoRec& ce = TwoPoint(0x0AC18C30, u"CE", 1, 300, 100, true);
        ce.Angle = angle;
        const pugi::xml_document xml = Parse();
        const Points triangle =
            PointsOf(Find(xml, "//g[@id='c0']/polygon[@class='solid']").attribute("points").value());
        ASSERT_EQ(triangle.size(), 3u) << svg;
        const SheetPoint cathode = PinOf(xml, "0.1"), anode = PinOf(xml, "0.0");
        EXPECT_LT(std::fabs(triangle[2].x - cathode.x), std::fabs(triangle[2].x - anode.x)) << angle;
        const pugi::xml_node plus = Find(xml, "//g[@id='c1']/path[@data-sign='+']");
        ASSERT_TRUE(plus) << svg;
        double x = 0, y = 0;
        ASSERT_EQ(std::sscanf(plus.attribute("d").value(), "M %lf %lf", &x, &y), 2);
        EXPECT_LT(std::fabs(y - PinOf(xml, "1.0").y), std::fabs(y - PinOf(xml, "1.1").y)) << angle;
    }
    // Positions 0 and 2 of DBTrans.xml: 2N2222A (POL 1) and 2N3906 (POL -1).
    host.doc().Count = 0;
    for (uint16_t sub : {uint16_t{0}, uint16_t{2}}) {
        TCompoRec& q = Add(kBipolar, u"Q", static_cast<uint16_t>(sub + 1), 100 + 200 * sub, 100, 40, 40);
        q.SubType = sub;
        Point(q, 0, 0, 20);
        Point(q, 1, 40, 0);
        Point(q, 2, 40, 40);
    }
    const pugi::xml_document xml = Parse();
    EXPECT_TRUE(Find(xml, "//text[@class='text' and @data-of='c0' and text()='2N2222A']")) << svg;
    EXPECT_TRUE(Find(xml, "//text[@class='text' and @data-of='c1' and text()='2N3906']")) << svg;
    for (size_t i : {0u, 1u}) {
        const Points arrow = PointsOf(
            Find(xml, "//g[@id='c" + std::to_string(i) + "']/polygon[@class='solid']").attribute("points").value());
        ASSERT_EQ(arrow.size(), 3u) << svg;
        const SheetPoint base = PinOf(xml, std::to_string(i) + ".0");
        const double tip = std::hypot(arrow[0].x - base.x, arrow[0].y - base.y);
        const double back = std::hypot(arrow[1].x - base.x, arrow[1].y - base.y);
        EXPECT_EQ(tip < back, i == 1) << "the arrow of Q" << i + 1 << " points " << (tip < back ? "in" : "out");
    }
}

TEST_F(Picture, ARecordWithoutASizeTakesTheShapeOfItsKind) {
    // Format 3 keeps neither the size nor the places of the connection points.
    TCompoRec& d = Add(kDiode, u"D", 1, 100, 100, 0, 0);
    d.LinkCount = 2;
    TCompoRec& r = Add(kPassive, u"R", 1, 300, 100, 0, 0);  // the manifest's MakeCompo shape
    r.LinkCount = 2;
    TCompoRec& g = Add(kGround, u"GND", 1, 500, 100, 0, 0);  // every point at the top
    g.LinkCount = 3;
    TCompoRec& x = Add(0x0BADBEEF, u"X", 1, 700, 100, 0, 0);  // no shape known
    x.LinkCount = 1;
    const CircuitDrawing d0 = LayOut(host);
    struct Case {
        size_t component;
        double width, height;
        Points pins;
    };
    const Case cases[] = {{0, 40, 20, {{100, 110}, {140, 110}}},
                          {1, 60, 20, {{300, 110}, {360, 110}}},
                          {2, 30, 20, {{515, 100}, {515, 100}, {515, 100}}},
                          {3, kUnsizedSide, kUnsizedSide, {{700, 100}}}};
    for (const Case& c : cases) {
        const DrawnComponent& drawn = d0.components[c.component];
        SCOPED_TRACE(drawn.label);
        EXPECT_EQ(drawn.frame.width, c.width);
        EXPECT_EQ(drawn.frame.height, c.height);
        EXPECT_EQ(drawn.shapeOfItsKind, c.component != 3);
        ASSERT_EQ(drawn.pins.size(), c.pins.size());
        for (size_t k = 0; k < c.pins.size(); ++k) EXPECT_TRUE(Near(drawn.pins[k].at, c.pins[k]));
    }
}

// ---- wires ---------------------------------------------------------------------

TEST_F(Picture, StoredRoutesAreDrawnAsTheFileKeepsThem) {
    // Each Add may move the array: the records are reached afresh after it.
    TwoPoint(kResistor, u"R", 1, 100, 100, false);
    TwoPoint(kCapacitor, u"C", 4, 300, 200, true);
    TwoPoint(kResistor, u"R", 2, 500, 100, false);
    At(2).Angle = 90;
    // R1.1 - C4.0 both ways, the route stored on R1's end only.
    Join(0, 1, 1, 0);
    At(0).Points[1][0] = {160, 110};
    At(0).Points[1][1] = {310, 110};
    At(0).Points[1][2] = {310, 200};
    // C4.1 - R2.0 both ways, the route stored on R2's end only: drawn from C4 along it backwards.
    Join(1, 1, 2, 0);
    At(2).Points[0][0] = {530, 80};
    At(2).Points[0][1] = {530, 290};
    At(2).Points[0][2] = {310, 290};
    // R1.0 reaches a component that the document does not hold.
    At(0).Links[0].TypeId = kResistor;
    At(0).Links[0].Number = 9;

    const pugi::xml_document xml = Parse();
    ASSERT_EQ(xml.select_nodes("//polyline[@class='link']").size(), 2u) << svg;
    const pugi::xml_node first = Find(xml, "//polyline[@data-from='0.1']");
    EXPECT_STREQ(first.attribute("data-to").value(), "1.0");
    EXPECT_STREQ(first.attribute("data-route").value(), "stored");
    EXPECT_STREQ(first.attribute("points").value(), "160,110 310,110 310,200");
    // R2's point 0 at (500, 110) turned by 90 degrees about (530, 110) is (530, 80).
    const pugi::xml_node second = Find(xml, "//polyline[@data-from='1.1']");
    EXPECT_STREQ(second.attribute("data-to").value(), "2.0");
    EXPECT_STREQ(second.attribute("points").value(), "310,260 310,290 530,290 530,80");
    const pugi::xml_node open = Find(xml, "//polyline[@class='link unresolved']");
    EXPECT_STREQ(open.attribute("data-from").value(), "0.0");
    EXPECT_TRUE(Near(PointsOf(open.attribute("points").value()).front(), {100, 110}));
    // Every connection point is there, the linked ones filled by no marker, R2's
    // point 1, which nothing reaches, marked open.
    EXPECT_EQ(xml.select_nodes("//circle[contains(@class, 'pin')]").size(), 6u);
    EXPECT_EQ(xml.select_nodes("//circle[@class='pin linked']").size(), 5u);
    EXPECT_STREQ(Find(xml, "//circle[@data-point='2.1']").attribute("class").value(), "pin open");
}

TEST_F(Picture, LinksWithoutARouteGoAroundWhatLiesBetween) {
    // Five upright parts on one line: wires from the tops of R1 to R3 and of R4
    // to R5, over C1, which they must not cross, nor run along each other.
    TwoPoint(kResistor, u"R", 1, 100, 100, true);
    TwoPoint(kCapacitor, u"C", 1, 200, 100, true);
    TwoPoint(kResistor, u"R", 3, 300, 100, true);
    TwoPoint(kResistor, u"R", 4, 140, 100, true);
    TwoPoint(kResistor, u"R", 5, 340, 100, true);
    Join(0, 0, 2, 0);
    Join(3, 0, 4, 0);
    const CircuitDrawing d = LayOut(host);
    std::vector<const DrawnWire*> wires;
    for (const DrawnWire& w : d.wires) wires.push_back(&w);
    ASSERT_EQ(wires.size(), 2u);
    for (const DrawnWire* w : wires) {
        EXPECT_TRUE(w->routed);
        EXPECT_TRUE(Orthogonal(w->points));
        EXPECT_TRUE(Near(w->points.front(), d.components[w->from].pins[w->fromPoint].at));
        EXPECT_TRUE(Near(w->points.back(), d.components[w->to->first].pins[w->to->second].at));
        // It leaves and reaches each point straight out of its component.
        EXPECT_NEAR(w->points[1].x, w->points[0].x, 0.01);
        for (size_t k = 1; k < w->points.size(); ++k) {
            for (const DrawnComponent& c : d.components) {
                if (c.index == w->from || c.index == w->to->first) continue;
                EXPECT_FALSE(Crosses(w->points[k - 1], w->points[k], c.body)) << c.label;
            }
        }
    }
    // No stretch of one runs on a stretch of the other.
    for (size_t j = 1; j < wires[0]->points.size(); ++j) {
        for (size_t k = 1; k < wires[1]->points.size(); ++k) {
            const SheetPoint a = wires[0]->points[j - 1], b = wires[0]->points[j];
            const SheetPoint c = wires[1]->points[k - 1], e = wires[1]->points[k];
            const bool sameRow = std::fabs(a.y - b.y) < 0.01 && std::fabs(c.y - e.y) < 0.01 && std::fabs(a.y - c.y) < 5;
            const bool sameColumn =
                std::fabs(a.x - b.x) < 0.01 && std::fabs(c.x - e.x) < 0.01 && std::fabs(a.x - c.x) < 5;
            if (sameRow) {
                EXPECT_FALSE(std::max(a.x, b.x) > std::min(c.x, e.x) && std::max(c.x, e.x) > std::min(a.x, b.x));
            }
            if (sameColumn) {
                EXPECT_FALSE(std::max(a.y, b.y) > std::min(c.y, e.y) && std::max(c.y, e.y) > std::min(a.y, b.y));
            }
        }
    }
}

TEST_F(Picture, AJunctionWhereThreeConductorsMeet) {
    // V1.1 to G1.0 known from V1's side only, R1.1 - G1.0 both ways: three
    // conductors at G1.0 (two wires and the lead), none at the other points.
    TwoPoint(0x0A100010, u"V", 1, 100, 100, true);
    TwoPoint(kResistor, u"R", 1, 200, 60, false);
    TCompoRec& g = Add(kGround, u"GND", 1, 300, 300, 30, 20);
    Point(g, 0, 15, 0);
    Join(0, 0, 1, 0);
    Join(1, 1, 2, 0);
    Link(At(0), 1, At(2), 0);
    const pugi::xml_document xml = Parse();
    ASSERT_EQ(xml.select_nodes("//polyline[@class='link']").size(), 3u) << svg;
    const pugi::xpath_node_set dots = xml.select_nodes("//circle[@class='junction']");
    ASSERT_EQ(dots.size(), 1u) << svg;
    // Where the two wires to the ground part, on the way to it or at its point.
    const pugi::xml_node dot = dots.first().node();
    const SheetPoint at{dot.attribute("cx").as_double(), dot.attribute("cy").as_double()};
    EXPECT_NEAR(at.x, 315, 0.01);
    EXPECT_LE(at.y, 300);
    for (const char* from : {"0.1", "1.1"})
        EXPECT_TRUE(OnPath(
            PointsOf(Find(xml, std::string("//polyline[@data-from='") + from + "']").attribute("points").value()), at))
            << from << "\n"
            << svg;
}

// Two parallel stretches that face each other over some length: how far apart
// they lie, or nothing when they do not face each other.
std::optional<double> Facing(SheetPoint a, SheetPoint b, SheetPoint c, SheetPoint d) {
    const bool ab = std::fabs(a.y - b.y) < 0.01, cd = std::fabs(c.y - d.y) < 0.01;
    if (ab != cd) return std::nullopt;
    auto span = [&](SheetPoint p, SheetPoint q) {
        const double u = ab ? p.x : p.y, v = ab ? q.x : q.y;
        return std::pair<double, double>{std::min(u, v), std::max(u, v)};
    };
    const auto [lo1, hi1] = span(a, b);
    const auto [lo2, hi2] = span(c, d);
    if (std::min(hi1, hi2) - std::max(lo1, lo2) < 0.01) return std::nullopt;
    return ab ? std::fabs(a.y - c.y) : std::fabs(a.x - c.x);
}

TEST_F(Picture, AWireToAPointThatAnotherReachesJoinsIt) {
    // Two wires to the ground's one point: from the top of an upright resistor
    // beside it, which leaves upwards and comes round, and from the bottom of a
    // source to its left.  The second joins the first on its way, as a T,
    // rather than running beside it to the point.  Each case its own circuit,
    // far below the one before.
    struct Case {
        const char* what;
        int32_t resistorX, resistorY;
    };
    const Case cases[] = {{"the resistor right of the ground", 334, 140},
                          {"the resistor above the ground", 300, 140},
                          {"the resistor left of the ground", 200, 140}};
    for (size_t n = 0; n < std::size(cases); ++n) {
        const int32_t dy = static_cast<int32_t>(1000 * n);
        const size_t i = 3 * n;
        TwoPoint(0x0A100010, u"V", static_cast<uint16_t>(n + 1), 96, 96 + dy, true);
        TwoPoint(kResistor, u"R", static_cast<uint16_t>(n + 1), cases[n].resistorX, cases[n].resistorY + dy, true);
        TCompoRec& g = Add(kGround, u"GND", static_cast<uint16_t>(n + 1), 304, 304 + dy, 30, 20);
        Point(g, 0, 15, 0);
        Join(i + 1, 0, i + 2, 0);
        Link(At(i), 1, At(i + 2), 0);
    }
    const pugi::xml_document xml = Parse();
    EXPECT_EQ(xml.select_nodes("//circle[@class='junction']").size(), std::size(cases)) << svg;
    for (size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(cases[n].what);
        auto wire = [&](size_t from, size_t point) {
            const std::string query =
                "//polyline[@data-from='" + std::to_string(3 * n + from) + "." + std::to_string(point) + "']";
            return PointsOf(Find(xml, query).attribute("points").value());
        };
        const Points first = wire(1, 0), second = wire(0, 1);
        for (size_t j = 1; j < first.size(); ++j) {
            for (size_t k = 1; k < second.size(); ++k) {
                if (const auto apart = Facing(first[j - 1], first[j], second[k - 1], second[k])) {
                    EXPECT_TRUE(*apart < 0.01 || *apart >= 20) << "stretches " << *apart << " apart\n" << svg;
                }
            }
        }
    }
}

TEST_F(Picture, WiresLieOverTheBodiesFillAndUnderTheirStrokes) {
    TwoPoint(kResistor, u"R", 1, 100, 100, false);
    const pugi::xml_document xml = Parse();
    std::vector<std::string> groups;
    for (pugi::xml_node n : xml.child("svg").children("g")) groups.push_back(n.attribute("class").value());
    EXPECT_EQ(groups, (std::vector<std::string>{"bodies", "links", "components", "junctions", "texts"}));
    EXPECT_TRUE(Find(xml, "//g[@class='bodies']//*[@class='fill']"));
    EXPECT_FALSE(Find(xml, "//g[@class='components']//*[@class='fill']"));
}

// ---- the view ------------------------------------------------------------------

TEST_F(Picture, TheViewTakesInTheCircuitOrTheWholeSheet) {
    host.doc().SheetWidth = 3000;
    host.doc().SheetHeight = 2000;
    TwoPoint(kResistor, u"R", 1, 1000, 800, false);
    TwoPoint(kResistor, u"R", 2, 1400, 900, false);
    auto view = [](const pugi::xml_document& xml) {
        double x, y, w, h;
        EXPECT_EQ(std::sscanf(xml.child("svg").attribute("viewBox").value(), "%lf %lf %lf %lf", &x, &y, &w, &h), 4);
        return SheetRect{x, y, x + w, y + h};
    };
    const pugi::xml_document fit = Parse();
    const SheetRect v = view(fit);
    EXPECT_GT(v.x0, 900);
    EXPECT_LT(v.x0, 1000);
    EXPECT_LT(v.x1, 1520);
    EXPECT_GT(v.x1, 1460);
    EXPECT_GT(v.y0, 700);
    EXPECT_LT(v.y1, 1000);
    // About 1000 pixels wide by default, at most twice the sheet's units.
    EXPECT_NEAR(fit.child("svg").attribute("width").as_double(), std::min(1000.0, 2 * v.width()), 0.01);

    RenderOptions whole;
    whole.sheet = true;
    const pugi::xml_document sheet = Parse(whole);
    const SheetRect s = view(sheet);
    EXPECT_LT(s.x0, 0);
    EXPECT_LT(s.y0, 0);
    EXPECT_GT(s.x1, 3000);
    EXPECT_GT(s.y1, 2000);
    // A circuit of the sheet's size stays at one pixel a unit.
    EXPECT_NEAR(sheet.child("svg").attribute("width").as_double(), s.width(), 0.01);

    RenderOptions wide;
    wide.width = 640;
    EXPECT_NEAR(Parse(wide).child("svg").attribute("width").as_double(), 640, 0.01);
    RenderOptions scaled;
    scaled.scale = 2.5;
    const pugi::xml_document twice = Parse(scaled);
    EXPECT_NEAR(twice.child("svg").attribute("height").as_double(), 2.5 * view(twice).height(), 0.01);

    // A circuit wider than a PNG may be is drawn smaller by default, to fit it.
    TwoPoint(kResistor, u"R", 3, 30000, 900, false);
    EXPECT_NEAR(Parse().child("svg").attribute("width").as_double(), kMostPixels, 0.01);
}

// ---- curves --------------------------------------------------------------------

TCurveBlock CurveOf(const std::vector<double>& samples) {
    TCurveBlock block{};
    for (size_t i = 0; i < TARVERS_CURVE_SAMPLES; ++i) block.Samples[i] = i < samples.size() ? samples[i] : 10000;
    return block;
}

TEST_F(Picture, ACurveSourceShowsItsSamplesWithoutTheEmptySlots) {
    std::vector<double> samples(TARVERS_CURVE_SAMPLES, 10000);
    for (size_t i = 0; i < 100; ++i) samples[i] = std::sin(static_cast<double>(i) / 10);
    for (size_t i = 150; i < 300; ++i) samples[i] = static_cast<double>(i) / 100;  // 1.5 .. 2.99
    TCurveBlock block = CurveOf(samples);
    TCompoRec& curve = Add(kCurve, u"CV", 1, 100, 100, 300, 100);
    curve.AreaData = &block;
    curve.AreaSize = sizeof block;
    // The other curve type, with area data shorter than a curve block: no plot.
    std::vector<uint8_t> shortArea(100, 0);
    TCompoRec& table = Add(kTable, u"TB", 1, 500, 100, 100, 100);
    table.AreaData = shortArea.data();
    table.AreaSize = static_cast<uint16_t>(shortArea.size());

    const pugi::xml_document xml = Parse();
    const pugi::xml_node path = Find(xml, "//g[@id='c0']//path[@class='curve']");
    ASSERT_TRUE(path) << svg;
    EXPECT_FALSE(Find(xml, "//g[@id='c1']//path[@class='curve']"));
    EXPECT_STREQ(path.attribute("data-samples").value(), "250");
    EXPECT_STREQ(path.attribute("data-high").value(), "2.99");
    // Two runs of samples: a new subpath after the gap.
    const std::string d = path.attribute("d").value();
    EXPECT_EQ(std::count(d.begin(), d.end(), 'M'), 2);
    EXPECT_EQ(std::count(d.begin(), d.end(), 'L'), 248);
    // Inside the plot's frame, the highest sample at its top, the lowest at its bottom.
    const pugi::xml_node frame = Find(xml, "//g[@id='c0']//rect[@class='plot-frame']");
    const double fx = frame.attribute("x").as_double(), fy = frame.attribute("y").as_double();
    const double fw = frame.attribute("width").as_double(), fh = frame.attribute("height").as_double();
    EXPECT_DOUBLE_EQ(fx, 130);
    EXPECT_DOUBLE_EQ(fh, 80);
    double top = 1e9, bottom = -1e9;
    std::istringstream in(d);
    for (std::string op; in >> op;) {
        double x, y;
        in >> x >> y;
        EXPECT_GE(x, fx - 0.01);
        EXPECT_LE(x, fx + fw + 0.01);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    EXPECT_NEAR(top, fy, 0.01);
    EXPECT_NEAR(bottom, fy + fh, 0.01);
}

// A formula's samples leave every tenth slot empty: the plot runs on through a
// single empty slot, and only a longer gap breaks it.
TEST_F(Picture, OnlyAGapOfTwoOrMoreEmptySlotsBreaksTheCurve) {
    constexpr double kEmpty = 10000;
    struct Case {
        const char* what;
        std::vector<size_t> empty;  // slots of 0 .. 29 without a value
        long subpaths;
    };
    const Case cases[] = {
        {"no gap", {}, 1},
        {"every tenth slot, as a sampled formula leaves it", {5, 15, 25}, 1},
        {"two empty slots together", {10, 11}, 2},
        {"a single slot after a longer gap", {3, 4, 5, 20}, 2},
        {"a single valued slot between gaps", {10, 11, 13, 14}, 3},
    };
    std::vector<TCurveBlock> blocks;
    blocks.reserve(std::size(cases));
    for (const Case& c : cases) {
        std::vector<double> samples(30);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(static_cast<double>(i));
        for (size_t i : c.empty) samples[i] = kEmpty;
        blocks.push_back(CurveOf(samples));
        TCompoRec& curve = Add(kCurve, u"CV", static_cast<uint16_t>(blocks.size()), 0,
                               static_cast<int32_t>(200 * blocks.size()), 300, 100);
        curve.AreaData = &blocks.back();
        curve.AreaSize = sizeof(TCurveBlock);
    }
    const pugi::xml_document xml = Parse();
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        const std::string d =
            Find(xml, "//g[@id='c" + std::to_string(k) + "']//path[@class='curve']").attribute("d").value();
        EXPECT_EQ(std::count(d.begin(), d.end(), 'M'), c.subpaths) << c.what << ": " << d;
        EXPECT_EQ(std::count(d.begin(), d.end(), 'M') + std::count(d.begin(), d.end(), 'L'),
                  static_cast<long>(30 - c.empty.size()))
            << c.what;
    }
}

TEST_F(Picture, ASmallCurveSourceHasItsPlotBesideIt) {
    // The 16 x 16 source that a version-2 curve becomes.
    TCurveBlock block = CurveOf({0, 1, 2, 1, 0});
    TCompoRec& curve = Add(kTable, u"Ins", 1, 100, 100, 16, 16);
    Point(curve, 0, 8, 0);
    Point(curve, 1, 8, 15);
    curve.AreaData = &block;
    curve.AreaSize = sizeof block;
    const pugi::xml_document xml = Parse();
    EXPECT_STREQ(Find(xml, "//g[@id='c0']").attribute("data-symbol").value(), "signal-source");
    const pugi::xml_node frame = Find(xml, "//g[@id='c0']//rect[@class='plot-frame']");
    ASSERT_TRUE(frame) << svg;
    EXPECT_GT(frame.attribute("x").as_double(), 116);
    EXPECT_GE(frame.attribute("width").as_double(), 64);
}

TEST_F(Picture, SamplesOfAnySizeStayOnThePlot) {
    std::vector<double> samples = {-1.7e308, 1.7e308, std::nan(""), 1.0 / 0.0, 0, 5e-324};
    TCurveBlock block = CurveOf(samples);
    TCompoRec& curve = Add(kCurve, u"CV", 1, 0, 0, 100, 100);
    curve.AreaData = &block;
    curve.AreaSize = sizeof block;
    const pugi::xml_document xml = Parse();
    const pugi::xml_node path = Find(xml, "//path[@class='curve']");
    ASSERT_TRUE(path) << svg;
    // The two that are not finite are left out like empty slots.
    EXPECT_STREQ(path.attribute("data-samples").value(), "4");
    const std::string d = path.attribute("d").value();
    EXPECT_EQ(d.find("nan"), std::string::npos) << d;
    EXPECT_EQ(d.find("inf"), std::string::npos) << d;
    // At indexes 0, 1, 4 and 5 of 300 across the plot, from its bottom to its top and to the middle.
    EXPECT_EQ(d, "M 10 90 L 10.27 10 M 11.07 50 L 11.34 50") << d;
}

// What the XML parser gives back for a text that went into the picture.
TEST_F(Picture, HostileTextsStayWellFormedAndVisible) {
    TCompoRec& r = Add(kResistor, u"<&\"'>", 1, 0, 0, 10, 10);
    const char16_t text[] = {u']', u']', u'>', 0x01, u'\t', 0xD800, u'x', 0xDC00, 0xFFFE, u'"', 0};
    std::memcpy(r.Texts[0], text, sizeof text);
    const char16_t title[] = {u'T', 0x1B, u'[', u'2', u'J', 0xDBFF, 0};
    std::memcpy(host.doc().Title, title, sizeof title);
    const pugi::xml_document xml = Parse();
    EXPECT_STREQ(Find(xml, "//text[@class='label']").text().get(), "<&\"'>1");
    EXPECT_STREQ(Find(xml, "//g[@id='c0']").attribute("data-label").value(), "<&\"'>1");
    EXPECT_STREQ(Find(xml, "//text[@class='text']").text().get(),
                 "]]>\\u0001\\u0009\xef\xbf\xbdx\xef\xbf\xbd\xef\xbf\xbd\"");
    EXPECT_STREQ(xml.child("svg").child("title").text().get(), "doc.cir: T\\u001B[2J\xef\xbf\xbd");
}

// ---- the pictures that the tool writes -----------------------------------------

std::vector<std::string> Samples() {
    std::vector<std::string> samples;
    for (const auto& e : fs::directory_iterator(test::SamplesPath()))
        if (e.path().extension() == ".cir") samples.push_back(e.path().string());
    std::sort(samples.begin(), samples.end());
    return samples;
}

// The width and height in a PNG's header.
std::pair<uint32_t, uint32_t> PngSize(const std::string& png) {
    auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(png[at])) << 24 |
               static_cast<uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8 |
               static_cast<uint32_t>(static_cast<unsigned char>(png[at + 3]));
    };
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    return png.size() < 24 ? std::make_pair(0u, 0u) : std::make_pair(be32(16), be32(20));
}

TEST(RenderCommand, TheAmplifierSampleAsTheToolDrawsIt) {
    const ToolRun run = RunTool({"render", test::SamplesPath() + "/amplifier-v7.cir", "-o", "-"});
    ASSERT_EQ(run.status, 0) << run.all();
    // The SVG alone on standard output, the summary on standard error.
    EXPECT_NE(run.err.find("-> standard output (SVG, "), std::string::npos) << run.err;
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_string(run.out.c_str())) << run.out;
    EXPECT_EQ(xml.select_nodes("//g[@class='component']").size(), 8u);
    const pugi::xml_node sheet = xml.select_node("//rect[@class='sheet']").node();
    EXPECT_STREQ(sheet.attribute("width").value(), "3745");
    EXPECT_STREQ(sheet.attribute("height").value(), "2650");
    auto symbol = [&](const char* label) {
        return std::string(xml.select_node((std::string("//g[@data-label='") + label + "']").c_str())
                               .node()
                               .attribute("data-symbol")
                               .value());
    };
    EXPECT_EQ(symbol("V1"), "voltage-source");
    EXPECT_EQ(symbol("C1"), "capacitor");
    EXPECT_EQ(symbol("U1"), "opamp");
    EXPECT_EQ(symbol("SC1"), "scope");
    EXPECT_EQ(symbol("GND2"), "ground");
    EXPECT_STREQ(xml.select_node("//g[@data-label='R2']").node().attribute("data-angle").value(), "90");
    // V1.0 to C1.0 along the stored route, which starts and ends at the two points.
    const pugi::xml_node first = xml.select_node("//polyline[@data-from='0.0']").node();
    EXPECT_STREQ(first.attribute("points").value(), "180,230 180,210 280,210");
    EXPECT_STREQ(first.attribute("data-to").value(), "2.0");
    EXPECT_STREQ(first.attribute("data-route").value(), "stored");
    // Eight wires, none unresolved; a dot where U1's inverting input joins R1 and
    // R2, and where the scope taps the output; SC1's point 1 open.
    EXPECT_EQ(xml.select_nodes("//polyline[@class='link']").size(), 8u);
    EXPECT_EQ(xml.select_nodes("//polyline[@class='link unresolved']").size(), 0u);
    EXPECT_TRUE(xml.select_node("//circle[@class='junction' and @cx='380' and @cy='290']")) << run.out;
    EXPECT_TRUE(xml.select_node("//circle[@class='junction' and @cx='500' and @cy='225']")) << run.out;
    EXPECT_EQ(xml.select_nodes("//circle[@class='junction']").size(), 2u);
    EXPECT_STREQ(xml.select_node("//circle[@data-point='5.1']").node().attribute("class").value(), "pin open");
    // The value of the amplifier: the name of its module's own value list.
    EXPECT_TRUE(xml.select_node("//text[@class='text' and text()='ideal']"));
    EXPECT_TRUE(xml.select_node("//text[@class='text' and text()='CH1']"));
    EXPECT_STREQ(xml.child("svg").child("title").text().get(),
                 (test::SamplesPath() + "/amplifier-v7.cir: Amplifier").c_str());
}

// Whether two orthogonal segments cross inside both, or run along each other.
bool Cross(SheetPoint a, SheetPoint b, SheetPoint c, SheetPoint d) {
    SheetRect s, t;
    s.Add(a);
    s.Add(b);
    t.Add(c);
    t.Add(d);
    const bool sh = s.height() < 0.01, th = t.height() < 0.01;
    if (sh == th) return false;
    const SheetRect& h = sh ? s : t;
    const SheetRect& v = sh ? t : s;
    return v.x0 > h.x0 + 0.01 && v.x0 < h.x1 - 0.01 && h.y0 > v.y0 + 0.01 && h.y0 < v.y1 - 0.01;
}
bool Along(SheetPoint a, SheetPoint b, SheetPoint c, SheetPoint d) {
    SheetRect s, t;
    s.Add(a);
    s.Add(b);
    t.Add(c);
    t.Add(d);
    if (s.height() < 0.01 && t.height() < 0.01 && std::fabs(s.y0 - t.y0) < 0.01)
        return std::min(s.x1, t.x1) - std::max(s.x0, t.x0) > 0.01;
    if (s.width() < 0.01 && t.width() < 0.01 && std::fabs(s.x0 - t.x0) < 0.01)
        return std::min(s.y1, t.y1) - std::max(s.y0, t.y0) > 0.01;
    return false;
}

TEST(RenderCommand, TheSamplesDrawSeparateOrthogonalWires) {
    // Every wire horizontal and vertical; no two cross; two that share a
    // stretch end at the same point, so that they belong to one net.
    for (const char* name :
         {"amplifier-v7", "filter-v6", "divider-v5", "oscillator-v4", "bridge-v3", "first-steps-v2"}) {
        SCOPED_TRACE(name);
        const ToolRun run = RunTool({"render", test::SamplesPath() + "/" + name + ".cir", "-o", "-"});
        ASSERT_EQ(run.status, 0) << run.all();
        pugi::xml_document xml;
        ASSERT_TRUE(xml.load_string(run.out.c_str()));
        std::vector<Points> wires;
        for (const pugi::xpath_node& n : xml.select_nodes("//polyline[@class='link']"))
            wires.push_back(PointsOf(n.node().attribute("points").value()));
        ASSERT_FALSE(wires.empty());
        for (size_t i = 0; i < wires.size(); ++i) {
            EXPECT_TRUE(Orthogonal(wires[i])) << i;
            for (size_t j = i + 1; j < wires.size(); ++j) {
                const Points& p = wires[i];
                const Points& q = wires[j];
                const bool shareAnEnd = Near(p.front(), q.front()) || Near(p.front(), q.back()) ||
                                        Near(p.back(), q.front()) || Near(p.back(), q.back());
                for (size_t k = 1; k < p.size(); ++k) {
                    for (size_t m = 1; m < q.size(); ++m) {
                        EXPECT_FALSE(Cross(p[k - 1], p[k], q[m - 1], q[m])) << "wires " << i << " and " << j;
                        EXPECT_TRUE(shareAnEnd || !Along(p[k - 1], p[k], q[m - 1], q[m]))
                            << "wires " << i << " and " << j;
                    }
                }
            }
        }
    }
}

TEST(RenderCommand, AMergeCanBeDrawnAndSaved) {
    // The filter merged into the amplifier at (500, 300): as show does it.
    const std::string base = test::SamplesPath() + "/amplifier-v7.cir";
    const std::string part = test::SamplesPath() + "/filter-v6.cir";
    const std::vector<std::string> merge{"--merge-into", base, "--at", "500,300"};
    std::vector<std::string> args{"render", part, "-o", "-"};
    args.insert(args.end(), merge.begin(), merge.end());
    const ToolRun drawn = RunTool(args);
    ASSERT_EQ(drawn.status, 0) << drawn.all();
    EXPECT_NE(drawn.err.find("filter-v6.cir merged into "), std::string::npos) << drawn.err;
    EXPECT_NE(drawn.err.find("amplifier-v7.cir at (500, 300) (format 6, 12 components) -> standard output"),
              std::string::npos)
        << drawn.err;
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_string(drawn.out.c_str()));
    EXPECT_EQ(xml.select_nodes("//g[@class='component']").size(), 12u);
    EXPECT_EQ(xml.select_nodes("//polyline[@class='link unresolved']").size(), 0u);
    EXPECT_STREQ(xml.select_node("//g[@id='c8']").node().attribute("data-label").value(), "V2");
    // The merge moves the components it adds but not their stored routes: the
    // routes move with them, every wire as orthogonal as it was stored.
    for (const pugi::xpath_node& n : xml.select_nodes("//polyline[@class='link']")) {
        const std::string from = n.node().attribute("data-from").value();
        EXPECT_TRUE(Orthogonal(PointsOf(n.node().attribute("points").value()))) << from;
        EXPECT_STREQ(n.node().attribute("data-route").value(), "stored") << from;
    }

    tarvers::test::TempDir dir;
    const std::string both = dir.File("both.cir");
    args = {"convert", part, both};
    args.insert(args.end(), merge.begin(), merge.end());
    const ToolRun saved = RunTool(args);
    ASSERT_EQ(saved.status, 0) << saved.all();
    EXPECT_NE(saved.out.find("at (500, 300) (format 6, 12 components) -> " + both + " (format 7, "), std::string::npos)
        << saved.out;
    const ToolRun shown = RunTool({"show", both});
    ASSERT_EQ(shown.status, 0) << shown.all();
    EXPECT_NE(shown.out.find("Count         12 (LastIndex 11)"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("[8] V2  source.dll 0x0A100010  sub 0  at (500, 330)"), std::string::npos) << shown.out;

    // Each option needs the other, for both commands.
    for (const char* command : {"render", "convert"}) {
        const ToolRun refused = RunTool({command, part, dir.File("x.out"), "--at", "500,300"});
        EXPECT_EQ(refused.status, 2) << refused.all();
        EXPECT_NE(refused.err.find("--at needs --merge-into"), std::string::npos) << refused.err;
    }
}

// A circuit whose every text is as hostile to XML as a file can make it.
build::Bytes HostileCircuit() {
    build::Circuit c;
    c.title = {u'<', u'!', u'-', u'-', 0x01, u']', u']', u'>', 0xD800, u'&', u'"', 0};
    c.sheetWidth = 800;
    c.sheetHeight = 600;
    for (uint16_t i = 0; i < 3; ++i) {
        build::Component comp;
        TCompoRec& r = comp.rec;
        r.TypeId = i == 2 ? kCurve : kResistor;
        const char16_t prefix[] = {u'<', u'R', 0x7F, u'&', 0};
        std::memcpy(r.Prefix, prefix, sizeof prefix);
        r.Number = static_cast<uint16_t>(i + 1);
        r.PosX = 100 + 150 * i;
        r.PosY = 100;
        r.Width = 80;
        r.Height = 40;
        r.Angle = static_cast<int16_t>(i * 45);
        const char16_t texts[][16] = {{u']', u']', u'>', u'<', u'/', u's', u'v', u'g', u'>', 0},
                                      {0xDFFF, 0xD800, u'\'', u'"', 0x0B, 0x0C, 0xFFFF, 0},
                                      {u'&', u'#', u'0', u';', u'&', u'l', u't', 0x9F, 0}};
        std::memcpy(r.Texts[0], texts[i], sizeof texts[i]);
        if (i == 2) {
            TCurveBlock block = CurveOf({1, 2, 3, 1e300, -1e300, 0});
            comp.area = build::BytesOf(block);
            comp.area.resize(3000, 0);
        }
        c.components.push_back(comp);
    }
    return build::BuildV7(c);
}

TEST(RenderCommand, EveryPictureAsSvgAndAsPng) {
    tarvers::test::TempDir dir;
    std::vector<std::string> circuits = Samples();
    const std::string hostile = dir.File("hostile.cir");
    build::WriteFile(hostile, HostileCircuit());
    circuits.push_back(hostile);
    for (const std::string& circuit : circuits) {
        SCOPED_TRACE(circuit);
        const std::string name = fs::path(circuit).filename().string();
        const std::string svgPath = dir.File(name + ".svg");
        const ToolRun run = RunTool({"render", circuit, "-o", svgPath});
        ASSERT_EQ(run.status, 0) << run.all();
        pugi::xml_document xml;
        ASSERT_TRUE(xml.load_file(svgPath.c_str()));
        EXPECT_GT(xml.select_nodes("//g[@class='component']").size(), 0u);
        // The PNG of the same picture, at the size the SVG gives.
        const std::string pngPath = dir.File(name + ".PNG");
        const ToolRun png = RunTool({"render", circuit, "-o", pngPath});
        ASSERT_EQ(png.status, 0) << png.all();
        EXPECT_NE(png.out.find("(PNG, "), std::string::npos) << png.out;
        const auto [w, h] = PngSize(test::ReadText(pngPath));
        EXPECT_EQ(w, static_cast<uint32_t>(std::ceil(xml.child("svg").attribute("width").as_double())));
        EXPECT_EQ(h, static_cast<uint32_t>(std::ceil(xml.child("svg").attribute("height").as_double())));
    }
    // The hostile texts came through as the parser reads them.
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_file(dir.File("hostile.cir.svg").c_str()));
    EXPECT_STREQ(xml.select_node("//g[@id='c0']").node().attribute("data-label").value(), "<R\\u007F&1");
    EXPECT_STREQ(xml.select_node("//text[@class='text']").node().text().get(), "]]></svg>");
    EXPECT_TRUE(xml.select_node("//g[@id='c2']//path[@class='curve']"));
}

TEST(RenderCommand, SizeAndFormatFromTheCommandLine) {
    const std::string sample = test::SamplesPath() + "/filter-v6.cir";
    const ToolRun wide = RunTool({"render", sample, "--width", "1000", "--format", "png", "-o", "-"});
    ASSERT_EQ(wide.status, 0) << wide.err;
    EXPECT_NE(wide.err.find("-> standard output (PNG, "), std::string::npos) << wide.err;
    EXPECT_EQ(PngSize(wide.out).first, 1000u);
    const ToolRun sheet = RunTool({"render", sample, "--sheet", "--scale", "0.25", "--format", "png", "-o", "-"});
    ASSERT_EQ(sheet.status, 0) << sheet.err;
    // The sheet, 3745 wide, and the margin around it.
    EXPECT_EQ(PngSize(sheet.out).first, static_cast<uint32_t>(std::ceil((3745 + 80) * 0.25)));

    struct Refused {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const Refused refused[] = {
        {{"--width", "800", "--scale", "2"}, 2, "--width and --scale cannot be given together"},
        {{"--width", "0"}, 2, "--width"},
        {{"--format", "gif"}, 2, "--format"},
        {{"--sheet", "--scale", "60", "--format", "png"}, 1, "pixels, more than 16384 a side"},
    };
    for (const Refused& r : refused) {
        std::vector<std::string> args{"render", sample, "-o", "-"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, r.status) << run.all();
        EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

}  // namespace
}  // namespace tarvers::host
