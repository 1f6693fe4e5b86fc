/*
 * Turns the raw bytes of a `trak` table into size and tracking points, then into letter spacing.
 * parse picks the two tracks around value 0, blends them and keeps one point per size; tracking
 * looks those points up twice through value_at and scales the difference to pixels.
 */
#include "quarn/quarn/text/trak.hpp"

#include <cmath>

#include "base/check.hpp"

namespace quarn::text::trak {

namespace {

constexpr float EPSILON = 1.1920929e-7f;

std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
           b[at + 3];
}
float fixed(std::uint32_t v) { return static_cast<float>(static_cast<std::int32_t>(v)) / 65536.0f; }

float round_away(float x) { return std::round(x); }

} // namespace

std::vector<float> collect_track_values(std::span<const std::uint8_t> bytes, std::size_t stride) {
    KESTRIN_ASSERT(stride >= 2, "trak stride must be at least 2 bytes");
    std::vector<float> out;
    for (std::size_t at = 0; at + stride <= bytes.size(); at += stride)
        out.push_back(static_cast<float>(static_cast<std::int16_t>(u16(bytes, at))));
    return out;
}

std::vector<Point> collect_size_points(std::span<const std::uint8_t> sizes, std::size_t stride,
                                       std::span<const float> first, std::span<const float> second, float t) {
    KESTRIN_ASSERT(stride > 3, "trak size stride must exceed 3 bytes");
    std::vector<Point> out;
    // Ends at the shorter of the size entries and `first`; a size with no value in `second` keeps
    // the one from `first` unblended.
    for (std::size_t n = 0; n * stride + 4 <= sizes.size() && n < first.size(); ++n) {
        const float x = first[n];
        const float tracking = n < second.size() ? x + t * (second[n] - x) : x;
        out.push_back({fixed(u32(sizes, n * stride)), tracking});
    }
    return out;
}

std::optional<TrakTable> parse(std::span<const std::uint8_t> b, bool has_stat, float upem) {
    // A zero upem is refused because tracking divides by it.
    if (!has_stat || upem == 0.0f || b.size() < 8)
        return std::nullopt;
    const std::size_t horiz = u16(b, 6);
    if (horiz == 0 || horiz + 8 > b.size())
        return std::nullopt;
    const std::size_t tracks = u16(b, horiz);
    const std::size_t sizes = u16(b, horiz + 2);
    const std::size_t size_table = u32(b, horiz + 4);
    if (tracks == 0 || sizes == 0 || horiz + 8 + tracks * 8 > b.size() || size_table + sizes * 4 > b.size())
        return std::nullopt;
    auto track_value = [&](std::size_t t) { return fixed(u32(b, horiz + 8 + t * 8)); };
    auto track_values = [&](std::size_t t) -> std::vector<float> {
        const std::size_t at = u16(b, horiz + 8 + t * 8 + 6);
        // A track whose values run past the end counts as zeros, so the other track and the sizes
        // stay usable.
        if (at + sizes * 2 > b.size())
            return std::vector<float>(sizes, 0.0f);
        return collect_track_values(b.subspan(at, sizes * 2), 2);
    };
    // j is the track just before the first positive one after track 0, or the last track if there
    // is none.
    std::size_t j = tracks - 1;
    for (std::size_t k = 1; k < tracks; ++k)
        if (track_value(k) > 0.0f) {
            j = k - 1;
            break;
        }
    // i walks back from the last track while the one before it is not negative. Tracks -1, 0, 1
    // give i = j = 1, so that track is used alone.
    std::size_t i = tracks - 1;
    while (i > 0 && track_value(i - 1) >= 0.0f)
        --i;
    // Weight at which the blended track value reaches 0: tracks -1 and 3 give j = 0, i = 1 and w =
    // 1 / 4, as -1 + 0.25 * 4 = 0.
    float w = 0.0f;
    const float vi = track_value(i), vj = track_value(j);
    if (i != j && std::fabs(vi - vj) >= EPSILON)
        w = -vj / (vi - vj);
    const std::vector<float> first = track_values(j);
    const std::vector<float> second = i == j ? std::vector<float>{} : track_values(i);
    TrakTable table;
    table.upem = upem;
    table.points = collect_size_points(b.subspan(size_table, sizes * 4), 4, first, second, w);
    return table;
}

float value_at(const TrakTable& t, float x) {
    for (std::size_t n = 0; n < t.points.size(); ++n) {
        const Point& p = t.points[n];
        if (p.size < x)
            continue;
        if (n == 0)
            return p.tracking;
        const Point& q = t.points[n - 1];
        // Points of practically equal size are averaged, which avoids dividing by a gap near zero.
        if (std::fabs(p.size - q.size) < EPSILON)
            return (q.tracking + p.tracking) / 2.0f;
        return q.tracking + (x - q.size) / (p.size - q.size) * (p.tracking - q.tracking);
    }
    return t.points.empty() ? 0.0f : t.points.back().tracking;
}

float tracking(const TrakTable* t, bool on, float b, float c) {
    if (!t)
        return 0.0f;
    // With points (12, 0) and (24, -30), upem 1000, b = 18 and c = 14: e = -15, d = -5, so the
    // spacing is 18 * 10 / 1000 = 0.18.
    const float e = round_away(value_at(*t, b));
    const float d = on ? std::trunc(value_at(*t, c)) : 0.0f;
    return b * (d - e) / t->upem;
}

} // namespace quarn::text::trak
