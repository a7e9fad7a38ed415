// The schematic symbols of `tarvers render`, in the style of IEC 60617: which
// symbol a component type draws, the shape a component gets when its record
// keeps none, and each symbol's strokes in the frame of the component's box.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "manifest.h"
#include "render_geometry.h"

namespace tarvers::host {

enum class Symbol {
    Box,  // a type the tool does not know: a labelled box
    Resistor,
    Capacitor,
    PolarCapacitor,
    Inductor,
    Diode,
    VoltageSource,
    ControlledSource,  // a source that follows another component
    SignalSource,      // a curve source too small to hold its plot
    Plot,              // a curve source whose box holds its plot
    Switch,
    Ground,
    OpAmp,
    Bipolar,
    Jfet,
    Mosfet,
    Scope,
    Note,
    Label,
};

// The name of the symbol in the picture's data-symbol attributes.
const char* SymbolName(Symbol symbol);

// The symbol that draws a component of this type and SubType, before its size
// is known (a curve source is a Plot here).
Symbol SymbolOf(uint32_t typeId, uint16_t subType);

// The size and connection points of a component of this symbol whose record
// keeps none: what the component's module gives it where the manifest says, else
// the symbol's own (a Box has none).
std::optional<ComponentShape> DefaultShape(Symbol symbol, const ModuleConfig* module, uint16_t subType);

// How a stroke of a symbol is painted.
enum class Ink {
    Body,   // an outline filled with the sheet's colour, under the wires
    Line,   // a plain stroke
    Bold,   // a heavy stroke: capacitor plates, bars
    Solid,  // filled with the symbol's colour: a diode's triangle, arrow heads
    Faint,  // a light stroke: a scope's screen, a label's frame
    Box,    // the box of a type the tool does not know
};

// What a symbol is drawn with.  Points are in the frame of the component's box,
// (0, 0) its top left corner before it is turned; a pen turns them onto the sheet.
class Pen {
public:
    virtual ~Pen() = default;
    virtual void Lines(const std::vector<SheetPoint>& points, Ink ink) = 0;
    virtual void Shape(const std::vector<SheetPoint>& points, Ink ink) = 0;
    virtual void Circle(SheetPoint centre, double radius, Ink ink) = 0;
    // A polarity mark, '+' or '-', kept upright however the component is turned.
    virtual void Sign(SheetPoint at, char sign) = 0;
    // A line of text inside the symbol (notes, labels), upright, starting at `at`.
    virtual void Writing(SheetPoint at, const std::string& text, bool bold) = 0;
};

// Everything a symbol is drawn from.
struct SymbolFrame {
    Symbol symbol = Symbol::Box;
    double width = 0;
    double height = 0;
    std::vector<SheetPoint> pins;    // the connection points in the box's frame
    bool oppositePolarity = false;   // PNP, P-channel
    std::vector<std::string> lines;  // what a note or a label writes inside
};

// The symbol as these connection points let it be drawn: a symbol drawn between
// two points whose first two points are missing or coincide is drawn as a box.
Symbol DrawableSymbol(Symbol symbol, const std::vector<SheetPoint>& pins);

// Draws the symbol.  Its leads run from the body to the connection points
// exactly, so that the wires that end there meet them.
void DrawSymbol(const SymbolFrame& frame, Pen& pen);

// The font sizes, in sheet units, of the texts inside symbols.
constexpr double kWritingSize = 11;

}  // namespace tarvers::host
