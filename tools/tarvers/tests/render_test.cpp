// The picture of a circuit: the geometry of boxes, connection points and
// routes, the links between their two ends, the plot of a curve source, texts
// that stay valid XML whatever they hold, the picture of a known sample as the
// tool writes it, and every picture accepted by a real SVG renderer.
#include "render.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "builders.h"
#include "manifest.h"
#include "reference_host.h"
#include "scratch.h"
#include "tool_runner.h"

namespace tarvers::host {
namespace {

namespace fs = std::filesystem;
using test::RunTool;
using test::ToolRun;

constexpr uint32_t kResistor = 0x0A100001;
constexpr uint32_t kCapacitor = 0x0A100002;
constexpr uint32_t kCurve = 0x275395C5;
constexpr uint32_t kTable = 0x275395C9;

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

    pugi::xml_document Parse() {
        svg = RenderCircuit(host, "doc.cir");
        pugi::xml_document xml;
        const pugi::xml_parse_result ok = xml.load_string(svg.c_str());
        EXPECT_TRUE(ok) << ok.description() << "\n" << svg;
        return xml;
    }

    ReferenceHost host{DefaultManifest()};
    std::string svg;
};

std::vector<std::pair<double, double>> Points(const char* text) {
    std::vector<std::pair<double, double>> points;
    std::string s = text;
    size_t i = 0;
    while (i < s.size()) {
        size_t next = s.find(' ', i);
        if (next == std::string::npos) next = s.size();
        const std::string pair = s.substr(i, next - i);
        const size_t comma = pair.find(',');
        points.emplace_back(std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1)));
        i = next + 1;
    }
    return points;
}

pugi::xml_node Find(const pugi::xml_document& xml, const std::string& query) {
    return xml.select_node(query.c_str()).node();
}

TEST_F(Picture, ConnectionPointsTurnWithTheirComponentAboutItsBox) {
    TCompoRec& r = Add(kResistor, u"R", 1, 100, 200, 40, 20);
    Point(r, 0, 0, 10);
    Point(r, 1, 40, 10);
    struct Case {
        int16_t angle;
        double x0, y0, x1, y1;
    };
    // The box's centre is (120, 210); a positive angle turns clockwise on the sheet.
    const Case cases[] = {{0, 100, 210, 140, 210},
                          {90, 120, 190, 120, 230},
                          {180, 140, 210, 100, 210},
                          {-90, 120, 230, 120, 190},
                          {450, 120, 190, 120, 230}};
    for (const Case& c : cases) {
        At(0).Angle = c.angle;
        const SheetPoint p0 = LinkPoint(At(0), 0);
        const SheetPoint p1 = LinkPoint(At(0), 1);
        EXPECT_NEAR(p0.x, c.x0, 1e-9) << c.angle;
        EXPECT_NEAR(p0.y, c.y0, 1e-9) << c.angle;
        EXPECT_NEAR(p1.x, c.x1, 1e-9) << c.angle;
        EXPECT_NEAR(p1.y, c.y1, 1e-9) << c.angle;
    }
    // A component without a size is drawn as a box of a fixed side, and turns about it.
    TCompoRec& unsized = Add(kResistor, u"R", 2, 0, 0, 0, 0);
    Point(unsized, 0, 0, 0);
    unsized.Angle = 180;
    const SheetPoint p = LinkPoint(unsized, 0);
    EXPECT_NEAR(p.x, kUnsizedSide, 1e-9);
    EXPECT_NEAR(p.y, kUnsizedSide, 1e-9);
}

TEST_F(Picture, BoxesLabelsTextsAndLinksAlongTheirRoutes) {
    // Each Add may move the array: the records are reached afresh after it.
    Add(kResistor, u"R", 1, 100, 100, 60, 20);
    Add(kCapacitor, u"C", 4, 300, 200, 20, 40);
    Add(kResistor, u"R", 2, 500, 100, 60, 20);
    Point(At(0), 0, 0, 10);
    Point(At(0), 1, 60, 10);
    Point(At(1), 0, 10, 0);
    Point(At(1), 1, 10, 40);
    Point(At(2), 0, 0, 10);
    At(2).Angle = 90;
    build::SetWide(At(0).Texts[0], TARVERS_TEXT_UNITS, u"10k");
    build::SetWide(At(1).Texts[2], TARVERS_TEXT_UNITS, u"100n");  // the first text that is not empty
    // R1.1 - C1.0 both ways, the route stored on R1's end only.
    Link(At(0), 1, At(1), 0);
    Link(At(1), 0, At(0), 1);
    At(0).Points[1][0] = {160, 110};
    At(0).Points[1][1] = {310, 110};
    At(0).Points[1][2] = {310, 200};
    // C1.1 - R2.0 both ways, the route stored on R2's end only: drawn from C1 along it backwards.
    Link(At(1), 1, At(2), 0);
    Link(At(2), 0, At(1), 1);
    At(2).Points[0][0] = {530, 90};
    At(2).Points[0][1] = {310, 90};
    // R1.0 reaches a component that the document does not hold.
    At(0).Links[0].TypeId = kResistor;
    At(0).Links[0].Number = 9;

    const pugi::xml_document xml = Parse();
    EXPECT_EQ(xml.select_nodes("//g[@class='component']").size(), 3u);
    const pugi::xml_node box = Find(xml, "//g[@id='c1']/rect[@class='box']");
    EXPECT_STREQ(box.attribute("x").value(), "300");
    EXPECT_STREQ(box.attribute("y").value(), "200");
    EXPECT_STREQ(box.attribute("width").value(), "20");
    EXPECT_STREQ(box.attribute("height").value(), "40");
    EXPECT_STREQ(Find(xml, "//g[@id='c1']").attribute("data-label").value(), "C4");
    EXPECT_FALSE(Find(xml, "//g[@id='c1']").attribute("transform"));
    EXPECT_STREQ(Find(xml, "//g[@id='c2']").attribute("transform").value(), "rotate(90 530 110)");
    EXPECT_STREQ(Find(xml, "//text[@class='label'][1]").text().get(), "R1");
    EXPECT_TRUE(Find(xml, "//text[@class='text' and text()='10k']"));
    EXPECT_TRUE(Find(xml, "//text[@class='text' and text()='100n']"));

    // Each link once, between its two connection points, along the stored route.
    ASSERT_EQ(xml.select_nodes("//polyline[@class='link']").size(), 2u) << svg;
    const pugi::xml_node first = Find(xml, "//polyline[@data-from='0.1']");
    EXPECT_STREQ(first.attribute("data-to").value(), "1.0");
    EXPECT_EQ(Points(first.attribute("points").value()),
              (std::vector<std::pair<double, double>>{{160, 110}, {310, 110}, {310, 200}}));
    const pugi::xml_node second = Find(xml, "//polyline[@data-from='1.1']");
    EXPECT_STREQ(second.attribute("data-to").value(), "2.0");
    // R2's point 0 at (500, 110) turned by 90 degrees about (530, 110) is (530, 80).
    EXPECT_EQ(Points(second.attribute("points").value()),
              (std::vector<std::pair<double, double>>{{310, 240}, {310, 90}, {530, 90}, {530, 80}}));
    const pugi::xml_node open = Find(xml, "//polyline[@class='link unresolved']");
    EXPECT_STREQ(open.attribute("data-from").value(), "0.0");
    EXPECT_EQ(Points(open.attribute("points").value()).front(), (std::pair<double, double>{100, 110}));

    // Every connection point, filled where it is linked.
    EXPECT_EQ(xml.select_nodes("//circle[@class='pin linked']").size(), 5u);
    EXPECT_STREQ(Find(xml, "//circle[@data-point='2.0']").attribute("cx").value(), "530");
    EXPECT_STREQ(Find(xml, "//circle[@data-point='2.0']").attribute("cy").value(), "80");
}

TEST_F(Picture, TheViewTakesInTheSheetAndWhatLiesBeyondIt) {
    host.doc().SheetWidth = 1000;
    host.doc().SheetHeight = 500;
    Add(kResistor, u"R", 1, -300, 700, 60, 20);
    const pugi::xml_document xml = Parse();
    const pugi::xml_node sheet = Find(xml, "//rect[@class='sheet']");
    EXPECT_STREQ(sheet.attribute("width").value(), "1000");
    EXPECT_STREQ(sheet.attribute("height").value(), "500");
    double x, y, w, h;
    ASSERT_EQ(std::sscanf(xml.child("svg").attribute("viewBox").value(), "%lf %lf %lf %lf", &x, &y, &w, &h), 4);
    EXPECT_LT(x, -300);
    EXPECT_LE(y, 0);
    EXPECT_GE(x + w, 1000);
    EXPECT_GT(y + h, 720);
}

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

TEST(RenderCommand, TheAmplifierSampleAsTheToolDrawsIt) {
    const ToolRun run = RunTool({"render", test::SamplesPath() + "/amplifier-v7.cir", "-o", "-"});
    ASSERT_EQ(run.status, 0) << run.all();
    // The SVG alone on standard output, the summary on standard error.
    EXPECT_NE(run.err.find("-> standard output (SVG, "), std::string::npos) << run.err;
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_string(run.out.c_str())) << run.out;
    EXPECT_EQ(xml.select_nodes("//g[@class='component']").size(), 6u);
    const pugi::xml_node sheet = xml.select_node("//rect[@class='sheet']").node();
    EXPECT_STREQ(sheet.attribute("width").value(), "3745");
    EXPECT_STREQ(sheet.attribute("height").value(), "2650");
    const pugi::xml_node v1 = xml.select_node("//g[@data-label='V1']/rect").node();
    EXPECT_STREQ(v1.attribute("x").value(), "100");
    EXPECT_STREQ(v1.attribute("y").value(), "400");
    EXPECT_STREQ(v1.attribute("width").value(), "40");
    EXPECT_STREQ(v1.attribute("height").value(), "60");
    // R2 is turned by 90 degrees about the middle of its 60 x 20 box at (700, 300).
    EXPECT_STREQ(xml.select_node("//g[@data-label='R2']").node().attribute("transform").value(), "rotate(90 730 310)");
    // V1.0 to R1.0 along the stored route, which starts and ends at the two points.
    EXPECT_STREQ(xml.select_node("//polyline[@data-from='0.0']").node().attribute("points").value(),
                 "100,430 300,430 300,310");
    EXPECT_STREQ(xml.select_node("//polyline[@data-from='0.0']").node().attribute("data-to").value(), "1.0");
    // Six wires, no link left unresolved, SC1's point 1 open.
    EXPECT_EQ(xml.select_nodes("//polyline[@class='link']").size(), 6u);
    EXPECT_EQ(xml.select_nodes("//polyline[@class='link unresolved']").size(), 0u);
    EXPECT_STREQ(xml.select_node("//circle[@data-point='5.1']").node().attribute("class").value(), "pin");
    EXPECT_TRUE(xml.select_node("//text[@class='text' and text()='CH1']"));
    EXPECT_STREQ(xml.child("svg").child("title").text().get(),
                 (test::SamplesPath() + "/amplifier-v7.cir: Amplifier").c_str());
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

TEST(RenderCommand, ARealRendererTakesEveryPicture) {
    const std::string rsvg = TARVERS_RSVG_CONVERT;
    ASSERT_TRUE(!rsvg.empty() && fs::exists(rsvg))
        << "rsvg-convert is missing: scripts/setup.sh installs it (Debian package librsvg2-bin)";
    tarvers::test::TempDir dir;
    std::vector<std::string> circuits = Samples();
    const std::string hostile = dir.File("hostile.cir");
    build::WriteFile(hostile, HostileCircuit());
    circuits.push_back(hostile);
    for (const std::string& circuit : circuits) {
        SCOPED_TRACE(circuit);
        const std::string svgPath = dir.File(fs::path(circuit).filename().string() + ".svg");
        const std::string pngPath = svgPath + ".png";
        const ToolRun run = RunTool({"render", circuit, "-o", svgPath});
        ASSERT_EQ(run.status, 0) << run.all();
        pugi::xml_document xml;
        ASSERT_TRUE(xml.load_file(svgPath.c_str()));
        EXPECT_GT(xml.select_nodes("//g[@class='component']").size(), 0u);
        const ToolRun png = RunTool({"-w", "800", "-o", pngPath, svgPath}, test::WithProgram(rsvg));
        ASSERT_EQ(png.status, 0) << png.all();
        const std::string bytes = test::ReadText(pngPath);
        ASSERT_GT(bytes.size(), 100u);
        EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    }
    // The hostile texts came through as the parser reads them.
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_file(dir.File("hostile.cir.svg").c_str()));
    EXPECT_STREQ(xml.select_node("//g[@id='c0']").node().attribute("data-label").value(), "<R\\u007F&1");
    EXPECT_STREQ(xml.select_node("//text[@class='text']").node().text().get(), "]]></svg>");
    EXPECT_TRUE(xml.select_node("//g[@id='c2']//path[@class='curve']"));
}

}  // namespace
}  // namespace tarvers::host
