#pragma once
// Tracking from a font's AAT `trak` table: the letter spacing the font asks for at a size.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quarn::text::trak {

struct Point {
    float size = 0.0f;     // points
    float tracking = 0.0f; // font units
    bool operator==(const Point&) const = default;
};

struct TrakTable {
    std::vector<Point> points; // sorted by size
    float upem = 1000.0f;
};

// Reads the horizontal track data of a `trak` table (the face must also have `STAT`); the
// track interpolated toward value 0. Malformed or truncated data gives none.
std::optional<TrakTable> parse(std::span<const std::uint8_t> trak, bool has_stat, float upem);

// The table's tracking at a size: interpolated between neighbours, clamped at the ends.
float value_at(const TrakTable& t, float size);

// Letter spacing in pixels for text shaped at `pixel_size` whose tracking size is `points`:
// with tracking on, b·(trunc(d) − round(e))/upem; off, b·(−round(e))/upem.
float tracking(const TrakTable* t, bool on, float pixel_size, float points);

// The first two bytes of each whole `stride`-byte chunk, as signed big-endian values.
std::vector<float> collect_track_values(std::span<const std::uint8_t> bytes, std::size_t stride);

// (size, tracking) points: sizes from 16.16 entries at `stride`, tracking x + t·(y − x).
std::vector<Point> collect_size_points(std::span<const std::uint8_t> sizes, std::size_t stride,
                                       std::span<const float> first, std::span<const float> second, float t);

} // namespace quarn::text::trak
