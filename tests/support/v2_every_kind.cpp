/*
 * Builds version-2 circuits in memory from component entries and the bytes of their part files.
 * Small functions each make one component or curve, WireV2 joins two components by writing the
 * identity of each into a pin of the other, and EveryKindV2 assembles the whole circuit from them.
 * Order matters there: a curve is filled in before its bytes are taken, and components are wired
 * before they are copied into the list, whose order gives the entry numbers that a reference curve
 * uses.
 */
#include "v2_every_kind.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tarvers::build {

namespace {

template <typename Part>
Part NewPart() {
    return Part{};
}

}  // namespace

V2Component V2Part(uint8_t kind, uint8_t letter, uint8_t serial, int32_t x, int32_t y, Bytes part) {
    V2Component c;
    c.entry.Kind = kind;
    c.entry.Letter = letter;
    c.entry.Serial = serial;
    c.entry.EntryX = x;
    c.entry.EntryY = y;
    c.part = std::move(part);
    return c;
}

void WireV2(V2Component& a, uint8_t pa, V2Component& b, uint8_t pb) {
    auto name = [](V2Component& from, uint8_t p, const V2Component& to, uint8_t peerPin) {
        from.entry.Pins[p].PeerKind = to.entry.Kind;
        from.entry.Pins[p].PeerSerial = to.entry.Serial;
        from.entry.Pins[p].PeerPin = peerPin;
        // The count only grows, to the highest wired pin plus one: wiring pin 2 first gives 3, and
        // wiring pins 0 and 1 afterwards leaves it at 3.
        if (from.entry.PinCount <= p) from.entry.PinCount = static_cast<uint8_t>(p + 1);
    };
    name(a, pa, b, pb);
    name(b, pb, a, pa);
}

V2Component BatteryV2(uint8_t serial, int32_t x, int32_t y, double volts) {
    auto p = NewPart<v2::Kind9Part>();
    p.Real0 = volts;
    return V2Part(9, 'V', serial, x, y, BytesOf(p));
}

V2Component ResistorV2(uint8_t serial, int32_t x, int32_t y, float ohms) {
    auto p = NewPart<v2::Kind2Part>();
    p.Real0 = ohms;
    return V2Part(2, 'R', serial, x, y, BytesOf(p));
}

V2Component DatabasePartV2(uint8_t kind, uint8_t letter, uint8_t serial, int32_t x, int32_t y, int32_t number) {
    V2Component c = V2Part(kind, letter, serial, x, y, Bytes(4, 0));
    c.entry.Variant = number - 1;
    return c;
}

std::unique_ptr<v2::CurvePart> CurvePartV2(int32_t mode, int32_t stepIndex) {
    auto part = std::make_unique<v2::CurvePart>();
    // Clears the padding between fields too, so that the bytes later taken from the part do not
    // vary from run to run.
    std::memset(part.get(), 0, sizeof *part);
    part->Codes[TARVERS_CURVE_CODE_MODE] = mode;
    part->Codes[TARVERS_CURVE_CODE_STEP] = stepIndex;
    return part;
}

// Segment s owns values 10s to 10s + 9 and codes 3s to 3s + 2. ValueCount reaches to the end of
// the highest segment written: segment 1 makes it 20, and writing segment 0 afterwards does not
// lower it.
void SegmentV2(v2::CurvePart& part, int s, std::array<int32_t, 3> codes, std::array<double, 10> c) {
    for (int k = 0; k < 10; ++k) part.Values[10 * s + k] = c[static_cast<size_t>(k)];
    for (int k = 0; k < 3; ++k) part.Codes[3 * s + k] = codes[static_cast<size_t>(k)];
    part.ValueCount = std::max(part.ValueCount, 10 * (s + 1));
}

V2Circuit EveryKindV2() {
    V2Component v = BatteryV2(1, 96, 96, 12);
    V2Component r1 = ResistorV2(1, 200, 96, 4700);
    V2Component r2 = [] {
        auto p = NewPart<v2::Kind2Part>();  // sub-type 4, which the module numbers 3
        p.Real0 = 2.2e-6f;
        p.Real24 = 1e-3f;
        p.Real40 = 0.5f;
        p.Real32 = 25;
        p.Real36 = 0.1f;
        V2Component c = V2Part(2, 'R', 2, 400, 96, BytesOf(p));
        c.entry.Variant = 4;
        return c;
    }();
    V2Component ce = [] {
        auto p = NewPart<v2::Kind3Part>();  // sub-type 1 with byte +29 at 0: reversed
        p.Real0 = 1e-4f;
        p.Int12 = 25;
        V2Component c = V2Part(3, 'C', 1, 600, 96, BytesOf(p));
        c.entry.Variant = 1;
        return c;
    }();
    V2Component d = DatabasePartV2(4, 'D', 1, 600, 304, 2);   // 1N4007, the third part of DBDiode.xml
    d.entry.Pins[0].Mark = v2::kReversedMark;                 // reversed in the file: Angle 180
    V2Component q = DatabasePartV2(5, 'Q', 1, 304, 200, 2);   // BC547B
    V2Component j = DatabasePartV2(11, 'J', 1, 800, 400, 2);  // J310
    V2Component m = DatabasePartV2(12, 'N', 1, 800, 200, 3);  // IRF540N-L1: IRF540N is of another family
    V2Component u = DatabasePartV2(13, 'A', 1, 600, 400, 1);
    V2Component sw = [] {
        auto p = NewPart<v2::Kind8Part>();
        p.Real0 = 2;
        p.Real8 = 0.05;
        return V2Part(8, 'S', 1, 800, 96, BytesOf(p));
    }();
    V2Component gnd = V2Part(10, v2::kNoPartFile, 1, 304, 304);
    V2Component label = [] {
        auto p = NewPart<v2::Kind1Part>();
        p.Real0 = 12;
        p.Int8 = 1;
        p.Real28 = 1.5f;
        return V2Part(1, 'L', 1, 96, 504, BytesOf(p));
    }();

    // Formula (mode 0), Δ = 0.001 s: two periods of a 200 Hz sine for 5 ms, then
    // 2 e^(5 - 1000 t).
    auto formula = CurvePartV2(v2::kModeFormula, 7);
    SegmentV2(*formula, 0, {4, 0, 0}, {2 * std::numbers::pi * 200, 0, 1, 0, 0, 0, 2, 0, 0, 0.005});
    // The exponent is 0 at t = 0.005, so this piece starts at 2 and has fallen to about 0.013 at t
    // = 0.01.
    SegmentV2(*formula, 1, {1, 0, 0}, {-1000, 5, 1, 0, 0, 0, 2, 0, 0.005, 0.01});
    V2Component f = V2Part(6, 'F', 1, 400, 400, BytesOf(*formula));
    f.entry.EquationIndex = 1;
    // Table (mode 1): a triangle from -1 to 1 and back, negated by its equation.
    auto table = CurvePartV2(v2::kModeTable, 7);
    // Value 0 is 1 - 135 / 67.5 = -1, value 135 is the peak of 1, and the line would be back at -1
    // at value 270.
    for (size_t k = 0; k < v2::kCurveValues; ++k) table->Values[k] = 1 - std::fabs(static_cast<double>(k) - 135) / 67.5;
    V2Component t = V2Part(6, 'T', 2, 704, 504, BytesOf(*table));
    t.entry.EquationIndex = 2;
    // Reference (mode 2): a source of 0.5 times what entry 2 (R1) carries.
    auto reference = CurvePartV2(v2::kModeReference, 7);
    reference->Values[0] = 0.5;
    // Counts from 1 in the component list below, so moving r1 in that list changes what this curve
    // refers to.
    reference->Codes[TARVERS_CURVE_CODE_SIGN] = 2;
    V2Component k = V2Part(6, 'K', 3, 96, 400, BytesOf(*reference));
    // Kind 7, formula: a ramp to 2 over 2 ms, then 2; step index 18 keeps the
    // step of the curve before.
    auto ramp = CurvePartV2(v2::kModeFormula, 18);
    // The denominator is (0 t + 1)^1 = 1, so y = 1000 t, which is 2 at t = 0.002. The next segment
    // continues from there without a jump: its factor c6 is 0 and its offset c7 is 2.
    SegmentV2(*ramp, 0, {0, 0, 0}, {1000, 0, 1, 0, 1, 1, 1, 0, 0, 0.002});
    SegmentV2(*ramp, 1, {0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 2, 0.002, 0.01});
    V2Component w = V2Part(7, 'W', 1, 200, 400, BytesOf(*ramp));

    WireV2(v, 0, r1, 0);
    WireV2(r1, 1, q, 0);
    WireV2(q, 1, r2, 1);
    WireV2(r2, 0, d, 0);
    WireV2(d, 1, ce, 0);
    WireV2(ce, 1, sw, 0);
    WireV2(q, 2, gnd, 0);
    WireV2(u, 2, j, 0);
    WireV2(f, 0, u, 0);
    WireV2(t, 0, u, 1);
    WireV2(sw, 1, m, 1);
    WireV2(k, 0, w, 0);
    // Set by hand and in one direction only: pin 0 of the ground already names q, and WireV2 would
    // overwrite that. The wire to r1 left the count at 1, so it is raised to take in the second
    // pin.
    v.entry.PinCount = 2;
    v.entry.Pins[1] = {10, 1, 0, 0, 0};

    V2Circuit c;
    // The list takes copies, so a wire added to the local variables after this line would be lost.
    c.components = {v, r1, r2, ce, d, q, j, m, u, sw, f, t, k, w, gnd, label};
    V2Equation plain;
    plain.entry.Letter = 'E';
    plain.entry.Serial = 1;
    plain.file = Bytes{'s', 'i', 'n', '\n'};
    V2Equation negated;
    negated.entry.Letter = v2::kNoPartFile;
    negated.entry.Serial = 2;
    negated.entry.Negate = 1;
    // EquationIndex counts from 1 in this order: f uses the plain equation, t the negating one.
    c.equations = {plain, negated};
    // Fixed dates instead of the clock keep the circuit the same each time it is built.
    c.createDate = HostDate(35000);  // 1995-10-28
    c.saveDate = 35100;              // 1996-02-05
    return c;
}

}  // namespace tarvers::build
