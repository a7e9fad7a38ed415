// tarvers-make-samples OUTDIR: writes the sample circuits of samples/, one per
// format from 7 down to 3 and two of format 2, with the project's file builders.
// Every component type is one that the built-in module manifest of `tarvers`
// serves.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "builders.h"
#include "v2_every_kind.h"

namespace {

using tarvers::build::Bytes;
using tarvers::build::Circuit;
using tarvers::build::Component;
using tarvers::build::HostDate;

// Component types of the built-in manifest.
constexpr uint32_t kResistor = 0x0A100001;
constexpr uint32_t kCapacitor = 0x0A100002;
constexpr uint32_t kInductor = 0x0A100003;
constexpr uint32_t kDiode = 0x0A100004;
constexpr uint32_t kSource = 0x0A100010;  // 64 bytes of area data
constexpr uint32_t kGround = 0x0A100011;
constexpr uint32_t kScope = 0x0A100020;  // 128 bytes of area data, built by its OpenCompo
constexpr uint32_t kNote = 0x0A100030;   // owns the side blocks
constexpr uint32_t kLabel = 0x0AC1C8B3;  // format 3 moves its texts
constexpr uint32_t kCurve = 0x275395C5;  // a curve block as area data
constexpr uint32_t kTable = 0x275395C9;  // a curve block as area data
constexpr uint32_t kOpAmp = 0x0AC185F0;  // 32 bytes of area data
constexpr double kNoSample = 10000;      // a slot of a curve block without a value

// Texts are plain ASCII or, for formats 3 to 5, bytes of code page 1252.
std::u16string Wide(const std::string& s) {
    std::u16string w;
    for (unsigned char c : s) w += static_cast<char16_t>(c);
    return w;
}

// A connection point's offset in its component's box.
using Offset = std::array<int16_t, 2>;

Component Part(uint32_t type, const std::string& prefix, uint16_t number, int32_t x, int32_t y, uint16_t w, uint16_t h,
               std::vector<Offset> pins) {
    Component c;
    c.rec.TypeId = type;
    tarvers::build::SetWide(c.rec.Prefix, TARVERS_PREFIX_UNITS, Wide(prefix));
    c.prefix8 = prefix;
    c.rec.Number = number;
    c.rec.PosX = x;
    c.rec.PosY = y;
    c.rec.Width = w;
    c.rec.Height = h;
    c.rec.LinkCount = static_cast<uint16_t>(pins.size());
    c.rec.Aspect = 0;
    c.rec.TextsMode = 1;
    // The samples are files as a save writes them, so that a format description
    // that follows the stored sizes reads them too.
    c.storedAsSaved = true;
    for (size_t k = 0; k < pins.size(); ++k) {
        c.rec.Links[k].OffsetX = pins[k][0];
        c.rec.Links[k].OffsetY = pins[k][1];
    }
    return c;
}

// The connection points of each kind where its module's drawing has them: a
// source's positive point on top, a two-point part's at its ends, every point
// of a ground at its top.
Component Source(uint16_t n, int32_t x, int32_t y) {
    return Part(kSource, "V", n, x, y, 40, 60, {{20, 0}, {20, 60}});
}
Component Across(uint32_t type, const std::string& prefix, uint16_t n, int32_t x, int32_t y, uint16_t w = 60) {
    return Part(type, prefix, n, x, y, w, 20, {{0, 10}, {static_cast<int16_t>(w), 10}});
}
Component Upright(uint32_t type, const std::string& prefix, uint16_t n, int32_t x, int32_t y, uint16_t h = 60) {
    return Part(type, prefix, n, x, y, 20, h, {{10, 0}, {10, static_cast<int16_t>(h)}});
}
Component Ground(uint16_t n, int32_t x, int32_t y, size_t points = 1) {
    return Part(kGround, "GND", n, x, y, 30, 20, std::vector<Offset>(points, Offset{15, 0}));
}

// Where point k of a component sits on the sheet, turned by a quarter turn as
// its Angle says.
std::array<int16_t, 2> PinOnSheet(const Component& c, uint8_t k) {
    const TCompoRec& r = c.rec;
    // Twice the box's middle, so that the turn stays in whole numbers.
    const int32_t cx2 = 2 * r.PosX + r.Width, cy2 = 2 * r.PosY + r.Height;
    const int32_t dx2 = 2 * (r.PosX + r.Links[k].OffsetX) - cx2, dy2 = 2 * (r.PosY + r.Links[k].OffsetY) - cy2;
    int32_t x2 = dx2, y2 = dy2;
    switch (((r.Angle % 360) + 360) % 360) {
        case 0:
            break;
        case 90:
            x2 = -dy2, y2 = dx2;
            break;
        case 180:
            x2 = -dx2, y2 = -dy2;
            break;
        case 270:
            x2 = dy2, y2 = -dx2;
            break;
        default:
            throw std::runtime_error("a sample component turned by other than a quarter turn stores no route");
    }
    return {static_cast<int16_t>((cx2 + x2) / 2), static_cast<int16_t>((cy2 + y2) / 2)};
}

// Point p of `from` linked to point back of `to`.
void Connect(Component& from, uint8_t p, const Component& to, uint8_t back) {
    TCompoLink& l = from.rec.Links[p];
    l.TypeId = to.rec.TypeId;
    l.Number = to.rec.Number;
    l.PeerSlot = back;
}

// Both ways, without a route: for the formats that keep none.
void Join(Component& a, uint8_t pa, Component& b, uint8_t pb) {
    Connect(a, pa, b, pb);
    Connect(b, pb, a, pa);
}

// Linked with the route in Points: from the point along `corners` to the other
// point, every stretch horizontal or vertical.
void Link(Component& from, uint8_t p, const Component& to, uint8_t back,
          const std::vector<std::array<int16_t, 2>>& corners) {
    Connect(from, p, to, back);
    std::vector<std::array<int16_t, 2>> route{PinOnSheet(from, p)};
    route.insert(route.end(), corners.begin(), corners.end());
    route.push_back(PinOnSheet(to, back));
    for (size_t j = 0; j < route.size(); ++j) {
        if (j > 0 && route[j][0] != route[j - 1][0] && route[j][1] != route[j - 1][1])
            throw std::runtime_error("a sample route runs slantwise");
        from.rec.Points[p][j] = {route[j][0], route[j][1]};
    }
}

// A wire between point pa of a and point pb of b, known from both ends.
void Wire(Component& a, uint8_t pa, Component& b, uint8_t pb, std::vector<std::array<int16_t, 2>> corners = {}) {
    Link(a, pa, b, pb, corners);
    std::reverse(corners.begin(), corners.end());
    Link(b, pb, a, pa, corners);
}

// A wire known from one end only: a third point on the net of `to`'s point.
void Tap(Component& from, uint8_t p, const Component& to, uint8_t back,
         std::vector<std::array<int16_t, 2>> corners = {}) {
    Link(from, p, to, back, corners);
}

void Text(Component& c, size_t j, const std::string& text) {
    tarvers::build::SetWide(c.rec.Texts[j], TARVERS_TEXT_UNITS, Wide(text));
    c.texts8[j] = text;
}

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

void Area(Component& c, size_t n, uint8_t seed) {
    c.area = Pattern(n, seed);
}

// A curve block of 300 samples of `signal` (time in slots), every tenth slot from
// slot 5 on without a value as in a block sampled from a formula; its first
// `bytes` bytes.
template <typename Signal>
Bytes CurveBlock(Signal signal, int32_t mode, double limit, size_t bytes) {
    TCurveBlock block{};
    for (size_t k = 0; k < TARVERS_CURVE_SAMPLES; ++k)
        block.Samples[k] = k % 10 == 5 ? kNoSample : signal(static_cast<double>(k));
    block.Codes[TARVERS_CURVE_CODE_STEP] = 7;
    block.Codes[TARVERS_CURVE_CODE_MODE] = mode;
    block.Codes[TARVERS_CURVE_CODE_SIGN] = 1;
    block.Limit = limit;
    Bytes all = tarvers::build::BytesOf(block);
    all.resize(bytes);
    return all;
}

void SideBlock(Component& c, const std::string& data) {
    size_t k = c.sideData.size();
    c.rec.SideBlocks[k].TypeId = kNote;
    c.rec.SideBlocks[k].Size = static_cast<uint16_t>(data.size());
    c.sideData.emplace_back(data.begin(), data.end());
}

void Trailer(Circuit& c, const std::string& title, double saveDate) {
    c.trackMode = 1;
    c.distanceMode = 1;
    c.createDate = HostDate(44927);  // 2023-01-01
    c.saveDate = saveDate;
    c.title = tarvers::build::Title(Wide(title));
    c.title8 = title;
    c.sheetWidth = 3745;
    c.sheetHeight = 2650;
}

// The area block of an operational amplifier: the numbers of its texts.
Bytes AmplifierValues(std::initializer_list<double> values) {
    Bytes b(32, 0);
    size_t k = 0;
    for (double v : values) std::memcpy(b.data() + 8 * k++, &v, sizeof v);
    return b;
}

// Format 7: a non-inverting amplifier, gain 1 + R1 / R2, fed through C1, with
// a scope on its output.
Circuit Amplifier() {
    Component v = Source(1, 160, 230);
    Component r1 = Across(kResistor, "R", 1, 410, 280);  // the feedback
    Component c1 = Across(kCapacitor, "C", 1, 280, 200, 40);
    Component r2 = Across(kResistor, "R", 2, 350, 310);  // turned upright: from the inverting input to ground
    r2.rec.Angle = 90;
    Component gnd1 = Ground(1, 365, 380);
    Component scope = Part(kScope, "SC", 1, 560, 185, 120, 80, {{0, 40}, {0, 60}});
    Component u = Part(kOpAmp, "U", 1, 400, 200, 60, 50, {{0, 10}, {0, 40}, {60, 25}});
    Component gnd2 = Ground(2, 165, 330);
    Wire(v, 0, c1, 0, {{180, 210}});
    Wire(c1, 1, u, 0);
    Wire(u, 2, r1, 1, {{500, 225}, {500, 290}});
    Wire(r1, 0, r2, 0);
    Tap(u, 1, r2, 0, {{380, 240}});  // the inverting input joins the two resistors
    Wire(r2, 1, gnd1, 0);
    Wire(v, 1, gnd2, 0);
    Tap(scope, 0, u, 2);  // the scope's point 1 stays open
    Text(v, 0, "0.1 V");
    Text(v, 1, "AC 1kHz");
    Text(r1, 0, "10k");
    Text(r1, 1, "1%");
    Text(c1, 0, "100n");
    Text(r2, 0, "4k7");
    Text(u, 0, "2E5");
    Text(u, 1, "1E6");
    Text(scope, 0, "CH1");
    Area(v, 64, 0x11);
    Area(scope, 128, 0x40);  // stored, but the scope's module builds its own
    u.area = AmplifierValues({2e5, 1e6});
    SideBlock(r1, "tolerance 1%");
    SideBlock(v, "ramp 1ms");
    SideBlock(v, "limit 20mA");
    scope.rec.Selected = 1;

    Circuit c;
    c.docMode = 2;
    c.components = {v, r1, c1, r2, gnd1, scope, u, gnd2};
    Trailer(c, "Amplifier", 45000);  // 2023-03-15
    c.sheetKind = 3;
    c.trailerInt1 = 7;
    c.trailerInt2 = -1;
    return c;
}

// Format 6: an LC low-pass filter, its two ground wires meeting on the way.
Circuit Filter() {
    Component v = Source(1, 100, 200);
    Component l1 = Across(kInductor, "L", 1, 200, 170);
    Component c1 = Upright(kCapacitor, "C", 1, 330, 200, 40);
    Component gnd = Ground(1, 215, 320, 2);
    Wire(v, 0, l1, 0, {{120, 180}});
    Wire(l1, 1, c1, 0, {{340, 180}});
    Wire(c1, 1, gnd, 0, {{340, 300}, {230, 300}});
    Wire(v, 1, gnd, 1, {{120, 300}, {230, 300}});
    Text(v, 0, "1 V");
    Text(v, 1, "AC 1kHz");
    Text(l1, 0, "10m");
    Text(c1, 0, "2u2");
    Area(v, 64, 0x21);
    SideBlock(l1, "core ferrite");

    Circuit c;
    c.docMode = 1;
    c.components = {v, l1, c1, gnd};
    Trailer(c, "Low-pass filter", 44000.5);  // 2020-06-18, noon
    c.sheetKind = 4;
    return c;
}

// Format 5: a divider, its two resistors upright one above the other, and a
// scope on its middle; one text in code page 1252.
Circuit Divider() {
    Component v = Source(1, 100, 200);
    Component r1 = Upright(kResistor, "R", 1, 250, 150);
    Component r2 = Upright(kResistor, "R", 2, 250, 250);
    Component gnd = Ground(1, 175, 360, 3);
    Component scope = Part(kScope, "SC", 1, 340, 200, 120, 80, {{0, 40}, {0, 60}});
    Wire(v, 0, r1, 0, {{120, 130}, {260, 130}});
    Wire(r1, 1, r2, 0);
    Wire(r2, 1, gnd, 0, {{260, 340}, {190, 340}});
    Wire(v, 1, gnd, 1, {{120, 340}, {190, 340}});
    Tap(scope, 0, r2, 0, {{260, 240}});  // the middle of the divider
    Wire(scope, 1, gnd, 2, {{310, 260}, {310, 340}, {190, 340}});
    Text(v, 0, "12 V");
    Text(r1, 0, "22k");
    Text(r1, 1,
         "R\xE9"
         "f. haute");  // "Réf. haute"
    Text(r2, 0, "10k");
    Text(scope, 0, "out");
    Area(v, 64, 0x31);
    Area(scope, 128, 0x35);
    SideBlock(r2, "trim");

    Circuit c;
    c.docMode = 1;
    c.components = {v, r1, r2, gnd, scope};
    Trailer(c, "Divider", 41000);  // 2012-04-01
    return c;
}

// Format 4: an LC oscillator with a diode and a curve; the area data stand in
// the area section, the curve's shorter than its module's area.  Format 4
// keeps no routes: the reference host routes the wires.
Circuit Oscillator() {
    Component v = Source(1, 100, 200);
    Component l1 = Across(kInductor, "L", 1, 200, 130);
    Component c1 = Upright(kCapacitor, "C", 1, 330, 200, 40);
    Component d1 = Across(kDiode, "D", 1, 210, 300, 40);
    Component curve = Part(kCurve, "CV", 1, 450, 150, 200, 150, {});
    Join(v, 0, l1, 0);
    Join(l1, 1, c1, 0);
    Join(c1, 1, d1, 1);
    Join(d1, 0, v, 1);
    Text(v, 0, "9 V");
    Text(l1, 0, "1m");
    Text(c1, 0, "10n");
    Text(d1, 0, "TD-100");
    Text(curve, 0, "I(L1)");
    Area(v, 64, 0x41);
    // The first 250 samples of a damped oscillation; the open sets the limit.
    curve.area = CurveBlock([](double k) { return 2 * std::exp(-k / 120) * std::sin(k / 8); }, 1, 0, 2000);
    SideBlock(d1, "reverse 50V");

    Circuit c;
    c.components = {v, l1, c1, d1, curve};
    Trailer(c, "Oscillator", 38000);  // 2004-01-14
    return c;
}

// Format 3: a diode bridge drawn as a diamond, fed by V1 at its left and right
// corners, loaded by RL between its top and bottom, with a label, whose texts this
// format moves, and a table of what the load gets.  Format 3 keeps no size, no
// connection point's place and no route: the reference host gives each
// component the shape of its kind and routes the wires.  At each corner one
// point is joined by the two others, one of them known from its own end only.
Circuit Bridge() {
    Component v = Source(1, 100, 290);
    // Turned by about 45 degrees: anode at one corner, cathode at the next.
    Component d[4] = {Across(kDiode, "D", 1, 240, 250, 40), Across(kDiode, "D", 2, 360, 250, 40),
                      Across(kDiode, "D", 3, 240, 370, 40), Across(kDiode, "D", 4, 360, 370, 40)};
    d[0].rec.Angle = -40;   // left corner to the top
    d[1].rec.Angle = -140;  // right corner to the top
    d[2].rec.Angle = -140;  // bottom to the left corner
    d[3].rec.Angle = -40;   // bottom to the right corner
    // The load stands upright inside the diamond, between its top and bottom
    // corners, so that no wire crosses another.
    Component load = Across(kResistor, "RL", 1, 290, 310);
    load.rec.Angle = 90;
    Component label = Part(kLabel, "LBL", 1, 100, 180, 100, 20, {});
    Component table = Part(kTable, "TB", 1, 560, 250, 200, 150, {});
    Join(d[2], 1, d[0], 0);
    Connect(v, 0, d[0], 0);
    Join(d[0], 1, d[1], 1);
    Connect(load, 0, d[1], 1);
    Join(d[3], 1, d[1], 0);
    Connect(v, 1, d[1], 0);
    Join(d[2], 0, d[3], 0);
    Connect(load, 1, d[3], 0);
    Text(v, 0, "AC 24 V");
    for (int i = 0; i < 4; ++i) Text(d[i], 0, "TD-400");
    Text(load, 0, "1k");
    Text(label, 0, "Bridge");
    Text(label, 1, "rev. B");
    Text(label, 2, "in");
    Text(label, 3, "out");
    Text(label, 4, "24 V AC");
    Text(label, 5, "34 V DC");
    Area(v, 64, 0x51);
    // A full-wave rectified sine, as the bridge gives it.
    table.area = CurveBlock([](double k) { return 34 * std::fabs(std::sin(k / 30)); }, 1, 1e20, sizeof(TCurveBlock));
    SideBlock(d[0], "matched pair");

    Circuit c;
    c.components = {v, d[0], d[1], d[2], d[3], label, table, load};
    Trailer(c, "Bridge rectifier", 36000);  // 1998-07-24
    return c;
}

// ---- format 2 --------------------------------------------------------------------

using tarvers::build::BatteryV2;
using tarvers::build::ResistorV2;
using tarvers::build::V2Circuit;
using tarvers::build::V2Component;
using tarvers::build::V2Part;
using tarvers::build::WireV2;
namespace v2 = tarvers::v2;

// A source, a resistor and a ground: what a newcomer reads first.
V2Circuit FirstSteps() {
    V2Component v = BatteryV2(1, 96, 200, 5);
    V2Component r = ResistorV2(1, 304, 104, 1000);
    V2Component gnd = V2Part(10, v2::kNoPartFile, 1, 304, 400);
    WireV2(v, 0, r, 0);
    WireV2(r, 1, gnd, 0);
    // The source's second pin goes to the ground too; the ground's one pin names
    // the resistor, so this wire is known from the source's side only.
    v.entry.PinCount = 2;
    v.entry.Pins[1] = {10, 1, 0, 0, 0};

    V2Circuit c;
    c.components = {v, r, gnd};
    c.createDate = HostDate(34700);  // 1995-01-01
    c.saveDate = 34800.75;           // 1995-04-11, 18:00
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    struct Sample {
        const char* name;
        int version;
        Circuit circuit;
    };
    try {
        const Sample samples[] = {
            {"amplifier-v7.cir", 7, Amplifier()},   {"filter-v6.cir", 6, Filter()}, {"divider-v5.cir", 5, Divider()},
            {"oscillator-v4.cir", 4, Oscillator()}, {"bridge-v3.cir", 3, Bridge()},
        };
        for (const Sample& s : samples) {
            const std::string path = dir + "/" + s.name;
            tarvers::build::WriteFile(path, tarvers::build::Build(s.version, s.circuit));
            std::printf("%s\n", path.c_str());
        }
        const std::pair<const char*, V2Circuit> samples2[] = {{"first-steps-v2.cir", FirstSteps()},
                                                              {"every-kind-v2.cir", tarvers::build::EveryKindV2()}};
        for (const auto& [name, circuit] : samples2) {
            const std::string path = dir + "/" + name;
            tarvers::build::WriteFile(path, tarvers::build::BuildV2(circuit));
            std::printf("%s\n", path.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
