/*
 * Decodes glyph outlines from verb and coordinate arrays, reshapes them, and turns them into line
 * segments or FreeType's point and tag arrays. A path is a flat list of elements whose verb says
 * how many points count; an element doesn't store its start, so code that needs it tracks the
 * current point. Emboldening goes through Pen, which relies on positive signed area: signed_area
 * tells the direction and reversed turns it round.
 */
#include "quarn/quarn/text/outline.hpp"

#include <algorithm>
#include <cmath>

namespace quarn::text::outline {

namespace {

// Close has no points, so end_of must not be given one: its index would wrap below zero.
std::size_t points_of(Verb v) {
    switch (v) {
    case Verb::Move:
    case Verb::Line:
        return 1;
    case Verb::Quad:
        return 2;
    case Verb::Cubic:
        return 3;
    case Verb::Close:
        return 0;
    }
    return 0;
}

Point lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
Point mid(Point a, Point b) { return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; }
// Rounds to float precision while staying in double, so later arithmetic starts from values a
// float can hold.
double f32(double v) { return static_cast<double>(static_cast<float>(v)); }
Point f32(Point p) { return {f32(p.x), f32(p.y)}; }
double coord(const Point& p, int axis) { return axis == 0 ? p.x : p.y; }

// The end point of an element (its only point for move and line).
Point end_of(const Element& e) { return e.p[points_of(e.verb) - 1]; }

// De Casteljau's construction: three rounds of interpolation at t. Both halves share the point m
// exactly, so no gap opens between them.
std::array<Cubic, 2> split_cubic(const Cubic& c, double t) {
    const Point a = lerp(c[0], c[1], t), b = lerp(c[1], c[2], t), d = lerp(c[2], c[3], t);
    const Point ab = lerp(a, b, t), bd = lerp(b, d, t);
    const Point m = lerp(ab, bd, t);
    return {Cubic{c[0], a, ab, m}, Cubic{m, bd, d, c[3]}};
}

// Writes a quadratic as the same curve in cubic form, each control two thirds of the way from an
// end to the old one. Ends 0 and 6 with control 3 give controls 2 and 4.
Cubic raise(Point p0, Point c, Point p2) {
    return {p0, Point{p0.x + 2.0 / 3.0 * (c.x - p0.x), p0.y + 2.0 / 3.0 * (c.y - p0.y)},
            Point{p2.x + 2.0 / 3.0 * (c.x - p2.x), p2.y + 2.0 / 3.0 * (c.y - p2.y)}, p2};
}

// ½∮(x dy − y dx) over a cubic, by three-point Gauss–Legendre: the integrand has degree 5,
// which that rule integrates exactly.
double cubic_area(const Cubic& c) {
    static constexpr double nodes[3] = {-0.7745966692414834, 0.0, 0.7745966692414834};
    static constexpr double weights[3] = {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        // Maps the rule's nodes from −1..1 to the curve's 0..1.
        const double t = 0.5 * (nodes[i] + 1.0), u = 1.0 - t;
        const double x =
            u * u * u * c[0].x + 3 * u * u * t * c[1].x + 3 * u * t * t * c[2].x + t * t * t * c[3].x;
        const double y =
            u * u * u * c[0].y + 3 * u * u * t * c[1].y + 3 * u * t * t * c[2].y + t * t * t * c[3].y;
        const double dx =
            3 * (u * u * (c[1].x - c[0].x) + 2 * u * t * (c[2].x - c[1].x) + t * t * (c[3].x - c[2].x));
        const double dy =
            3 * (u * u * (c[1].y - c[0].y) + 2 * u * t * (c[2].y - c[1].y) + t * t * (c[3].y - c[2].y));
        sum += weights[i] * 0.5 * (x * dy - y * dx);
    }
    return 0.5 * sum; // the interval 0..1 is half of −1..1
}

// The signed area of the triangle formed with the origin. Over a closed contour the parts outside
// cancel out.
double line_area(Point a, Point b) { return 0.5 * (a.x * b.y - b.x * a.y); }

// A step within TINY of zero counts as no movement, so rounding noise doesn't choose a direction.
int sign(double d) {
    constexpr double TINY = 0x1p-150;
    return d > TINY ? 1 : d < -TINY ? -1 : 0;
}

// Walks a path of positive area, offsetting each monotone piece outwards.
class Pen {
  public:
    Pen(Path& out, float rx, float ry) : out_(out), rx_(rx), ry_(ry) {}

    void move(Point p) {
        close();
        first_ = prev_ = p;
        started_ = true;
    }
    void line(Point end) { segment(end, nullptr); }
    void cubic(const Cubic& c) {
        // Splits in x, then each part in y. Every piece then keeps one direction on both axes, so
        // a single offset fits all of it.
        for (const Cubic& px : split_monotone(c, 0))
            for (const Cubic& py : split_monotone(px, 1))
                segment(py[3], &py);
    }
    // Draws the edge back to the contour's first point as a segment of its own, because that edge
    // needs its offset too. Does nothing when no segment has been drawn, so a lone move leaves no
    // output.
    void close() {
        if (open_) {
            segment(first_, nullptr);
            out_.push_back({Verb::Close, {}});
            open_ = false;
        }
    }
    Point prev() const { return prev_; }
    bool started() const { return started_; }

  private:
    void segment(Point end, const Cubic* c) {
        const int sx = sign(end.x - prev_.x), sy = sign(end.y - prev_.y);
        // Horizontally an edge moves by rx to its outer side. Vertically the offset is 0 going
        // right, ry going straight up or down and 2 * ry going left, so all growth is upwards and
        // the bottom stays put. With both radii 1, a counterclockwise square from 0 to 10 comes to
        // span −1 to 11 across and 0 to 12 up.
        const Point n{sy * double{rx_}, -sx * double{ry_} + double{ry_}};
        auto moved = [&](Point p) { return Point{p.x + n.x, p.y + n.y}; };
        // Neighbouring pieces have different offsets, so a line joins the last moved end to this
        // moved start. The first piece opens the contour with a move instead.
        out_.push_back({open_ ? Verb::Line : Verb::Move, {moved(prev_)}});
        open_ = true;
        if (c)
            out_.push_back({Verb::Cubic, {moved((*c)[1]), moved((*c)[2]), moved(end)}});
        else
            out_.push_back({Verb::Line, {moved(end)}});
        // Keeps the end without its offset, so offsets don't add up from piece to piece.
        prev_ = f32(end);
    }

    Path& out_;
    float rx_, ry_;
    Point prev_{}, first_{};
    bool open_ = false;
    bool started_ = false;
};

} // namespace

// Decodes until the verbs run out or one asks for more points than are left; what was read before
// that is kept. An odd number at the end of the coordinates is ignored.
Path outline_path(std::span<const std::uint8_t> verbs, std::span<const float> xy, double scale) {
    Path out;
    std::size_t next = 0; // point index
    const std::size_t points = xy.size() / 2;
    for (std::uint8_t v : verbs) {
        // Code 2 is the cubic and 3 the quadratic, unlike the order by point count. Codes from 4
        // up all mean close.
        static constexpr Verb by_code[4] = {Verb::Move, Verb::Line, Verb::Cubic, Verb::Quad};
        const Verb verb = v < 4 ? by_code[v] : Verb::Close;
        const std::size_t n = points_of(verb);
        if (n > points - next)
            break;
        Element e{verb, {}};
        for (std::size_t i = 0; i < n; ++i, ++next)
            e.p[i] = {double{xy[2 * next]} * scale, double{xy[2 * next + 1]} * scale};
        out.push_back(e);
    }
    return out;
}

// Builds the point list contour by contour. Lines and curves that come before a move, or after a
// close with no new move, are left out, since they would belong to no contour.
Commands outline_commands(std::span<const Element> path) {
    Commands c;
    bool open = false;
    auto end_contour = [&] {
        // Stores the index of the contour's last point, counted over the whole outline: two
        // contours of four points end at 3 and 7.
        if (open && !c.xy.empty())
            c.contour_ends.push_back(static_cast<short>(c.xy.size() / 2 - 1));
        open = false;
    };
    auto put = [&](Point p, char tag) {
        c.xy.push_back(static_cast<float>(p.x));
        c.xy.push_back(static_cast<float>(p.y));
        c.tags.push_back(tag);
    };
    // FreeType's point tags: on the curve, quadratic control, cubic control.
    constexpr char ON = 1, CONIC = 0, CUBIC = 2;
    for (const Element& e : path) {
        switch (e.verb) {
        case Verb::Move:
            end_contour();
            put(e.p[0], ON);
            open = true;
            break;
        case Verb::Line:
            if (!open)
                break;
            put(e.p[0], ON);
            break;
        case Verb::Quad:
            if (!open)
                break;
            put(e.p[0], CONIC);
            put(e.p[1], ON);
            break;
        case Verb::Cubic:
            if (!open)
                break;
            put(e.p[0], CUBIC);
            put(e.p[1], CUBIC);
            put(e.p[2], ON);
            break;
        case Verb::Close:
            end_contour();
            break;
        }
    }
    end_contour();
    return c;
}

// Slants by moving x in proportion to height, so points at y = 0 stay. With factor 0.2, a point at
// y = 10 moves right by 2.
void shear_path(Path& path, double factor) {
    for (Element& e : path)
        for (std::size_t i = 0; i < points_of(e.verb); ++i)
            e.p[i].x += e.p[i].y * factor;
}

Element offset_element(const Element& e, Point by) {
    Element out = e;
    for (std::size_t i = 0; i < points_of(e.verb); ++i)
        out.p[i] = {e.p[i].x + by.x, e.p[i].y + by.y};
    return out;
}

// Cuts a cubic where its derivative along one axis is zero, giving one to three pieces in order.
std::vector<Cubic> split_monotone(const Cubic& c, int axis) {
    const double p0 = coord(c[0], axis), p1 = coord(c[1], axis), p2 = coord(c[2], axis),
                 p3 = coord(c[3], axis);
    // A third of the derivative is a·t² + 2b·t + cc, and d is a quarter of its discriminant.
    // Values 0, 3, 3, 0 give a = 0, b = −3, cc = 3 and one root, 0.5.
    const double a = (p3 - p0) + 3 * (p1 - p2), b = p0 - 2 * p1 + p2, cc = p1 - p0;
    const double d = b * b - a * cc;
    double roots[2];
    int n = 0;
    if (d >= 0) {
        if (a == 0) {
            if (b != 0)
                roots[n++] = -cc / (2 * b);
        } else if (!(b == 0 && d == 0)) {
            // Giving the root the sign of b adds magnitudes and avoids losing digits when they
            // nearly cancel. The other solution follows from the product of the roots, cc / a. The
            // case skipped above would make q zero.
            const double q = -(b + (b < 0 ? -1.0 : 1.0) * std::sqrt(d));
            roots[n++] = q / a;
            roots[n++] = cc / q;
        }
    }
    double kept[2];
    int k = 0;
    // Roots at the very ends are dropped, as cutting there would leave an empty piece.
    for (int i = 0; i < n; ++i)
        if (std::isfinite(roots[i]) && roots[i] >= 1e-10 && roots[i] <= 0.9999999999)
            kept[k++] = roots[i];
    if (k == 2 && kept[1] < kept[0])
        std::swap(kept[0], kept[1]);
    std::vector<Cubic> out;
    Cubic rest = c;
    double prev = 0, last = -1;
    for (int i = 0; i < k; ++i) {
        if (last >= 0 && kept[i] - last < 1e-12)
            continue;
        // The root is a position on the whole curve but the cut is made on what remains. For roots
        // 0.25 and 0.5, the second cut is at 0.25 / 0.75, a third of the rest.
        const auto halves = split_cubic(rest, (kept[i] - prev) / (1 - prev));
        out.push_back(halves[0]);
        rest = halves[1];
        prev = last = kept[i];
    }
    out.push_back(rest);
    return out;
}

// Positive for counterclockwise contours with y pointing up; contours running the other way
// subtract. The closing edge is added only at a close, so an unclosed contour is summed without
// it.
double signed_area(std::span<const Element> path) {
    double area = 0;
    Point cur{}, start{};
    for (const Element& e : path) {
        switch (e.verb) {
        case Verb::Move:
            start = cur = e.p[0];
            break;
        case Verb::Line:
            area += line_area(cur, e.p[0]);
            cur = e.p[0];
            break;
        case Verb::Quad:
            area += cubic_area(raise(cur, e.p[0], e.p[1]));
            cur = e.p[1];
            break;
        case Verb::Cubic:
            area += cubic_area({cur, e.p[0], e.p[1], e.p[2]});
            cur = e.p[2];
            break;
        case Verb::Close:
            area += line_area(cur, start);
            cur = start;
            break;
        }
    }
    return area;
}

// Turns each contour round but keeps the contours in their order. Elements wait in pending with
// their start points, because each start becomes the new end. Every contour written ends with a
// close, even if the input had none, and a move with nothing drawn after it disappears.
Path reversed(std::span<const Element> path) {
    Path out;
    out.reserve(path.size() + 2);
    // Each pending element with the point it starts from.
    std::vector<std::pair<Point, Element>> pending;
    Point cur{}, start{};
    auto flush = [&](bool close) {
        if (pending.empty())
            return;
        // Runs from the contour's last point back to its first.
        out.push_back({Verb::Move, {end_of(pending.back().second)}});
        for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
            const auto& [from, e] = *it;
            switch (e.verb) {
            case Verb::Quad:
                out.push_back({Verb::Quad, {e.p[0], from}});
                break;
            case Verb::Cubic:
                // Backwards, the second control comes first.
                out.push_back({Verb::Cubic, {e.p[1], e.p[0], from}});
                break;
            default:
                out.push_back({Verb::Line, {from}});
                break;
            }
        }
        if (close)
            out.push_back({Verb::Close, {}});
        pending.clear();
    };
    for (const Element& e : path) {
        if (e.verb == Verb::Move) {
            flush(true);
            start = cur = e.p[0];
        } else if (e.verb == Verb::Close) {
            flush(true);
            cur = start;
        } else {
            pending.emplace_back(cur, e);
            cur = end_of(e);
        }
    }
    flush(true);
    return out;
}

Path embolden(std::span<const Element> path, float rx, float ry) {
    Path out;
    out.reserve(path.size() * 3);
    Pen pen(out, rx, ry);
    for (const Element& e : path) {
        switch (e.verb) {
        case Verb::Move:
            pen.move(e.p[0]);
            break;
        case Verb::Line:
            pen.line(e.p[0]);
            break;
        case Verb::Quad:
            // Raised to a cubic, so Pen deals only with lines and cubics.
            pen.cubic(raise(pen.prev(), e.p[0], e.p[1]));
            break;
        case Verb::Cubic:
            pen.cubic({pen.prev(), e.p[0], e.p[1], e.p[2]});
            break;
        case Verb::Close:
            pen.close();
            break;
        }
    }
    // A last contour without a close is still finished here.
    pen.close();
    return out;
}

// The bounds on the second difference are compared unsquared (|d| ≤ 0.8, or 0.8 / 3 for a
// cubic), which is the same test without a difference of exactly 0.8 squaring to just above 0.64.
void flatten_quad(Path& out, Point p0, Point p1, Point p2, int depth) {
    const double dx = p0.x + p2.x - 2 * p1.x, dy = p0.y + p2.y - 2 * p1.y;
    // Each halving divides the second difference by four: one of 2 becomes 0.5, so the curve ends
    // as two lines. The depth limit bounds the recursion whatever the input.
    if (depth > 22 || (std::abs(dx) <= 0.8 && std::abs(dy) <= 0.8)) {
        out.push_back({Verb::Line, {p2}});
        return;
    }
    const Point a = mid(p0, p1), b = mid(p1, p2), m = mid(a, b);
    flatten_quad(out, p0, a, m, depth + 1);
    flatten_quad(out, m, b, p2, depth + 1);
}

void flatten_cubic(Path& out, Point p0, Point p1, Point p2, Point p3, int depth) {
    constexpr double LIMIT = 0.8 / 3.0;
    // A cubic has two second differences, one around each control point, and both must be small
    // before a line replaces it.
    const double ax = p0.x + p2.x - 2 * p1.x, ay = p0.y + p2.y - 2 * p1.y;
    const double bx = p1.x + p3.x - 2 * p2.x, by = p1.y + p3.y - 2 * p2.y;
    if (depth > 22 ||
        (std::abs(ax) <= LIMIT && std::abs(ay) <= LIMIT && std::abs(bx) <= LIMIT && std::abs(by) <= LIMIT)) {
        out.push_back({Verb::Line, {p3}});
        return;
    }
    const auto halves = split_cubic({p0, p1, p2, p3}, 0.5);
    flatten_cubic(out, halves[0][0], halves[0][1], halves[0][2], halves[0][3], depth + 1);
    flatten_cubic(out, halves[1][0], halves[1][1], halves[1][2], halves[1][3], depth + 1);
}

// Input points are rounded to float before subdivision, so each curve starts exactly where the
// element before it ended.
Path flattened(std::span<const Element> path) {
    Path out;
    out.reserve(path.size() * 4);
    Point cur{}, start{};
    for (const Element& e : path) {
        switch (e.verb) {
        case Verb::Move:
            start = cur = f32(e.p[0]);
            out.push_back({Verb::Move, {cur}});
            break;
        case Verb::Line:
            cur = f32(e.p[0]);
            out.push_back({Verb::Line, {cur}});
            break;
        case Verb::Quad:
            flatten_quad(out, cur, f32(e.p[0]), f32(e.p[1]));
            cur = f32(e.p[1]);
            break;
        case Verb::Cubic:
            flatten_cubic(out, cur, f32(e.p[0]), f32(e.p[1]), f32(e.p[2]));
            cur = f32(e.p[2]);
            break;
        case Verb::Close:
            out.push_back({Verb::Close, {}});
            cur = start;
            break;
        }
    }
    // Rounding waits until here so that the midpoints inside a subdivision keep full precision.
    // Moves were already rounded when written.
    for (Element& e : out)
        if (e.verb == Verb::Line)
            e.p[0] = f32(e.p[0]);
    return out;
}

} // namespace quarn::text::outline
