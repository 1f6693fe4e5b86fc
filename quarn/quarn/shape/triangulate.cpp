/*
 * Cuts a polygon into triangles by clipping ears. The sign of the area gives the winding; the loop
 * then walks a ring of remaining point indices and clips a corner when it is convex and its
 * triangle holds no other remaining point. Outline marks come from the original indices, not from
 * positions in the shrinking ring.
 */
#include "quarn/quarn/shape/triangulate.hpp"

namespace quarn::shape {

namespace {

// Twice the signed area of (o, a, b): the sign tells the turn, and 0 means collinear.
float cross(Point o, Point a, Point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Inside or on the edges of triangle (a, b, c), whichever way it winds.
bool inside(Point p, Point a, Point b, Point c) {
    const float d1 = cross(a, b, p), d2 = cross(b, c, p), d3 = cross(c, a, p);
    const bool neg = d1 < 0 || d2 < 0 || d3 < 0;
    const bool pos = d1 > 0 || d2 > 0 || d3 > 0;
    // Zero counts as neither sign, so a point on an edge also blocks an ear.
    return !(neg && pos);
}

bool neighbours(uint64_t i, uint64_t j, uint64_t n) {
    const uint64_t d = i > j ? i - j : j - i;
    // The second test catches the closing edge: with n = 4, points 3 and 0 differ by 3.
    return d == 1 || d == n - 1;
}

Triangle make(uint64_t a, uint64_t b, uint64_t c, uint64_t n) {
    uint32_t mask = 0;
    if (neighbours(a, b, n))
        mask |= 1;
    if (neighbours(b, c, n))
        mask |= 2;
    if (neighbours(c, a, n))
        mask |= 4;
    return {a, b, c, mask};
}

} // namespace

std::vector<Triangle> triangulate(std::span<const Point> points) {
    std::vector<Triangle> out;
    const uint64_t n = points.size();
    if (n < 3)
        return out;
    float area = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const Point p = points[i], q = points[(i + 1) % n];
        area += p.x * q.y - q.x * p.y;
    }
    const bool positive = area > 0;

    std::vector<uint64_t> rest(n);
    for (uint64_t i = 0; i < n; ++i)
        rest[i] = i;
    size_t c = 0;
    size_t failures = 0;
    while (rest.size() > 3) {
        const size_t m = rest.size();
        // Stepping on or erasing the last entry can leave `c` at the end, so it wraps before use.
        c %= m;
        const uint64_t ia = rest[(c + m - 1) % m], ib = rest[c], id = rest[(c + 1) % m];
        const Point a = points[ia], b = points[ib], d = points[id];
        const float turn = cross(a, b, d);
        bool ear = positive ? turn > 0 : turn < 0;
        for (size_t k = 0; ear && k < m; ++k) {
            const uint64_t j = rest[k];
            if (j != ia && j != ib && j != id && inside(points[j], a, b, d))
                ear = false;
        }
        if (ear) {
            out.push_back(make(ia, ib, id, n));
            rest.erase(rest.begin() + static_cast<ptrdiff_t>(c));
            failures = 0;
            continue;
        }
        ++failures;
        // A collinear point goes only after a full round without an ear, since until then it may
        // still become a triangle's corner.
        if (failures >= m && turn == 0.0f) {
            rest.erase(rest.begin() + static_cast<ptrdiff_t>(c));
            continue;
        }
        // After more than two rounds without an ear, the remaining points are emitted as a fan
        // from the first, which ends the loop.
        if (failures > 2 * m) {
            for (size_t k = 1; k + 1 < rest.size(); ++k)
                out.push_back(make(rest[0], rest[k], rest[k + 1], n));
            return out;
        }
        ++c;
    }
    out.push_back(make(rest[0], rest[1], rest[2], n));
    return out;
}

} // namespace quarn::shape
