// `tarvers render`: a picture of the circuit in the host's document as SVG, laid
// out as the host lays it: the sheet, each component as its box turned by its
// angle, its label and first text, the links between their connection points
// along their stored routes, and the sampled curve of a curve source.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "reference_host.h"
#include "tarvers/layout.h"

namespace tarvers::host {

struct SheetPoint {
    double x = 0;
    double y = 0;
};

// A component without a size (format 3 keeps none) is drawn as a box of this side.
constexpr double kUnsizedSide = 40;

// The box as drawn: its position and size, or kUnsizedSide for an extent of 0.
struct DrawnBox {
    double x, y, width, height;
    double cx() const { return x + width / 2; }
    double cy() const { return y + height / 2; }
};
DrawnBox BoxOf(const TCompoRec& rec);

// Turns `p` about `centre` by `degrees`, clockwise on the sheet (y grows
// downwards), as SVG's rotate() does.
SheetPoint Turned(SheetPoint p, SheetPoint centre, double degrees);

// Where connection point k of the component sits on the sheet: its position plus
// the link's OffsetX and OffsetY, turned with the component about its box.
SheetPoint LinkPoint(const TCompoRec& rec, size_t k);

// The route stored for link k, in sheet coordinates: the pairs of Points[k]
// before the first (0, 0).
std::vector<SheetPoint> StoredRoute(const TCompoRec& rec, size_t k);

// The samples of a curve block that hold a value (not 10000, and finite), as
// (index, value); empty when the component is no curve source or its area data
// is shorter than a curve block.
std::vector<std::pair<size_t, double>> CurveSamples(const TCompoRec& rec);

// The SVG document of the host's components 0 .. Count - 1; `file` names the
// circuit in the picture's title.
std::string RenderCircuit(const ReferenceHost& host, const std::string& file);

}  // namespace tarvers::host
