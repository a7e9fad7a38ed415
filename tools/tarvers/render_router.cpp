#include "render_router.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace tarvers::host {

namespace {

// The costs of a route besides its length, in sheet units.
constexpr double kBend = 24;
constexpr double kAlongWire = 40;  // a unit of length run along another wire
constexpr double kCrossing = 12;   // crossing another wire
constexpr double kTouch = 400;     // turning on another wire, meeting its corner or its end
// Lines a wire may take beside another one, this far from it.
constexpr double kBeside = 10;

// The sorted coordinates of a grid within [lo, hi], with a line halfway
// between two that lie far apart, so that wires can keep off bodies and off
// each other.
std::vector<double> Lines(std::vector<double> v, double lo, double hi) {
    v.erase(std::remove_if(v.begin(), v.end(), [&](double c) { return c < lo || c > hi; }), v.end());
    std::sort(v.begin(), v.end());
    std::vector<double> out;
    for (double c : v)
        if (out.empty() || c - out.back() >= kSamePoint) out.push_back(c);
    std::vector<double> withMiddles;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i > 0 && out[i] - out[i - 1] > 4 * WireRouter::kClearance) withMiddles.push_back((out[i] + out[i - 1]) / 2);
        withMiddles.push_back(out[i]);
    }
    return withMiddles;
}

// The index of `c` among `axis`, which holds it.
size_t IndexOf(const std::vector<double>& axis, double c) {
    auto it = std::lower_bound(axis.begin(), axis.end(), c - kSamePoint / 2);
    return static_cast<size_t>(it - axis.begin());
}

// The indexes of the lines strictly between lo and hi.
std::pair<size_t, size_t> Between(const std::vector<double>& axis, double lo, double hi) {
    const auto first = std::upper_bound(axis.begin(), axis.end(), lo + kSamePoint / 2);
    const auto last = std::lower_bound(axis.begin(), axis.end(), hi - kSamePoint / 2);
    return {static_cast<size_t>(first - axis.begin()), static_cast<size_t>(last - axis.begin())};
}

bool Horizontal(Heading h) {
    return h == Heading::Left || h == Heading::Right;
}

Heading Reverse(Heading h) {
    switch (h) {
        case Heading::Left:
            return Heading::Right;
        case Heading::Right:
            return Heading::Left;
        case Heading::Up:
            return Heading::Down;
        case Heading::Down:
            break;
    }
    return Heading::Up;
}

}  // namespace

std::vector<SheetPoint> TurningPoints(const std::vector<SheetPoint>& path) {
    std::vector<SheetPoint> out;
    for (const SheetPoint& p : path) {
        if (!out.empty() && Near(out.back(), p)) continue;
        if (out.size() >= 2) {
            const SheetPoint a = out[out.size() - 2];
            const SheetPoint b = out.back();
            const bool straight = (std::fabs(a.x - b.x) < kSamePoint && std::fabs(b.x - p.x) < kSamePoint) ||
                                  (std::fabs(a.y - b.y) < kSamePoint && std::fabs(b.y - p.y) < kSamePoint);
            const bool forward = (b.x - a.x) * (p.x - b.x) + (b.y - a.y) * (p.y - b.y) > 0;
            if (straight && forward)
                out.back() = p;
            else
                out.push_back(p);
            continue;
        }
        out.push_back(p);
    }
    if (out.size() == 1) out.push_back(out.front());
    return out;
}

// The grid of one search: its lines, and per node and edge whether a body
// blocks it and how the wires drawn so far use it.
struct RouteGrid {
    std::vector<double> xs, ys;
    size_t nx = 0, ny = 0;
    std::vector<uint8_t> blocked;             // nodes inside a body
    std::vector<uint8_t> blockedH, blockedV;  // edge from node (i, j) to (i + 1, j), and to (i, j + 1)
    std::vector<uint8_t> busyH, busyV;        // edges along a wire
    std::vector<uint8_t> throughH, throughV;  // nodes a horizontal, a vertical wire passes through
    std::vector<uint8_t> touch;               // corners and ends of wires, ends still to come

    size_t Node(size_t i, size_t j) const { return j * nx + i; }
    SheetPoint At(size_t node) const { return {xs[node % nx], ys[node / nx]}; }
};

WireRouter::WireRouter(std::vector<SheetRect> bodies) {
    for (SheetRect& b : bodies) {
        if (b.empty()) continue;
        everything_.Add(b);
        bodies_.push_back(b.Grown(kClearance));
    }
}

void WireRouter::Occupy(const std::vector<SheetPoint>& route) {
    if (route.empty()) return;
    const size_t wire = wireEnds_.size();
    wireEnds_.emplace_back(route.front(), route.back());
    for (size_t k = 1; k < route.size(); ++k) {
        SheetPoint a = route[k - 1], b = route[k];
        everything_.Add(a);
        everything_.Add(b);
        if (b.x < a.x || b.y < a.y) std::swap(a, b);
        occupied_.push_back({a, b, wire});
    }
}

WireRouter::Joined WireRouter::SameNet(SheetPoint a, SheetPoint b) const {
    Joined joined(wireEnds_.size(), false);
    for (size_t w = 0; w < wireEnds_.size(); ++w)
        for (SheetPoint end : {wireEnds_[w].first, wireEnds_[w].second})
            if (Near(end, a) || Near(end, b)) joined[w] = true;
    return joined;
}

void WireRouter::Reserve(const WireEnd& end) {
    reserved_.push_back(Escape(end));
    everything_.Add(end.point);
}

SheetPoint WireRouter::Escape(const WireEnd& end) {
    const SheetRect grown = end.body.Grown(kClearance);
    double reach = kClearance;
    if (!end.body.empty()) {
        switch (end.heading) {
            case Heading::Left:
                reach = end.point.x - grown.x0;
                break;
            case Heading::Right:
                reach = grown.x1 - end.point.x;
                break;
            case Heading::Up:
                reach = end.point.y - grown.y0;
                break;
            case Heading::Down:
                reach = grown.y1 - end.point.y;
                break;
        }
    }
    return end.point + Step(end.heading) * std::max(reach, kClearance / 2);
}

namespace {

// Marks the grid's edges along a wire, and beside it closer than kBeside, as
// busy, and the nodes that it passes through.
void MarkAlong(RouteGrid& g, SheetPoint a, SheetPoint b) {
    const bool horizontal = std::fabs(a.y - b.y) < kSamePoint;
    if (!horizontal && std::fabs(a.x - b.x) >= kSamePoint) return;
    const double fixed = horizontal ? a.y : a.x;
    const double lo = horizontal ? a.x : a.y, hi = horizontal ? b.x : b.y;
    const std::vector<double>& across = horizontal ? g.ys : g.xs;
    const std::vector<double>& along = horizontal ? g.xs : g.ys;
    auto node = [&](size_t k, size_t line) { return horizontal ? g.Node(k, line) : g.Node(line, k); };
    std::vector<uint8_t>& busy = horizontal ? g.busyH : g.busyV;
    std::vector<uint8_t>& through = horizontal ? g.throughH : g.throughV;
    const auto [first, last] = Between(across, fixed - kBeside, fixed + kBeside);
    for (size_t line = first; line < last; ++line) {
        const bool on = std::fabs(across[line] - fixed) < kSamePoint;
        for (size_t k = IndexOf(along, lo); k < along.size() && along[k] <= hi + kSamePoint / 2; ++k) {
            if (on && along[k] > lo + kSamePoint && along[k] < hi - kSamePoint) through[node(k, line)] = 1;
            if (k + 1 < along.size() && along[k + 1] <= hi + kSamePoint / 2) busy[node(k, line)] = 1;
        }
    }
}

// Marks the nodes inside a body, and the edges that run through it, as blocked.
void Block(RouteGrid& g, const SheetRect& b) {
    const auto [i0, i1] = Between(g.xs, b.x0, b.x1);
    const auto [j0, j1] = Between(g.ys, b.y0, b.y1);
    for (size_t j = j0; j < j1; ++j)
        for (size_t i = i0 > 0 ? i0 - 1 : 0; i < i1 && i + 1 < g.nx; ++i) g.blockedH[g.Node(i, j)] = 1;
    for (size_t i = i0; i < i1; ++i)
        for (size_t j = j0 > 0 ? j0 - 1 : 0; j < j1 && j + 1 < g.ny; ++j) g.blockedV[g.Node(i, j)] = 1;
    for (size_t j = j0; j < j1; ++j)
        for (size_t i = i0; i < i1; ++i) g.blocked[g.Node(i, j)] = 1;
}

void MarkTouch(RouteGrid& g, SheetPoint p) {
    if (g.xs.empty() || g.ys.empty() || p.x < g.xs.front() || p.x > g.xs.back() || p.y < g.ys.front() ||
        p.y > g.ys.back())
        return;
    const size_t i = IndexOf(g.xs, p.x), j = IndexOf(g.ys, p.y);
    if (i < g.nx && j < g.ny && Near(g.At(g.Node(i, j)), p)) g.touch[g.Node(i, j)] = 1;
}

// The node next to `node` in direction d and the edge between them; false at
// the grid's edge.
bool Neighbour(const RouteGrid& g, size_t node, Heading d, size_t& next, size_t& edge) {
    const size_t i = node % g.nx, j = node / g.nx;
    switch (d) {
        case Heading::Left:
            if (i == 0) return false;
            next = edge = g.Node(i - 1, j);
            return true;
        case Heading::Right:
            if (i + 1 >= g.nx) return false;
            next = g.Node(i + 1, j);
            break;
        case Heading::Up:
            if (j == 0) return false;
            next = edge = g.Node(i, j - 1);
            return true;
        case Heading::Down:
            if (j + 1 >= g.ny) return false;
            next = g.Node(i, j + 1);
            break;
    }
    edge = node;
    return true;
}

// What one step costs, from `node` reached heading `heading` to `next` in
// direction d; arriving at the goal, its last stretch is to head `arrive`.
double StepCost(const RouteGrid& g, size_t node, Heading heading, size_t next, size_t edge, Heading d, size_t goal,
                Heading arrive) {
    const bool across = Horizontal(d);
    const double length = Length(g.At(next) - g.At(node));
    double step = length;
    if (d != heading) step += kBend + (g.touch[node] || g.throughH[node] || g.throughV[node] ? kTouch : 0);
    if ((across ? g.busyH : g.busyV)[edge]) step += length * kAlongWire;
    if (next == goal) return step + (d != arrive ? kBend : 0);
    if (g.touch[next]) step += kTouch;
    if ((across ? g.throughV : g.throughH)[next]) step += kCrossing;
    return step;
}

}  // namespace

RouteGrid WireRouter::MakeGrid(const SheetRect& window, SheetPoint from, SheetPoint to, const Joined& joined) const {
    std::vector<double> xs{window.x0, window.x1, from.x, to.x};
    std::vector<double> ys{window.y0, window.y1, from.y, to.y};
    for (const SheetRect& b : bodies_) {
        if (!b.Overlaps(window)) continue;
        xs.insert(xs.end(), {b.x0, b.x1});
        ys.insert(ys.end(), {b.y0, b.y1});
    }
    for (const Segment& s : occupied_) {
        xs.insert(xs.end(), {s.a.x, s.b.x});
        ys.insert(ys.end(), {s.a.y, s.b.y});
        if (s.a.x == s.b.x) xs.insert(xs.end(), {s.a.x - kBeside, s.a.x + kBeside});
        if (s.a.y == s.b.y) ys.insert(ys.end(), {s.a.y - kBeside, s.a.y + kBeside});
    }
    for (const SheetPoint& p : reserved_) {
        xs.push_back(p.x);
        ys.push_back(p.y);
    }
    RouteGrid g;
    g.xs = Lines(xs, window.x0, window.x1);
    g.ys = Lines(ys, window.y0, window.y1);
    g.nx = g.xs.size();
    g.ny = g.ys.size();
    for (auto* v : {&g.blocked, &g.blockedH, &g.blockedV, &g.busyH, &g.busyV, &g.throughH, &g.throughV, &g.touch})
        v->assign(g.nx * g.ny, 0);
    // A body that holds an end of this wire does not block it: the two
    // components stand closer than the clearance.
    for (const SheetRect& b : bodies_)
        if (b.Overlaps(window) && !b.HasInside(from) && !b.HasInside(to)) Block(g, b);
    for (const SheetPoint& p : reserved_) MarkTouch(g, p);
    // The wires of the route's own net are free to join and to run along.
    for (const Segment& s : occupied_) {
        if (joined[s.wire]) continue;
        MarkTouch(g, s.a);
        MarkTouch(g, s.b);
        MarkAlong(g, s.a, s.b);
    }
    return g;
}

bool WireRouter::Search(const SheetRect& window, const WireEnd& a, const WireEnd& b, const Joined& joined,
                        std::vector<SheetPoint>& path) const {
    const SheetPoint from = Escape(a), to = Escape(b);
    RouteGrid g = MakeGrid(window, from, to, joined);
    const size_t start = g.Node(IndexOf(g.xs, from.x), IndexOf(g.ys, from.y));
    const size_t goal = g.Node(IndexOf(g.xs, to.x), IndexOf(g.ys, to.y));
    // Its own ends are reserved for this wire (and for another that shares a
    // connection point with it).
    g.touch[start] = 0;
    g.touch[goal] = 0;

    // A*: the states are a node and the heading the route has there.
    const size_t states = g.nx * g.ny * 4;
    std::vector<double> cost(states, std::numeric_limits<double>::infinity());
    std::vector<size_t> parent(states, states);
    using Entry = std::pair<double, size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    auto guess = [&](size_t node) {
        const SheetPoint p = g.At(node), q = g.At(goal);
        return std::fabs(p.x - q.x) + std::fabs(p.y - q.y);
    };
    const size_t first = start * 4 + static_cast<size_t>(a.heading);
    cost[first] = 0;
    open.push({guess(start), first});
    size_t reached = states;
    while (!open.empty() && reached == states) {
        const auto [f, state] = open.top();
        open.pop();
        const size_t node = state / 4;
        const auto heading = static_cast<Heading>(state % 4);
        if (f > cost[state] + guess(node) + 1e-9) continue;
        if (node == goal) reached = state;
        for (Heading d : {Heading::Left, Heading::Right, Heading::Up, Heading::Down}) {
            size_t next = 0, edge = 0;
            if (node == goal || d == Reverse(heading) || !Neighbour(g, node, d, next, edge)) continue;
            if ((Horizontal(d) ? g.blockedH : g.blockedV)[edge] || (g.blocked[next] && next != goal)) continue;
            const double c = cost[state] + StepCost(g, node, heading, next, edge, d, goal, Reverse(b.heading));
            const size_t into = next * 4 + static_cast<size_t>(d);
            if (c < cost[into]) {
                cost[into] = c;
                parent[into] = state;
                open.push({c + guess(next), into});
            }
        }
    }
    if (reached == states) return false;
    path = {b.point};
    for (size_t s = reached; s != states; s = parent[s]) path.push_back(g.At(s / 4));
    path.push_back(a.point);
    std::reverse(path.begin(), path.end());
    return true;
}

std::vector<SheetPoint> WireRouter::Plain(const WireEnd& a, const WireEnd& b) {
    const SheetPoint from = Escape(a), to = Escape(b);
    return TurningPoints({a.point, from, {to.x, from.y}, to, b.point});
}

std::vector<SheetPoint> WireRouter::Route(const WireEnd& a, const WireEnd& b) {
    std::vector<SheetPoint> path;
    if (Near(a.point, b.point)) {
        path = {a.point, b.point};
    } else {
        const SheetPoint from = Escape(a), to = Escape(b);
        SheetRect span;
        span.Add(from);
        span.Add(to);
        SheetRect all = everything_;
        all.Add(span);
        // Near the two ends first, then wider: a route rarely needs the whole
        // circuit, and a small grid is quick.
        const SheetRect windows[] = {span.Grown(6 * kClearance), span.Grown(24 * kClearance),
                                     all.Grown(8 * kClearance)};
        const Joined joined = SameNet(a.point, b.point);
        bool found = false;
        for (const SheetRect& w : windows)
            if ((found = Search(w, a, b, joined, path))) break;
        // Nothing leads around: a plain corner, through whatever lies between.
        if (!found) path = Plain(a, b);
    }
    path = TurningPoints(path);
    Occupy(path);
    return path;
}

}  // namespace tarvers::host
