// Plane geometry of the pictures that `tarvers render` draws, in sheet units
// (one unit a pixel at Zoom 100, y growing downwards).
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvers::host {

struct SheetPoint {
    double x = 0;
    double y = 0;
    bool operator==(const SheetPoint& o) const { return x == o.x && y == o.y; }
};

inline SheetPoint operator+(SheetPoint a, SheetPoint b) {
    return {a.x + b.x, a.y + b.y};
}
inline SheetPoint operator-(SheetPoint a, SheetPoint b) {
    return {a.x - b.x, a.y - b.y};
}
inline SheetPoint operator*(SheetPoint a, double f) {
    return {a.x * f, a.y * f};
}
inline double Length(SheetPoint v) {
    return std::hypot(v.x, v.y);
}

// Points closer than this are one point: turned coordinates carry rounding.
constexpr double kSamePoint = 0.01;

inline bool Near(SheetPoint a, SheetPoint b) {
    return std::fabs(a.x - b.x) < kSamePoint && std::fabs(a.y - b.y) < kSamePoint;
}

// An axis-aligned rectangle; an empty one takes in nothing until a point is added.
struct SheetRect {
    double x0 = std::numeric_limits<double>::max();
    double y0 = std::numeric_limits<double>::max();
    double x1 = std::numeric_limits<double>::lowest();
    double y1 = std::numeric_limits<double>::lowest();

    static SheetRect Of(double x, double y, double width, double height) { return {x, y, x + width, y + height}; }
    bool empty() const { return x0 > x1 || y0 > y1; }
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    SheetPoint centre() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
    void Add(SheetPoint p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    void Add(const SheetRect& r) {
        if (r.empty()) return;
        Add(SheetPoint{r.x0, r.y0});
        Add(SheetPoint{r.x1, r.y1});
    }
    SheetRect Grown(double by) const { return empty() ? *this : SheetRect{x0 - by, y0 - by, x1 + by, y1 + by}; }
    // Strictly inside: a point on the edge is outside.
    bool HasInside(SheetPoint p) const { return p.x > x0 && p.x < x1 && p.y > y0 && p.y < y1; }
    bool Overlaps(const SheetRect& r) const {
        return !empty() && !r.empty() && r.x0 < x1 && r.x1 > x0 && r.y0 < y1 && r.y1 > y0;
    }
};

// Turns `p` about `centre` by `degrees`, clockwise on the sheet (y grows
// downwards), as SVG's rotate() does.  Quarter turns are exact.
inline SheetPoint Turned(SheetPoint p, SheetPoint centre, double degrees) {
    const double a = std::fmod(degrees, 360.0);
    if (a == 0) return p;
    const double dx = p.x - centre.x;
    const double dy = p.y - centre.y;
    if (a == 90 || a == -270) return {centre.x - dy, centre.y + dx};
    if (a == 180 || a == -180) return {centre.x - dx, centre.y - dy};
    if (a == 270 || a == -90) return {centre.x + dy, centre.y - dx};
    const double r = a * std::acos(-1.0) / 180.0;
    const double c = std::cos(r);
    const double s = std::sin(r);
    return {centre.x + dx * c - dy * s, centre.y + dx * s + dy * c};
}

// The four ways a wire leaves a connection point.
enum class Heading { Left, Right, Up, Down };

inline SheetPoint Step(Heading h) {
    switch (h) {
        case Heading::Left:
            return {-1, 0};
        case Heading::Right:
            return {1, 0};
        case Heading::Up:
            return {0, -1};
        case Heading::Down:
            break;
    }
    return {0, 1};
}

// The heading nearest to the direction of `v` (vertical on a tie); Down for a
// vector of no length.
inline Heading HeadingOf(SheetPoint v) {
    if (std::fabs(v.x) > std::fabs(v.y) + kSamePoint) return v.x < 0 ? Heading::Left : Heading::Right;
    return v.y < 0 ? Heading::Up : Heading::Down;
}

}  // namespace tarvers::host
