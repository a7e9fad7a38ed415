// tarvers-make-samples OUTDIR: writes the sample circuits of samples/, one per
// format from 7 down to 3, with the project's file builders.  Every component
// type is one that the built-in module manifest of `tarvers` serves.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "builders.h"

namespace {

using tarvers::build::Bytes;
using tarvers::build::Circuit;
using tarvers::build::Component;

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
constexpr uint32_t kCurve = 0x275395C5;  // 3000 bytes of area data
constexpr uint32_t kTable = 0x275395C9;  // 3000 bytes of area data

// Texts are plain ASCII or, for formats 3 to 5, bytes of code page 1252.
std::u16string Wide(const std::string& s) {
    std::u16string w;
    for (unsigned char c : s) w += static_cast<char16_t>(c);
    return w;
}

Component Part(uint32_t type, const std::string& prefix, uint16_t number, int32_t x, int32_t y, uint16_t w, uint16_t h,
               uint16_t points) {
    Component c;
    c.rec.TypeId = type;
    tarvers::build::SetWide(c.rec.Prefix, TARVERS_PREFIX_UNITS, Wide(prefix));
    c.prefix8 = prefix;
    c.rec.Number = number;
    c.rec.PosX = x;
    c.rec.PosY = y;
    c.rec.Width = w;
    c.rec.Height = h;
    c.rec.LinkCount = points;
    c.rec.Aspect = 0;
    c.rec.TextsMode = 1;
    // The samples are files as a save writes them, so that a format description
    // that follows the stored sizes reads them too.
    c.storedAsSaved = true;
    // Connection points sit on the left and right edge, then below.
    for (uint16_t k = 0; k < points; ++k) {
        c.rec.Links[k].OffsetX = static_cast<int16_t>(k == 0 ? 0 : (k == 1 ? w : w / 2));
        c.rec.Links[k].OffsetY = static_cast<int16_t>(k < 2 ? h / 2 : h);
    }
    return c;
}

void Text(Component& c, size_t j, const std::string& text) {
    tarvers::build::SetWide(c.rec.Texts[j], TARVERS_TEXT_UNITS, Wide(text));
    c.texts8[j] = text;
}

// A wire between point pa of a and point pb of b, both ways, with its route in
// Points (two corners).
void Wire(Component& a, uint8_t pa, Component& b, uint8_t pb) {
    auto connect = [](Component& from, uint8_t p, const Component& to, uint8_t back) {
        TCompoLink& l = from.rec.Links[p];
        l.TypeId = to.rec.TypeId;
        l.Number = to.rec.Number;
        l.PeerSlot = back;
        const int32_t x0 = from.rec.PosX + l.OffsetX;
        const int32_t y0 = from.rec.PosY + l.OffsetY;
        const int32_t x1 = to.rec.PosX + to.rec.Links[back].OffsetX;
        const int32_t y1 = to.rec.PosY + to.rec.Links[back].OffsetY;
        from.rec.Points[p][0] = {static_cast<int16_t>(x0), static_cast<int16_t>(y0)};
        from.rec.Points[p][1] = {static_cast<int16_t>(x1), static_cast<int16_t>(y0)};
        from.rec.Points[p][2] = {static_cast<int16_t>(x1), static_cast<int16_t>(y1)};
    };
    connect(a, pa, b, pb);
    connect(b, pb, a, pa);
}

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

void Area(Component& c, size_t n, uint8_t seed) {
    c.area = Pattern(n, seed);
}

void SideBlock(Component& c, const std::string& data) {
    size_t k = c.sideData.size();
    c.rec.SideBlocks[k].TypeId = kNote;
    c.rec.SideBlocks[k].Size = static_cast<uint16_t>(data.size());
    c.sideData.emplace_back(data.begin(), data.end());
}

std::array<uint8_t, 8> HostDate(double day) {
    std::array<uint8_t, 8> b{};
    std::memcpy(b.data(), &day, sizeof day);
    return b;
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

// Format 7: a source, a resistor-capacitor chain to ground and a scope.
Circuit Amplifier() {
    Component v = Part(kSource, "V", 1, 100, 400, 40, 60, 2);
    Component r1 = Part(kResistor, "R", 1, 300, 300, 60, 20, 2);
    Component c1 = Part(kCapacitor, "C", 1, 500, 300, 20, 40, 2);
    Component r2 = Part(kResistor, "R", 2, 700, 300, 60, 20, 2);
    Component gnd = Part(kGround, "GND", 1, 400, 700, 30, 20, 3);
    Component scope = Part(kScope, "SC", 1, 900, 500, 120, 80, 2);
    r2.rec.Angle = 90;
    Wire(v, 0, r1, 0);
    Wire(r1, 1, c1, 0);
    Wire(c1, 1, r2, 0);
    Wire(r2, 1, gnd, 0);
    Wire(v, 1, gnd, 1);
    Wire(scope, 0, gnd, 2);  // the scope's point 1 stays open
    Text(v, 0, "5 V");
    Text(v, 1, "DC");
    Text(r1, 0, "10k");
    Text(r1, 1, "1%");
    Text(c1, 0, "100n");
    Text(r2, 0, "4k7");
    Text(scope, 0, "CH1");
    Area(v, 64, 0x11);
    Area(scope, 128, 0x40);  // stored, but the scope's module builds its own
    SideBlock(r1, "tolerance 1%");
    SideBlock(v, "ramp 1ms");
    SideBlock(v, "limit 20mA");
    scope.rec.Selected = 1;

    Circuit c;
    c.docMode = 2;
    c.components = {v, r1, c1, r2, gnd, scope};
    Trailer(c, "Amplifier", 45000);  // 2023-03-15
    c.sheetKind = 3;
    c.trailerInt1 = 7;
    c.trailerInt2 = -1;
    return c;
}

// Format 6: an LC low-pass filter.
Circuit Filter() {
    Component v = Part(kSource, "V", 1, 100, 300, 40, 60, 2);
    Component l1 = Part(kInductor, "L", 1, 300, 200, 60, 20, 2);
    Component c1 = Part(kCapacitor, "C", 1, 500, 300, 20, 40, 2);
    Component gnd = Part(kGround, "GND", 1, 300, 600, 30, 20, 2);
    Wire(v, 0, l1, 0);
    Wire(l1, 1, c1, 0);
    Wire(c1, 1, gnd, 0);
    Wire(v, 1, gnd, 1);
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

// Format 5: a divider; one text in code page 1252.
Circuit Divider() {
    Component v = Part(kSource, "V", 1, 100, 300, 40, 60, 2);
    Component r1 = Part(kResistor, "R", 1, 300, 200, 60, 20, 2);
    Component r2 = Part(kResistor, "R", 2, 300, 400, 60, 20, 2);
    Component gnd = Part(kGround, "GND", 1, 300, 600, 30, 20, 2);
    Wire(v, 0, r1, 0);
    Wire(r1, 1, r2, 0);
    Wire(r2, 1, gnd, 0);
    Wire(v, 1, gnd, 1);
    Text(v, 0, "12 V");
    Text(r1, 0, "22k");
    Text(r1, 1,
         "R\xE9"
         "f. haute");  // "Réf. haute"
    Text(r2, 0, "10k");
    Area(v, 64, 0x31);
    SideBlock(r2, "trim");

    Circuit c;
    c.docMode = 1;
    c.components = {v, r1, r2, gnd};
    Trailer(c, "Divider", 41000);  // 2012-04-01
    return c;
}

// Format 4: an LC oscillator with a diode and a curve; the area data stand in
// the area section, the curve's shorter than its module's area.
Circuit Oscillator() {
    Component v = Part(kSource, "V", 1, 100, 300, 40, 60, 2);
    Component l1 = Part(kInductor, "L", 1, 300, 200, 60, 20, 2);
    Component c1 = Part(kCapacitor, "C", 1, 500, 300, 20, 40, 2);
    Component d1 = Part(kDiode, "D", 1, 300, 400, 40, 20, 2);
    Component curve = Part(kCurve, "CV", 1, 700, 100, 200, 150, 0);
    Wire(v, 0, l1, 0);
    Wire(l1, 1, c1, 0);
    Wire(c1, 1, d1, 1);
    Wire(d1, 0, v, 1);
    Text(v, 0, "9 V");
    Text(l1, 0, "1m");
    Text(c1, 0, "10n");
    Text(d1, 0, "TD-100");
    Text(curve, 0, "I(L1)");
    Area(v, 64, 0x41);
    Area(curve, 2000, 0x05);
    SideBlock(d1, "reverse 50V");

    Circuit c;
    c.components = {v, l1, c1, d1, curve};
    Trailer(c, "Oscillator", 38000);  // 2004-01-14
    return c;
}

// Format 3: a diode bridge with a label, whose texts this format moves, and a table.
Circuit Bridge() {
    Component v = Part(kSource, "V", 1, 100, 300, 40, 60, 2);
    Component d[4] = {Part(kDiode, "D", 1, 300, 200, 40, 20, 2), Part(kDiode, "D", 2, 500, 200, 40, 20, 2),
                      Part(kDiode, "D", 3, 300, 400, 40, 20, 2), Part(kDiode, "D", 4, 500, 400, 40, 20, 2)};
    Component label = Part(kLabel, "LBL", 1, 100, 100, 100, 20, 0);
    Component table = Part(kTable, "TB", 1, 700, 100, 200, 150, 0);
    Wire(v, 0, d[0], 0);
    Wire(d[0], 1, d[1], 0);
    Wire(d[1], 1, d[3], 1);
    Wire(d[3], 0, d[2], 1);
    Wire(d[2], 0, v, 1);
    Text(v, 0, "AC 24 V");
    for (int i = 0; i < 4; ++i) Text(d[i], 0, "TD-400");
    Text(label, 0, "Bridge");
    Text(label, 1, "rev. B");
    Text(label, 2, "in");
    Text(label, 3, "out");
    Text(label, 4, "24 V AC");
    Text(label, 5, "34 V DC");
    Area(v, 64, 0x51);
    Area(table, 3000, 0x09);
    SideBlock(d[0], "matched pair");

    Circuit c;
    c.components = {v, d[0], d[1], d[2], d[3], label, table};
    Trailer(c, "Bridge rectifier", 36000);  // 1998-07-24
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
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
