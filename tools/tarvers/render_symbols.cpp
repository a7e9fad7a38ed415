/*
 * Maps a component's type to a circuit symbol and draws that symbol with a Pen, in the coordinates
 * of the component's box. SymbolOf looks the symbol up in a table, DefaultShape gives the box size
 * and connection points that go with it, and DrawSymbol picks the drawing function once
 * DrawableSymbol has accepted the points. Symbols strung between two points are laid out along an
 * Axis, the transistors and the amplifier in a BoxFrame scaled to the box, and the rest from the
 * box's size directly. The order of the points carries meaning, such as positive first or base,
 * collector, emitter, so DefaultShape and the drawing functions must agree on it.
 */
#include "render_symbols.h"

#include <array>
#include <cmath>

namespace tarvers::host {

namespace {

struct TypeSymbol {
    uint32_t typeId;
    // Signed and wider than the 16-bit SubType it is compared with, so -1 can't collide with a
    // real value.
    int subType;  // -1: every SubType
    Symbol symbol;
};

// The component types of the built-in manifest.  The supply module serves
// grounds, sources that follow another component, switches and sources by
// SubType.
constexpr TypeSymbol kTypeSymbols[] = {
    {0x0A100001, -1, Symbol::Resistor},
    {0x0A100002, -1, Symbol::Capacitor},
    {0x0A100003, -1, Symbol::Inductor},
    {0x0A100004, -1, Symbol::Diode},
    {0x0A100010, -1, Symbol::VoltageSource},
    {0x0A100011, -1, Symbol::Ground},
    {0x0A100020, -1, Symbol::Scope},
    {0x0A100030, -1, Symbol::Note},
    {0x0AC1C8B3, -1, Symbol::Label},
    {0x0AC1A5C4, -1, Symbol::Resistor},
    {0x0AC18C30, -1, Symbol::PolarCapacitor},
    {0x0AC1912F, -1, Symbol::Diode},
    {0x0AC1D241, -1, Symbol::Bipolar},
    {0x275395C9, -1, Symbol::Plot},
    {0x275395C5, -1, Symbol::Plot},
    {0x2E808424, 0, Symbol::Ground},
    {0x2E808424, 1, Symbol::ControlledSource},
    {0x2E808424, 11, Symbol::Switch},
    {0x2E808424, -1, Symbol::VoltageSource},
    {0x0AC1D0A3, -1, Symbol::Jfet},
    {0x0AC1B5F3, -1, Symbol::Mosfet},
    {0x0AC185F0, -1, Symbol::OpAmp},
};

using Pins = std::vector<std::array<int16_t, 2>>;

// The pins are {x, y} pairs measured from the box's top left corner, in the order the symbol's
// drawing function reads them.
ComponentShape ShapeOf(uint16_t width, uint16_t height, Pins pins) {
    return ComponentShape{"", width, height, std::move(pins)};
}

// The corners go round the rectangle in order; any other order would make the outline cross
// itself.
std::vector<SheetPoint> Corners(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// The frame of a symbol drawn between two connection points: s runs along from
// the first to the second, t across.
struct Axis {
    SheetPoint a;
    SheetPoint u;
    // Unit vector across the axis. As y grows downwards, an axis running right has n = (0, -1), so
    // positive t is above it; an axis running down has n = (1, 0), so positive t is to its right.
    SheetPoint n;
    double length;

    Axis(SheetPoint from, SheetPoint to) : a(from), length(Length(to - from)) {
        // Two coinciding points have no direction; the fixed one avoids a division by zero and
        // keeps the frame usable.
        u = length > 0 ? (to - from) * (1 / length) : SheetPoint{1, 0};
        n = {u.y, -u.x};
    }
    SheetPoint At(double s, double t = 0) const { return a + u * s + n * t; }
    double mid() const { return length / 2; }
    // Leads from both points to the body, which spans mid() - half .. mid() + half.
    void Leads(Pen& pen, double half) const {
        pen.Lines({At(0), At(mid() - half)}, Ink::Line);
        pen.Lines({At(mid() + half), At(length)}, Ink::Line);
    }
    // Half the body length that fits between the points with a lead of `lead` on
    // each side, at most `nominal`.
    double Half(double nominal, double lead = 4) const { return std::max(0.0, std::min(nominal, mid() - lead)); }
};

void Resistor(const Axis& x, Pen& pen) {
    const double h = x.Half(18);
    x.Leads(pen, h);
    const double c = x.mid();
    pen.Shape({x.At(c - h, 6), x.At(c + h, 6), x.At(c + h, -6), x.At(c - h, -6)}, Ink::Body);
}

void Inductor(const Axis& x, Pen& pen) {
    const double h = x.Half(18);
    x.Leads(pen, h);
    constexpr int kTurns = 4;
    // Four half circles side by side fill the body's length 2 * h, so each has a radius of h / 4.
    const double r = h / kTurns;
    std::vector<SheetPoint> coil;
    for (int turn = 0; turn < kTurns; ++turn) {
        const double centre = x.mid() - h + r * (2 * turn + 1);
        for (int k = 0; k <= 8; ++k) {
            // The angle falls from pi to 0, so each arc starts where the one before it ended and
            // the whole coil is a single unbroken line, bulging towards positive t.
            const double a = std::acos(-1.0) * (1 - k / 8.0);
            coil.push_back(x.At(centre + r * std::cos(a), r * std::sin(a)));
        }
    }
    pen.Lines(coil, Ink::Line);
}

void Capacitor(const Axis& x, Pen& pen, bool polar) {
    // The gap is half the distance between the plates. Both it and the plate thickness give way
    // when the points are close, so the plates never reach past the points: 40 apart gives gap 3
    // and plate 3.5, with leads ending at 13.5 and 26.5.
    const double gap = std::min(3.0, x.mid());
    const double plate = polar ? std::min(3.5, std::max(0.0, x.mid() - gap)) : 0;
    x.Leads(pen, gap + plate);
    const double c = x.mid();
    if (!polar) {
        pen.Lines({x.At(c - gap, 12), x.At(c - gap, -12)}, Ink::Bold);
        pen.Lines({x.At(c + gap, 12), x.At(c + gap, -12)}, Ink::Bold);
        return;
    }
    // The positive plate, on the side of the first point, is drawn open.
    pen.Shape({x.At(c - gap - plate, 12), x.At(c - gap, 12), x.At(c - gap, -12), x.At(c - gap - plate, -12)},
              Ink::Body);
    pen.Shape({x.At(c + gap, 12), x.At(c + gap + plate, 12), x.At(c + gap + plate, -12), x.At(c + gap, -12)},
              Ink::Solid);
    // Beside the first lead and past the plate's edge at -12, so the sign touches neither.
    pen.Sign(x.At(c - gap - plate - 5, -17), '+');
}

// Anode at the first point, cathode at the second.
void Diode(const Axis& x, Pen& pen) {
    const double h = x.Half(7);
    x.Leads(pen, h);
    const double c = x.mid();
    // The triangle's base faces the first point and its tip meets the bar at c + h, which makes
    // the point order the diode's polarity.
    pen.Shape({x.At(c - h, 8), x.At(c - h, -8), x.At(c + h, 0)}, Ink::Solid);
    pen.Lines({x.At(c + h, 8), x.At(c + h, -8)}, Ink::Bold);
}

// The positive point first; the conductor runs through the symbol.
void Source(const Axis& x, Pen& pen, bool controlled) {
    const double r = x.Half(15, 3);
    const double c = x.mid();
    if (controlled)
        pen.Shape({x.At(c - r, 0), x.At(c, r), x.At(c + r, 0), x.At(c, -r)}, Ink::Body);
    else
        pen.Circle(x.At(c), r, Ink::Body);
    // One line from point to point takes the place of Leads, and it comes after the body so that
    // it is drawn across it.
    pen.Lines({x.At(0), x.At(x.length)}, Ink::Line);
    // For points 60 apart, r is 15 and the sign lands at s = 21, t = -22: nearer the first point
    // and 7 outside the body.
    pen.Sign(x.At(c - r * 0.6, -(r + 7)), '+');
}

// A source of a signal: a circle through both points with a wave across it.
void SignalSource(const Axis& x, Pen& pen) {
    // No lead is kept back, so points up to 30 apart lie on the circle itself. The default shape
    // has them 15 apart, which gives r = 7.5 and leads of no length; only wider points get visible
    // leads.
    const double r = x.Half(15, 0);
    x.Leads(pen, r);
    pen.Circle(x.At(x.mid()), r, Ink::Body);
    std::vector<SheetPoint> wave;
    for (int k = 0; k <= 12; ++k) {
        // t runs from -0.6 r to 0.6 r while the sine goes through one full period, so the wave
        // lies across the axis and swings 0.3 r along it.
        const double t = r * 0.6 * (k / 6.0 - 1);
        wave.push_back(x.At(x.mid() - r * 0.3 * std::sin(std::acos(-1.0) * k / 6.0), t));
    }
    pen.Lines(wave, Ink::Line);
}

void Switch(const Axis& x, Pen& pen) {
    const double h = x.Half(12);
    x.Leads(pen, h);
    const double c = x.mid();
    pen.Circle(x.At(c - h), 2, Ink::Body);
    pen.Circle(x.At(c + h), 2, Ink::Body);
    // The blade starts on the first contact and ends off the axis, short of the second, so the
    // switch is shown open. With h = 12 its tip is 11.4 past the middle and 13.2 to the side.
    pen.Lines({x.At(c - h), x.At(c + h * 0.95, h * 1.1)}, Ink::Line);
}

// A symbol drawn in a frame of its own nominal size, stretched to the box.
struct BoxFrame {
    // Each direction has its own factor, so a 40 by 40 drawing in an 80 by 40 box is stretched to
    // twice its width only. Connection points are in box coordinates already and must not go
    // through this frame.
    double sx;
    double sy;
    BoxFrame(const SymbolFrame& f, double nominalWidth, double nominalHeight)
        : sx(f.width / nominalWidth), sy(f.height / nominalHeight) {}
    SheetPoint operator()(double x, double y) const { return {x * sx, y * sy}; }
};

// A lead from connection point k to where the body takes it; none when the
// frame holds no point k.
void Lead(const SymbolFrame& f, size_t k, std::vector<SheetPoint> path, Pen& pen) {
    // Components may hold fewer points than the symbol expects; the body is then drawn without
    // that lead.
    if (k >= f.pins.size()) return;
    // The path is given from the body outwards, so the connection point goes last.
    path.push_back(f.pins[k]);
    pen.Lines(path, Ink::Line);
}

// `from` only gives the direction. The head is 7 long and 7 wide whatever the scale of the symbol,
// so it isn't distorted by a stretched box.
void Arrow(SheetPoint tip, SheetPoint from, Pen& pen) {
    const double len = Length(tip - from);
    // Without a direction there is nothing to normalise, and the division below would be by zero.
    if (len == 0) return;
    const SheetPoint u = (tip - from) * (1 / len);
    const SheetPoint n{-u.y, u.x};
    const SheetPoint back = tip - u * 7;
    pen.Shape({tip, back + n * 3.5, back - n * 3.5}, Ink::Solid);
}

// Base, collector, emitter.
void Bipolar(const SymbolFrame& f, Pen& pen) {
    const BoxFrame b(f, 40, 40);
    Lead(f, 0, {b(16, 20)}, pen);
    pen.Lines({b(16, 8), b(16, 32)}, Ink::Bold);
    pen.Lines({b(16, 14), b(40, 4)}, Ink::Line);
    pen.Lines({b(16, 26), b(40, 36)}, Ink::Line);
    // The slanted lines stop at fixed places in the frame, and these leads bridge to the real
    // points. In the default shape those are the corners (40, 0) and (40, 40), 4 units further on.
    Lead(f, 1, {b(40, 4)}, pen);
    Lead(f, 2, {b(40, 36)}, pen);
    // The emitter's arrow points away from the base in an NPN, towards it in a PNP.
    const SheetPoint e0 = b(16, 26);
    const SheetPoint e1 = b(40, 36);
    // Both arrows sit on the emitter line. In an unstretched frame the PNP's tip is at (24.4,
    // 29.5), pointing at the base, and the NPN's at (35.2, 34), pointing outwards.
    if (f.oppositePolarity)
        Arrow(e0 + (e1 - e0) * 0.35, e1, pen);
    else
        Arrow(e0 + (e1 - e0) * 0.8, e0, pen);
}

// Gate, drain, source; the gate's arrow points into an N channel.
void Jfet(const SymbolFrame& f, Pen& pen) {
    const BoxFrame b(f, 40, 40);
    Lead(f, 0, {b(18, 20)}, pen);
    pen.Lines({b(18, 6), b(18, 34)}, Ink::Bold);
    Lead(f, 1, {b(18, 10), b(40, 10)}, pen);
    Lead(f, 2, {b(18, 30), b(40, 30)}, pen);
    // The tip stops at 17, just short of the channel bar at 18; for the opposite polarity the same
    // stretch is used with the tip at the outer end.
    if (f.oppositePolarity)
        Arrow(b(6, 20), b(17, 20), pen);
    else
        Arrow(b(17, 20), b(6, 20), pen);
}

// Gate, drain, source of an enhancement MOS transistor whose body is tied to
// its source; the body's arrow points into an N channel.
void Mosfet(const SymbolFrame& f, Pen& pen) {
    const BoxFrame b(f, 40, 40);
    Lead(f, 0, {b(11, 20)}, pen);
    pen.Lines({b(11, 8), b(11, 32)}, Ink::Line);
    // Three separate pieces, 8 long with gaps of 2, each centred on one connection: drain at 10,
    // body at 20, source at 30.
    for (double y : {6.0, 16.0, 26.0}) pen.Lines({b(17, y), b(17, y + 8)}, Ink::Bold);
    Lead(f, 1, {b(17, 10), b(40, 10)}, pen);
    Lead(f, 2, {b(17, 30), b(40, 30)}, pen);
    // From the middle piece out to the right edge and down to the source lead at y = 30, which
    // ties the body to the source.
    pen.Lines({b(17, 20), b(40, 20), b(40, 30)}, Ink::Line);
    if (f.oppositePolarity)
        Arrow(b(34, 20), b(18, 20), pen);
    else
        Arrow(b(18, 20), b(34, 20), pen);
}

// Non-inverting input, inverting input, output.
void OpAmp(const SymbolFrame& f, Pen& pen) {
    const BoxFrame b(f, 60, 50);
    pen.Shape({b(8, 1), b(8, 49), b(52, 25)}, Ink::Body);
    Lead(f, 0, {b(8, 10)}, pen);
    Lead(f, 1, {b(8, 40)}, pen);
    Lead(f, 2, {b(52, 25)}, pen);
    // The signs stand inside the triangle at the heights where leads 0 and 1 enter, so they must
    // move along with those leads.
    pen.Sign(b(15, 10), '+');
    pen.Sign(b(15, 40), '-');
}

// The earth's bars below its first connection point, away from the box's
// middle; the other points are led to it.
void Ground(const SymbolFrame& f, Pen& pen) {
    const SheetPoint anchor = f.pins.empty() ? SheetPoint{f.width / 2, 0} : f.pins[0];
    // The bars follow the main direction from the first point to the middle of the box's lower
    // edge. For the default point (15, 0) in a 30 by 20 box that vector is (0, 20), so they go
    // down.
    SheetPoint d = Step(HeadingOf(SheetPoint{f.width / 2, f.height} - anchor));
    // With no points the direction is set outright, so it doesn't depend on the box having any
    // height.
    if (f.pins.empty()) d = {0, 1};
    const SheetPoint n{-d.y, d.x};
    const SheetPoint top = anchor + d * 8;
    pen.Lines({anchor, top}, Ink::Line);
    for (int k = 0; k < 3; ++k) {
        const SheetPoint c = top + d * (4.0 * k);
        // The bars shrink from 24 to 16 to 8 wide, at 8, 12 and 16 from the anchor, which fits the
        // default height of 20.
        const double half = 12 - 4.0 * k;
        pen.Lines({c + n * half, c - n * half}, Ink::Bold);
    }
    for (size_t k = 1; k < f.pins.size(); ++k)
        if (!Near(f.pins[k], anchor)) pen.Lines({f.pins[k], anchor}, Ink::Line);
}

// The nearest point of a rectangle's outline, for a lead from a point outside.
SheetPoint OntoOutline(SheetPoint p, double x0, double y0, double x1, double y1) {
    // For a point outside, clamping alone gives the nearest outline point. It needs x0 <= x1 and
    // y0 <= y1, which Panel ensures by limiting its inset.
    SheetPoint q{std::clamp(p.x, x0, x1), std::clamp(p.y, y0, y1)};
    // A point strictly inside stays where it is under clamping, so it is moved to the closest
    // side; on a tie the order is left, right, top, bottom. The plot's default point (8, 15) in a
    // 16 by 16 box is 1 from the bottom and goes to (8, 16).
    if (q.x > x0 && q.x < x1 && q.y > y0 && q.y < y1) {
        const double dl = q.x - x0, dr = x1 - q.x, dt = q.y - y0, db = y1 - q.y;
        const double m = std::min({dl, dr, dt, db});
        // Exact comparison is fine here, as m is a copy of one of the four values.
        if (m == dl)
            q.x = x0;
        else if (m == dr)
            q.x = x1;
        else if (m == dt)
            q.y = y0;
        else
            q.y = y1;
    }
    return q;
}

// A body that fills the box less `inset`, with a lead from each point to its outline.
void Panel(const SymbolFrame& f, Pen& pen, double inset, Ink ink) {
    // An inset of more than half the box would swap the panel's sides, so a tiny box collapses to
    // a line or a point instead.
    const double x0 = std::min(inset, f.width / 2), y0 = std::min(inset, f.height / 2);
    const double x1 = f.width - x0, y1 = f.height - y0;
    pen.Shape(Corners(x0, y0, x1, y1), ink);
    for (const SheetPoint& p : f.pins) {
        const SheetPoint q = OntoOutline(p, x0, y0, x1, y1);
        if (!Near(p, q)) pen.Lines({p, q}, Ink::Line);
    }
}

void Scope(const SymbolFrame& f, Pen& pen) {
    Panel(f, pen, 4, Ink::Body);
    const double x0 = f.width * 0.14, x1 = f.width * 0.86;
    const double y0 = f.height * 0.18, y1 = f.height * 0.82;
    pen.Shape(Corners(x0, y0, x1, y1), Ink::Faint);
    std::vector<SheetPoint> trace;
    for (int k = 0; k <= 24; ++k) {
        const double x = x0 + (x1 - x0) * k / 24.0;
        // 24 steps of pi / 6 make two full periods across the screen, with a swing of 0.3 of its
        // height; the minus sign makes the trace rise first, as y grows downwards.
        trace.push_back({x, (y0 + y1) / 2 - (y1 - y0) * 0.3 * std::sin(std::acos(-1.0) * k / 6.0)});
    }
    pen.Lines(trace, Ink::Line);
}

void Note(const SymbolFrame& f, Pen& pen) {
    // The fold is at most half of either side, so the outline keeps its shape in a small box.
    const double fold = std::min({10.0, f.width / 2, f.height / 2});
    pen.Shape({{0, 0}, {f.width - fold, 0}, {f.width, fold}, {f.width, f.height}, {0, f.height}}, Ink::Body);
    pen.Lines({{f.width - fold, 0}, {f.width - fold, fold}, {f.width, fold}}, Ink::Faint);
    for (size_t k = 0; k < f.lines.size(); ++k) {
        const double y = 6 + kWritingSize * (static_cast<double>(k) + 1);
        // Later lines lie lower still, so the first one past the bottom edge ends the loop.
        if (y > f.height) break;
        pen.Writing({5, y}, f.lines[k], false);
    }
}

void Label(const SymbolFrame& f, Pen& pen) {
    // In the default 100 by 20 box the point is 10 long, half the height, which gives slopes of 45
    // degrees; in a narrow box it takes at most a quarter of the width.
    const double point = std::min(f.height / 2, f.width / 4);
    pen.Shape({{0, 0}, {f.width - point, 0}, {f.width, f.height / 2}, {f.width - point, f.height}, {0, f.height}},
              Ink::Faint);
    if (!f.lines.empty()) pen.Writing({5, f.height / 2 + kWritingSize * 0.35}, f.lines[0], true);
}

}  // namespace

const char* SymbolName(Symbol symbol) {
    switch (symbol) {
        case Symbol::Box:
            return "box";
        case Symbol::Resistor:
            return "resistor";
        case Symbol::Capacitor:
            return "capacitor";
        case Symbol::PolarCapacitor:
            return "polarised-capacitor";
        case Symbol::Inductor:
            return "inductor";
        case Symbol::Diode:
            return "diode";
        case Symbol::VoltageSource:
            return "voltage-source";
        case Symbol::ControlledSource:
            return "controlled-source";
        case Symbol::SignalSource:
            return "signal-source";
        case Symbol::Plot:
            return "plot";
        case Symbol::Switch:
            return "switch";
        case Symbol::Ground:
            return "ground";
        case Symbol::OpAmp:
            return "opamp";
        case Symbol::Bipolar:
            return "bipolar";
        case Symbol::Jfet:
            return "jfet";
        case Symbol::Mosfet:
            return "mosfet";
        case Symbol::Scope:
            return "scope";
        case Symbol::Note:
            return "note";
        case Symbol::Label:
            return "label";
    }
    // Reached only by a value that matches no case, which then counts as a box.
    return "box";
}

Symbol SymbolOf(uint32_t typeId, uint16_t subType) {
    // The first matching row wins, so the rows of a type with a certain SubType must come before
    // its -1 row. For 0x2E808424, SubType 11 gives a switch, while 5 falls through to the voltage
    // source.
    for (const TypeSymbol& t : kTypeSymbols)
        if (t.typeId == typeId && (t.subType < 0 || t.subType == subType)) return t.symbol;
    return Symbol::Box;
}

// A shape declared by the module goes before the built-in one, and `module` may be null. A symbol
// with no standard shape gives nullopt, which the caller has to handle.
std::optional<ComponentShape> DefaultShape(Symbol symbol, const ModuleConfig* module, uint16_t subType) {
    if (module != nullptr && module->shape) return module->ShapeOf(subType);
    switch (symbol) {
        case Symbol::Resistor:
        case Symbol::Inductor:
            return ShapeOf(60, 20, {{0, 10}, {60, 10}});
        case Symbol::Capacitor:
        case Symbol::PolarCapacitor:
            return ShapeOf(20, 40, {{10, 0}, {10, 40}});
        case Symbol::Diode:
        case Symbol::Switch:
            return ShapeOf(40, 20, {{0, 10}, {40, 10}});
        case Symbol::VoltageSource:
        case Symbol::ControlledSource:
            return ShapeOf(40, 60, {{20, 0}, {20, 60}});
        // What the open of a version-2 curve makes of it.
        case Symbol::SignalSource:
        case Symbol::Plot:
            return ShapeOf(16, 16, {{8, 0}, {8, 15}});
        case Symbol::Ground:
            return ShapeOf(30, 20, {{15, 0}});
        case Symbol::OpAmp:
            return ShapeOf(60, 50, {{0, 10}, {0, 40}, {60, 25}});
        case Symbol::Bipolar:
        case Symbol::Jfet:
        case Symbol::Mosfet:
            // Base or gate on the left, then collector or drain at the top right, then emitter or
            // source at the bottom right, matching leads 0, 1 and 2 of the three transistor
            // drawings.
            return ShapeOf(40, 40, {{0, 20}, {40, 0}, {40, 40}});
        case Symbol::Scope:
            return ShapeOf(120, 80, {{0, 40}, {120, 40}});
        case Symbol::Note:
            return ShapeOf(120, 60, {});
        case Symbol::Label:
            return ShapeOf(100, 20, {});
        case Symbol::Box:
            break;
    }
    return std::nullopt;
}

Symbol DrawableSymbol(Symbol symbol, const std::vector<SheetPoint>& pins) {
    switch (symbol) {
        case Symbol::Resistor:
        case Symbol::Inductor:
        case Symbol::Capacitor:
        case Symbol::PolarCapacitor:
        case Symbol::Diode:
        case Symbol::VoltageSource:
        case Symbol::ControlledSource:
        case Symbol::SignalSource:
        case Symbol::Switch:
            // These symbols are laid out between the first two points, so with fewer points, or
            // two that practically coincide, they fall back to the box. The others cope with
            // missing points themselves.
            return pins.size() >= 2 && Length(pins[1] - pins[0]) > 2 * kSamePoint ? symbol : Symbol::Box;
        default:
            return symbol;
    }
}

void DrawSymbol(const SymbolFrame& f, Pen& pen) {
    // Built before the symbol is known to need it; the zero-length stand-by is never drawn from,
    // because DrawableSymbol turns every two-point symbol with fewer than two points into a box.
    const Axis axis = f.pins.size() >= 2 ? Axis(f.pins[0], f.pins[1]) : Axis({0, 0}, {0, 0});
    switch (DrawableSymbol(f.symbol, f.pins)) {
        case Symbol::Resistor:
            return Resistor(axis, pen);
        case Symbol::Inductor:
            return Inductor(axis, pen);
        case Symbol::Capacitor:
            return Capacitor(axis, pen, false);
        case Symbol::PolarCapacitor:
            return Capacitor(axis, pen, true);
        case Symbol::Diode:
            return Diode(axis, pen);
        case Symbol::VoltageSource:
            return Source(axis, pen, false);
        case Symbol::ControlledSource:
            return Source(axis, pen, true);
        case Symbol::SignalSource:
            return SignalSource(axis, pen);
        case Symbol::Switch:
            return Switch(axis, pen);
        case Symbol::Plot:
            return Panel(f, pen, 0, Ink::Body);
        case Symbol::Ground:
            return Ground(f, pen);
        case Symbol::OpAmp:
            return OpAmp(f, pen);
        case Symbol::Bipolar:
            return Bipolar(f, pen);
        case Symbol::Jfet:
            return Jfet(f, pen);
        case Symbol::Mosfet:
            return Mosfet(f, pen);
        case Symbol::Scope:
            return Scope(f, pen);
        case Symbol::Note:
            return Note(f, pen);
        case Symbol::Label:
            return Label(f, pen);
        case Symbol::Box:
            break;
    }
    pen.Shape(Corners(0, 0, f.width, f.height), Ink::Box);
}

}  // namespace tarvers::host
