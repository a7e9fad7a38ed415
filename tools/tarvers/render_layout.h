// The circuit as `tarvers render` draws it: each component's symbol where its
// record places it, its connection points and texts, the wires between the
// points (stored routes, or orthogonal routes made for the links that keep
// none), and the junctions where three or more conductors meet.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reference_host.h"
#include "render_geometry.h"
#include "render_symbols.h"
#include "tarvers/layout.h"

namespace tarvers::host {

// A component without a size (format 3 keeps none) whose kind has no shape of
// its own is drawn as a box of this side.
constexpr double kUnsizedSide = 40;
// Font sizes of a component's label and value, in sheet units.
constexpr double kLabelSize = 13;
constexpr double kValueSize = 12;

// The route stored for link k, in sheet coordinates: the pairs of Points[k]
// before the first (0, 0).
std::vector<SheetPoint> StoredRoute(const TCompoRec& rec, size_t k);

// The samples of a curve block that hold a value (not 10000, and finite), as
// (index, value); empty when the component is no curve source or its area data
// is shorter than a curve block.
std::vector<std::pair<size_t, double>> CurveSamples(const TCompoRec& rec);

// A line of text on the sheet; x is its start, middle or end as `anchor` says.
struct PlacedText {
    std::string text;
    SheetPoint at;
    const char* anchor = "middle";  // SVG's text-anchor
    double size = kValueSize;
    SheetRect Extent() const;
};

struct DrawnPin {
    SheetPoint at;
    Heading heading = Heading::Down;  // the way a wire leaves it
    bool linked = false;              // its link is in use
    bool reached = false;             // a wire ends at it
};

struct DrawnComponent {
    size_t index = 0;
    std::string label;
    SymbolFrame frame;            // the symbol in the frame of its box
    SheetPoint origin;            // the box's top left corner before it is turned
    double angle = 0;             // Angle, in degrees, clockwise
    bool shapeOfItsKind = false;  // the record keeps no size: the size and points of its kind
    SheetRect body;               // the symbol as turned onto the sheet, its box included
    std::vector<DrawnPin> pins;
    std::optional<SheetRect> plot;  // where the curve of a curve source is drawn
    PlacedText labelText;
    std::optional<PlacedText> valueText;

    SheetPoint centre() const { return origin + SheetPoint{frame.width / 2, frame.height / 2}; }
    // A point of the box's frame on the sheet.
    SheetPoint OnSheet(SheetPoint local) const { return Turned(origin + local, centre(), angle); }
};

struct DrawnWire {
    size_t from = 0, fromPoint = 0;
    std::optional<std::pair<size_t, size_t>> to;  // component and point; none: a link to no component here
    std::vector<SheetPoint> points;
    bool routed = false;  // made here, not stored in the file
};

struct Junction {
    SheetPoint at;
    int conductors = 0;
};

struct CircuitDrawing {
    std::vector<DrawnComponent> components;
    std::vector<DrawnWire> wires;
    std::vector<Junction> junctions;
    SheetRect content;  // everything drawn
};

// Lays out the host's components 0 .. Count - 1.
CircuitDrawing LayOut(const ReferenceHost& host);

}  // namespace tarvers::host
