// Writes the seed corpus of fuzz_open: the control bytes of fuzz_circuit.h, then
// a small circuit of format 2 to 7, built field by field, whose component types
// are those the fuzz host serves, so that every seed runs the attach sequence or
// the version-2 hand-over, the area handling of its format, the side blocks, the
// trailer, the merge finish, the saves and the round trip.
//
// A seed is named seed-v<version>-<what it shows>; one whose plain open fails on
// purpose has "-fails-" in its name (the corpus test holds every seed to that).
//
//   fuzz_make_corpus <folder>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builders.h"
#include "fuzz_circuit.h"
#include "v2_every_kind.h"

namespace {

using namespace tarvers;
using namespace tarvers::build;
using namespace tarvers::fuzz;

Bytes Filled(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// ---- formats 3 to 7 --------------------------------------------------------------

Component Compo(uint32_t typeId, uint16_t number, int32_t x, int32_t y) {
    Component c;
    TCompoRec& r = c.rec;
    r.TypeId = typeId;
    r.SubType = 1;
    SetWide(r.Prefix, TARVERS_PREFIX_UNITS, u"R");
    r.PosX = x;
    r.PosY = y;
    r.Width = 64;
    r.Height = 32;
    r.Number = number;
    r.Style = 3;
    SetWide(r.Texts[0], TARVERS_TEXT_UNITS, u"value");
    SetWide(r.Texts[1], TARVERS_TEXT_UNITS, u"10k");
    r.Aspect = 1;
    c.prefix8 = "R";
    c.texts8[0] = "value";
    c.texts8[1] = "10k";
    return c;
}

// Links entry k of `from` to entry `peer` of `to`.
void Link(Component& from, size_t k, const Component& to, uint8_t peer) {
    TCompoRec& r = from.rec;
    if (r.LinkCount < k + 1) r.LinkCount = static_cast<uint16_t>(k + 1);
    r.Links[k].OffsetX = static_cast<int16_t>(4 * k);
    r.Links[k].OffsetY = 16;
    r.Links[k].TypeId = to.rec.TypeId;
    r.Links[k].Number = to.rec.Number;
    r.Links[k].PeerSlot = peer;
    for (size_t j = 0; j < TARVERS_POINTS_PER_LINK; ++j)
        r.Points[k][j] = TPointPair{static_cast<int16_t>(j), static_cast<int16_t>(k)};
}

void Side(Component& c, uint32_t owner, uint16_t size) {
    size_t k = c.sideData.size();
    c.rec.SideBlocks[k].TypeId = owner;
    c.rec.SideBlocks[k].Size = size;
    c.sideData.push_back(Filled(size, static_cast<uint8_t>(0x40 + k)));
}

Circuit WithTrailer() {
    Circuit c;
    c.docMode = 3;
    c.trackMode = 1;
    c.distanceMode = 2;
    c.createDate = {1, 2, 3, 4, 5, 6, 7, 8};
    c.saveDate = 45000;
    c.title = Title(u"fuzz seed");
    c.title8 = "fuzz seed";
    c.sheetWidth = 3000;
    c.sheetHeight = 2000;
    c.sheetKind = 1;
    c.trailerInt1 = 11;
    c.trailerInt2 = 22;
    return c;
}

// A plain component and a curve linked to each other, with side blocks of a
// known owner, an unknown one (dropped) and a module without a handle in between.
Circuit LinkedPair(bool curveReadsArea) {
    Circuit c = WithTrailer();
    Component plain = Compo(kTypePlain, 1, 120, 80);
    Component curve = Compo(curveReadsArea ? kTypeCurveA : kTypeCurveB, 2, 400, 40);
    Link(plain, 0, curve, 0);
    Link(curve, 0, plain, 0);
    plain.area = Filled(kPlainArea, 0x10);
    curve.area = Filled(kCurveArea, 0x20);
    Side(plain, kTypePlain, 16);
    Side(plain, kTypeNobody, 8);
    Side(plain, kTypeCurveB, 4);
    plain.rec.Selected = 1;
    c.components = {plain, curve};
    return c;
}

// Components numbered in slots of their own, a link to a type known only behind
// the first entry without a handle, and a trailer cut behind the title.
Circuit OwnSlots() {
    Circuit c = WithTrailer();
    Component sw = Compo(kTypeSwitch, 5, 3700, 10);
    Component text = Compo(kTypeText, 2, 20, 1990);
    Link(sw, 0, text, 1);
    Link(text, 1, sw, 0);
    sw.rec.Links[1].TypeId = kTypeUnloaded;
    sw.rec.Links[1].Number = 9;
    sw.rec.LinkCount = 2;
    Side(text, kTypeText, 12);
    sw.rec.Selected = 1;
    c.components = {sw, text};
    c.trailerBytes = 62;
    return c;
}

// Format 5: area data as long as the stored length, shorter than, equal to and
// for a module without area data.
Circuit StoredLengths() {
    Circuit c = WithTrailer();
    Component plain = Compo(kTypePlain, 1, 10, 10);
    plain.area = Filled(kPlainArea, 0x11);
    Component curve = Compo(kTypeCurveA, 3, 50, 60);
    curve.area = Filled(2000, 0x22);
    Component sw = Compo(kTypeSwitch, 1, 90, 90);
    sw.storedAreaLength = 77;
    Side(sw, kTypeSwitch, 6);
    Link(plain, 0, curve, 0);
    Link(curve, 0, plain, 0);
    c.components = {plain, curve, sw};
    c.gap = Filled(9, 0x99);
    return c;
}

// Formats 3 and 4: an area section with a block that fits, a curve block shorter
// than its component's area, a block without data and a block of another type
// whose length differs.
Circuit AreaSection() {
    Circuit c = WithTrailer();
    Component plain = Compo(kTypePlain, 4, 10, 10);
    Component curveA = Compo(kTypeCurveA, 5, 200, 10);
    Component text = Compo(kTypeText, 1, 300, 300);
    text.prefix8 = "LONGPREFIX12";
    text.prefixLength = 12;
    for (size_t k = 0; k < 20; ++k) text.texts8[k] = "text" + std::to_string(k);
    text.textLengths[3] = 16;
    Link(plain, 0, curveA, 0);
    Link(curveA, 0, plain, 0);
    Side(curveA, kTypeCurveA, 10);
    c.components = {plain, curveA, text};
    c.areaBlocks = std::vector<AreaBlock>{
        AreaBlock{kTypePlain, 0, kPlainArea, 1, Filled(kPlainArea, 0x31)},
        AreaBlock{kTypeCurveA, 1, 1000, 1, Filled(1000, 0x32)},
        AreaBlock{kTypeCurveB, 2, 500, 0, {}},
        AreaBlock{kTypeSwitch, 0, 12, 1, Filled(12, 0x33)},
    };
    c.title8 = "an old circuit title!";
    c.gap = Filled(5, 0x55);
    return c;
}

// More records than the 64 KiB read buffer holds, of every served type with
// area data, so that records, area and side data cross refills.
Circuit Large() {
    Circuit c = WithTrailer();
    const uint32_t types[] = {kTypePlain, kTypeCurveA, kTypeSwitch, kTypeSource, kTypeKind2, kTypeText, kTypeCurveB};
    for (uint16_t k = 0; k < 14; ++k) {
        const uint32_t type = types[k % 7];
        Component comp = Compo(type, static_cast<uint16_t>(k / 7 + 1), 50 * k, 3000 - 100 * k);
        if (type == kTypePlain) comp.area = Filled(kPlainArea, static_cast<uint8_t>(k));
        if (type == kTypeCurveA || type == kTypeCurveB) comp.area = Filled(kCurveArea, static_cast<uint8_t>(k));
        if (type == kTypeSource) comp.area = Filled(kSourceArea, static_cast<uint8_t>(k));
        if (type == kTypeKind2) comp.area = Filled(12, static_cast<uint8_t>(k));
        if (k % 3 == 0) Side(comp, kTypePlain, static_cast<uint16_t>(100 + 37 * k));
        comp.rec.Selected = k % 2 == 0 ? 1 : 0;
        c.components.push_back(comp);
    }
    for (size_t k = 0; k + 1 < c.components.size(); ++k) {
        Link(c.components[k], 0, c.components[k + 1], 1);
        Link(c.components[k + 1], 1, c.components[k], 0);
    }
    return c;
}

// Formats 3 to 5: single-byte texts in a code page of lead bytes or UTF-8.
Circuit Texts8(const std::vector<std::string>& texts) {
    Circuit c = AreaSection();
    for (Component& comp : c.components)
        for (size_t k = 0; k < texts.size() && k < 20; ++k) comp.texts8[k] = texts[k];
    c.components[0].prefix8 = texts.front();
    c.title8 = texts.back();
    return c;
}

// ---- version 2 -------------------------------------------------------------------

V2Component Entry(uint8_t kind, uint8_t serial, int32_t x, int32_t y, uint8_t letter = 0, Bytes part = {}) {
    V2Component c;
    c.entry.Kind = kind;
    c.entry.Letter = letter != 0 ? letter : v2::kNoPartFile;
    c.entry.Serial = serial;
    c.entry.EntryX = x;
    c.entry.EntryY = y;
    c.part = std::move(part);
    return c;
}

// Pin p of an entry connects to pin `peerPin` of (peerKind, peerSerial).
void Connect(V2Component& c, size_t p, uint8_t peerKind, uint8_t peerSerial, uint8_t peerPin) {
    c.entry.Pins[p].PeerKind = peerKind;
    c.entry.Pins[p].PeerSerial = peerSerial;
    c.entry.Pins[p].PeerPin = peerPin;
    if (c.entry.PinCount <= p) c.entry.PinCount = static_cast<uint8_t>(p + 1);
}

template <typename Part>
Bytes PartOf(const Part& part) {
    return BytesOf(part);
}

// A curve part file: formula segments of ten values each with their function
// codes, or a table of 270 values.
struct Curve {
    Curve() : part(std::make_unique<v2::CurvePart>()) { std::memset(part.get(), 0, sizeof *part); }
    Curve& Mode(int32_t mode, int32_t step) {
        part->Codes[TARVERS_CURVE_CODE_MODE] = mode;
        part->Codes[TARVERS_CURVE_CODE_STEP] = step;
        return *this;
    }
    Curve& Segment(std::vector<double> c, int32_t f1 = 0, int32_t f2 = 0, int32_t f3 = 0) {
        const auto s = static_cast<size_t>(part->ValueCount / 10);
        for (size_t k = 0; k < 10; ++k) part->Values[10 * s + k] = c[k];
        part->Codes[3 * s] = f1;
        part->Codes[3 * s + 1] = f2;
        part->Codes[3 * s + 2] = f3;
        part->ValueCount += 10;
        return *this;
    }
    Curve& Table() {
        for (size_t v = 0; v < v2::kCurveValues; ++v) part->Values[v] = std::sin(0.05 * static_cast<double>(v));
        return *this;
    }
    Bytes Bytes_() const { return BytesOf(*part); }
    std::unique_ptr<v2::CurvePart> part;
};

Bytes Kind1(float r0, int32_t i8, float r28, uint8_t b40) {
    v2::Kind1Part p{};
    p.Real0 = r0;
    p.Real4 = r0 * 2;
    p.Int8 = i8;
    p.Int12 = -i8;
    p.Int20 = 7;
    p.Real24 = 1e-9f;
    p.Real28 = r28;
    p.Real32 = 123456.78f;
    p.Real36 = -0.5f;
    p.Byte40 = b40;
    return PartOf(p);
}

Bytes Kind2(float r0) {
    v2::Kind2Part p{};
    p.Real0 = r0;
    p.Int8 = 3;
    p.Int12 = 4;
    p.Int16 = 5;
    p.Int20 = 6;
    p.Real24 = 2.2e-6f;
    p.Int28 = -8;
    p.Real32 = 33.0f;
    p.Real36 = 0.036f;
    p.Real40 = 4e10f;
    p.Real44 = -44.5f;
    return PartOf(p);
}

Bytes Kind3(float r0, uint8_t b29) {
    v2::Kind3Part p{};
    p.Real0 = r0;
    p.Int12 = 12;
    p.Int20 = 20;
    p.Byte29 = b29;
    return PartOf(p);
}

Bytes Kind8(double r0, double r8) {
    v2::Kind8Part p{};
    p.Real0 = r0;
    p.Real8 = r8;
    return PartOf(p);
}

V2Equation Equation(uint8_t serial, uint8_t negate, bool embedded) {
    V2Equation eq;
    eq.entry.Letter = embedded ? 'F' : v2::kNoPartFile;
    eq.entry.Serial = serial;
    eq.entry.Negate = negate;
    if (embedded) eq.file = Filled(40 + serial, serial);
    return eq;
}

V2Circuit V2Dated() {
    V2Circuit c;
    c.createDate = {8, 7, 6, 5, 4, 3, 2, 1};
    c.saveDate = 36000.5;
    return c;
}

// The circuit of every kind (v2_every_kind.h), with what a fuzzer reaches from
// it: a part-file letter in lower case, a transistor that no database holds,
// enough curve sources more for the file to cross the 64 KiB read buffer, and the
// other sub-types of kinds 1, 2 and 3, each with its own texts.
V2Circuit EveryKind() {
    V2Circuit c = EveryKindV2();
    V2Component k1b = Entry(1, 2, 140, 100, 'r', Kind1(1.5f, -3, 9.75f, 1));
    k1b.entry.Variant = 5;
    c.components.push_back(k1b);
    V2Component k5 = Entry(5, 2, 300, 100, 'Q', Bytes(4, 0));
    k5.entry.Variant = 7;  // no such transistor
    c.components.push_back(k5);
    for (uint8_t s = 2; s <= 5; ++s) {
        V2Component more = Entry(s % 2 == 0 ? 6 : 7, static_cast<uint8_t>(20 + s), 40 * s, 300, 'W',
                                 Curve().Mode(s == 4 ? v2::kModeFormula : v2::kModeTable, s).Table().Bytes_());
        c.components.push_back(more);
    }
    const uint8_t subs1[] = {1, 2, 3, 4, 9};
    for (uint8_t k = 0; k < 5; ++k) {
        V2Component e = Entry(1, static_cast<uint8_t>(10 + k), 20 * k, 400, 'S', Kind1(2.5f * k, k, 1e-3f, 0));
        e.entry.Variant = subs1[k];
        c.components.push_back(e);
    }
    for (uint8_t sub = 0; sub <= 7; ++sub) {
        V2Component e = Entry(2, static_cast<uint8_t>(10 + sub), 20 * sub, 450, 'U', Kind2(-3.5e-9f * sub));
        e.entry.Variant = sub;
        c.components.push_back(e);
    }
    for (int32_t sub : {0, 2, 3}) {
        V2Component e = Entry(3, static_cast<uint8_t>(10 + sub), 20 * sub, 500, 'Y', Kind3(47e3f, 1));
        e.entry.Variant = sub;
        c.components.push_back(e);
    }
    return c;
}

// Curve sources in every mode: formula segments through the function codes,
// tables, a reference that names entry 1 and one that names no entry, a step index
// outside the table, negated equations.
V2Circuit Curves() {
    V2Circuit c = V2Dated();
    Curve f6;
    f6.Mode(v2::kModeFormula, 2)
        .Segment({1, 0, 1, 0, 1, 0, 1, 0, 0, 0.5}, 0, 1, 0)
        .Segment({2, 1, 2, 1, 1, 1, 1, 0, 0.5, 1}, 3, 8, 9)
        .Segment({-1, 0, 0.5, 0, 1, 0, 1, 0, 1, 2}, 2, 9, 5);
    Curve f7;
    f7.Mode(v2::kModeFormula, 30)
        .Segment({1, 1, 3, 1, 1, 1, 1e3, 0, 0, 2}, 4, 6, 7)
        .Segment({0, 0, 0, 0, 0, 0, 0, 5, 0, 2})
        .Segment({1.01, 0, 40, 0.99, 0, -37, 1, 0, 0, 2});  // exponents beyond plain products
    Curve ref;
    ref.Mode(v2::kModeReference, 0);
    ref.part->Values[0] = 2.5;
    ref.part->Codes[TARVERS_CURVE_CODE_SIGN] = 1;
    Curve refNone;
    refNone.Mode(v2::kModeReference, 0);
    refNone.part->Codes[TARVERS_CURVE_CODE_SIGN] = 40;
    Curve other;
    other.Mode(5, 1).Table();  // kind 7 samples any mode other than a formula as a table

    V2Component a = Entry(6, 1, 100, 100, 'V', f6.Bytes_());
    a.entry.EquationIndex = 2;
    V2Component b = Entry(7, 1, 200, 100, 'I', f7.Bytes_());
    V2Component r = Entry(6, 2, 300, 100, 'V', ref.Bytes_());
    r.entry.EquationIndex = 1;
    V2Component rn = Entry(6, 3, 400, 100, 'V', refNone.Bytes_());
    rn.entry.EquationIndex = 600;  // names no equation
    V2Component t = Entry(7, 2, 500, 100, 'I', other.Bytes_());
    V2Component table6 = Entry(6, 4, 600, 100, 'V', Curve().Mode(v2::kModeTable, 17).Table().Bytes_());
    Connect(a, 0, 7, 1, 1);
    Connect(b, 1, 6, 1, 0);
    c.components = {a, b, r, rn, t, table6};
    c.equations = {Equation(1, 1, false), Equation(2, 1, true), Equation(3, 0, true)};
    return c;
}

// Pin lists: reversed two-pin components (the mark on pin 0 and a kind 3 whose part
// turns it), eight pins with some off, a peer pin beyond the eight, a pin count
// above eight, names that two entries share, a peer that is not there.
V2Circuit Pins() {
    V2Circuit c = V2Dated();
    V2Component rev = Entry(10, 1, 10, 10);
    rev.entry.Pins[0].Mark = v2::kReversedMark;
    V2Component k3 = Entry(3, 1, 50, 10, 'L', Kind3(1.0f, 0));
    k3.entry.Variant = 1;
    V2Component eight = Entry(10, 2, 90, 10);
    for (uint8_t p = 0; p < 8; ++p) Connect(eight, p, 10, static_cast<uint8_t>(3 + p % 3), p);
    eight.entry.PinOff[2] = 1;
    eight.entry.PinOff[5] = 1;
    V2Component many = Entry(10, 3, 130, 10);
    Connect(many, 0, 10, 2, 0);
    Connect(many, 1, 10, 2, 200);
    many.entry.PinCount = 200;
    V2Component twin = Entry(10, 4, 170, 10);
    Connect(twin, 0, 10, 2, 1);
    Connect(twin, 1, 10, 1, 0);
    V2Component twin2 = Entry(10, 4, 210, 10);
    Connect(twin2, 0, 10, 9, 0);
    V2Component five = Entry(10, 5, 250, 10);
    Connect(five, 0, 10, 2, 2);
    Connect(five, 1, 3, 1, 1);
    Connect(rev, 0, 10, 4, 1);
    Connect(rev, 1, 3, 1, 0);
    Connect(k3, 0, 10, 1, 1);
    Connect(k3, 1, 10, 5, 1);
    c.components = {rev, k3, eight, many, twin, twin2, five};
    return c;
}

// Positions that snapping, the merge offsets and the sheet clamp work on.
V2Circuit Positions() {
    V2Circuit c = V2Dated();
    const int32_t xs[] = {-7, 0, 15, 3730, INT32_MAX, INT32_MIN, -100000};
    for (uint8_t s = 1; s <= 7; ++s) {
        V2Component e = Entry(s % 2 == 0 ? 8 : 10, s, xs[s - 1], xs[(s + 3) % 7]);
        if (e.entry.Kind == 8) {
            e.entry.Letter = 'E';
            e.part = Kind8(0.5 * s, -1e-300 * s);
        }
        c.components.push_back(e);
    }
    return c;
}

// A few entries whose hand-over asks the host for blocks and calls every kind of
// module.
V2Circuit Small() {
    V2Circuit c = V2Dated();
    V2Component k8 = Entry(8, 1, 10, 10, 'E', Kind8(0, 1));
    V2Component k10 = Entry(10, 1, 50, 10);
    V2Component k2 = Entry(2, 1, 90, 10, 'C', Kind2(2.2f));
    V2Component k13 = Entry(13, 1, 130, 10, 'X', Bytes(4, 0));
    Connect(k8, 0, 10, 1, 0);
    Connect(k10, 0, 8, 1, 0);
    c.components = {k8, k10, k2, k13};
    return c;
}

// The kinds whose parts come from a part database, and kind 13, whose texts come
// from the module's value list.
V2Circuit DatabaseKinds() {
    V2Circuit c = V2Dated();
    const uint8_t kinds[] = {4, 5, 11, 12, 13, 4, 12};
    for (uint8_t s = 0; s < 7; ++s) {
        V2Component e = Entry(kinds[s], static_cast<uint8_t>(s + 1), 30 * s, 60, 'P', Bytes(4, s));
        e.entry.Variant = s % 3;
        c.components.push_back(e);
    }
    return c;
}

// ---- writing -----------------------------------------------------------------------

int written = 0;

void Write(const std::string& dir, const std::string& name, const Control& control, const Bytes& file) {
    Bytes bytes = EncodeControl(control);
    bytes.insert(bytes.end(), file.begin(), file.end());
    WriteFile(dir + "/" + name, bytes);
    std::printf("%-34s %7zu bytes\n", name.c_str(), bytes.size());
    ++written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const Control plain;

    Control both;
    both.save = SaveKind::Both;
    Write(dir, "seed-v7-linked", both, BuildV7(LinkedPair(true)));
    Write(dir, "seed-v7-own-slots", plain, BuildV7(OwnSlots()));
    Write(dir, "seed-v7-empty", plain, BuildV7(WithTrailer()));
    Control large;
    large.keptRecords = true;
    large.save = SaveKind::Both;
    large.movingModules = true;
    Write(dir, "seed-v7-large-kept", large, BuildV7(Large()));
    Control failing;
    failing.failingModule = 0;  // the plain module's OpenCompo fails
    failing.failingEntries = kFailOpenCompo;
    Write(dir, "seed-v7-fails-opencompo", failing, BuildV7(LinkedPair(true)));

    Control extremes;
    extremes.zoom = 13;    // INT32_MIN
    extremes.pasteX = 13;  // INT32_MAX
    extremes.pasteY = 14;  // INT32_MIN
    extremes.sheet = 3;
    extremes.save = SaveKind::Selection;
    Write(dir, "seed-v6-linked-extremes", extremes, BuildV6(LinkedPair(false)));
    Circuit v6 = OwnSlots();
    v6.trailerBytes = 64;  // ends inside the sheet group
    Control reserve;
    reserve.refuseReserve = Refuse::Plain;
    reserve.keptRecords = true;
    Write(dir, "seed-v6-fails-reserve", reserve, BuildV6(v6));
    Write(dir, "seed-v6-own-slots", plain, BuildV6(v6));
    Control changeFails;
    changeFails.failingModule = 4;  // the switch's ChangeCompo fails
    changeFails.failingEntries = kFailChangeCompo;
    Write(dir, "seed-v6-fails-changecompo", changeFails, BuildV6(v6));

    Write(dir, "seed-v5-stored-lengths", plain, BuildV5(StoredLengths()));
    Control shiftJis;
    shiftJis.codePage = 3;  // 932
    Write(dir, "seed-v5-codepage-932", shiftJis,
          BuildV5(Texts8({"\x82\xA0\x82\xA2", "\x93\xFA\x96\x7B", "abc\x81", "\xA0\xDF", "\x82"})));

    Write(dir, "seed-v4-area-section", plain, BuildV4(AreaSection()));
    Circuit bare = WithTrailer();
    bare.components = {Compo(kTypeBare, 1, 0, 0)};
    Write(dir, "seed-v4-fails-no-pointcompo", plain, BuildV4(bare));
    Control cyrillic;
    cyrillic.codePage = 2;  // 1251
    cyrillic.settings = 1;
    Write(dir, "seed-v4-codepage-1251", cyrillic, BuildV4(Texts8({"\xCF\xF0\xE8", "\xC0\xC1\xC2\xFF", "\x98"})));

    Write(dir, "seed-v3-area-section", plain, BuildV3(AreaSection()));
    Write(dir, "seed-v3-empty", plain, BuildV3(WithTrailer()));
    Control utf8;
    utf8.codePage = 4;  // 65001
    utf8.keptRecords = true;
    utf8.save = SaveKind::Both;
    Write(dir, "seed-v3-codepage-65001", utf8,
          BuildV3(Texts8({"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3", "\xE2\x82"})));

    Write(dir, "seed-v2-every-kind", both, BuildV2(EveryKind()));
    Control curves;
    curves.zoom = 1;      // 100
    curves.pasteX = 3;    // 37
    curves.pasteY = 4;    // -90
    curves.settings = 2;  // a decimal comma
    Write(dir, "seed-v2-curves", curves, BuildV2(Curves()));
    Control pins;
    pins.zeroSlots = true;
    pins.save = SaveKind::Both;
    Write(dir, "seed-v2-pins-reversed", pins, BuildV2(Pins()));
    Control grid;
    grid.grid = 7;  // on, snapping, coarse
    grid.keptRecords = true;
    grid.zoom = 7;    // 1000
    grid.pasteX = 6;  // 3745
    grid.pasteY = 2;  // -1
    grid.save = SaveKind::Both;
    Write(dir, "seed-v2-positions-kept", grid, BuildV2(Positions()));
    Control lists;
    lists.ctlReply = 7;
    lists.getReply = 1;
    lists.bank = BankPlace::Middle;
    Write(dir, "seed-v2-value-lists", lists, BuildV2(DatabaseKinds()));
    Write(dir, "seed-v2-empty", plain, BuildV2(V2Dated()));
    Control alloc;
    alloc.refuseAlloc = 3;
    Write(dir, "seed-v2-fails-refused-alloc", alloc, BuildV2(Small()));
    Control make;
    make.failingModule = 10;  // the source module's MakeCompo fails
    make.failingEntries = kFailMakeCompo;
    Write(dir, "seed-v2-fails-makecompo", make, BuildV2(Small()));
    Control unbound;
    unbound.bankMissing = 1;  // no LoadDB: the database kinds cannot be looked up
    Write(dir, "seed-v2-fails-unbound-database", unbound, BuildV2(DatabaseKinds()));

    Control textes;
    textes.settings = 3;  // "Textes" is not an integer
    Write(dir, "seed-v2-fails-textes-not-integer", textes, BuildV2(Small()));
    Control noMake;
    noMake.table = Table::Kind13WithoutMakeCompo;
    Write(dir, "seed-v2-fails-no-makecompo", noMake, BuildV2(Small()));
    // The presence check of the eleven types comes before the tables are read.
    const Bytes head = {2, 0, 0, 0};
    Control ten;
    ten.table = Table::Kind13Unused;
    Write(dir, "seed-v2-fails-ten-modules", ten, head);
    Control twelve;
    twelve.table = Table::Kind2Twice;
    Write(dir, "seed-v2-fails-twelve-modules", twelve, head);

    Control raw;
    raw.rawVersion = true;
    Bytes nine = BuildV7(LinkedPair(true));
    nine[0] = 9;
    Write(dir, "seed-v9-fails-unknown-version", raw, nine);

    std::printf("%d seeds in %s\n", written, dir.c_str());
    return 0;
}
