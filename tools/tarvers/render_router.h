// Orthogonal routes for the links that keep no route of their own (formats 2
// to 4 store none): each wire leaves its connection points straight out of
// their components, then runs horizontally and vertically around the other
// components, away from the wires already drawn where it can.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "render_geometry.h"

namespace tarvers::host {

struct RouteGrid;

// One end of a wire: the connection point, the way the wire leaves it, and the
// body of its own component (none: an empty rectangle).
struct WireEnd {
    SheetPoint point;
    Heading heading = Heading::Down;
    SheetRect body;
};

class WireRouter {
public:
    // `bodies`: what wires keep out of, the components as drawn.
    explicit WireRouter(std::vector<SheetRect> bodies);

    // Wires already drawn (stored routes), which the routes keep off; and the
    // ends of the wires still to come, which routes do not pass through.
    void Occupy(const std::vector<SheetPoint>& route);
    void Reserve(const WireEnd& end);

    // A route from a to b, its first and last points the two connection points,
    // every segment horizontal or vertical.  The route then counts as drawn.
    // A wire drawn before that ends at a or b is of the same net: the route may
    // join it and run along it to that point, as a schematic draws a T.
    std::vector<SheetPoint> Route(const WireEnd& a, const WireEnd& b);

    // The route that takes no account of anything: straight out of a, across,
    // along and into b.
    static std::vector<SheetPoint> Plain(const WireEnd& a, const WireEnd& b);

    // How far a wire keeps from a body it passes.
    static constexpr double kClearance = 10;

private:
    struct Segment {
        SheetPoint a, b;  // a before b: left to right or top to bottom
        size_t wire;      // the index of its wire in wireEnds_
    };
    // Per wire drawn, whether it ends at one of the two points of the wire
    // being routed.
    using Joined = std::vector<bool>;

    static SheetPoint Escape(const WireEnd& end);
    bool Search(const SheetRect& window, const WireEnd& a, const WireEnd& b, const Joined& joined,
                std::vector<SheetPoint>& path) const;
    RouteGrid MakeGrid(const SheetRect& window, SheetPoint from, SheetPoint to, const Joined& joined) const;
    Joined SameNet(SheetPoint a, SheetPoint b) const;

    std::vector<SheetRect> bodies_;  // grown by the clearance
    SheetRect everything_;
    std::vector<Segment> occupied_;
    std::vector<std::pair<SheetPoint, SheetPoint>> wireEnds_;  // the first and last point of each wire drawn
    std::vector<SheetPoint> reserved_;
};

// Corners only: the points of a path where it turns, and its two ends.
std::vector<SheetPoint> TurningPoints(const std::vector<SheetPoint>& path);

}  // namespace tarvers::host
