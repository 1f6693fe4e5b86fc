/*
 * Holds rows of tile inputs and turns them into an element tree on each call of view. The rows and
 * the outer column are made afresh every time, while a tile goes through memo::cached with its
 * whole input as the dependency. The counter rises inside the build callback, so it tells real
 * builds from memo hits, and it runs on across calls until a caller resets it.
 */
#pragma once
// A grid of memoised card tiles, the shape of the card collection's grid view: rows of tiles
// keyed "tile-" and the card's id, each built from the card tile's inputs.

#include <cstdint>
#include <string>
#include <vector>

#include "base/hash_append.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/memo/scope.hpp"

namespace quarn::runtime::flatten::testing {

struct TileInput {
    std::uint64_t id = 0;
    std::uint32_t value = 0;
    std::string due;
    bool selected = false;
    std::uint8_t state = 0;
    std::uint8_t byte = 0;
    std::uint32_t number = 0;
};

// A field left out here would not reach the hash, so a change to it alone could not be told from
// the old input; extend this together with the struct.
inline void hash_append(base::SipHasher& h, const TileInput& t) {
    using base::hash_append;
    hash_append(h, t.id);
    hash_append(h, t.value);
    hash_append(h, t.due);
    hash_append(h, t.selected);
    hash_append(h, t.state);
    hash_append(h, t.byte);
    hash_append(h, t.number);
}

struct Grid {
    std::vector<std::vector<TileInput>> rows;
    std::uint64_t builds = 0; // tiles built (memo misses, or no pass)

    // per_row must be above zero, as the row break is found by a remainder: 5 tiles at 2 per row
    // give rows of 2, 2 and 1. No tiles give no rows.
    static Grid make(std::size_t tiles, std::size_t per_row) {
        Grid g;
        for (std::size_t i = 0; i < tiles; ++i) {
            if (i % per_row == 0)
                g.rows.emplace_back();
            g.rows.back().push_back({i, static_cast<std::uint32_t>(i * 7 % 13),
                                     "due in " + std::to_string(i % 30) + "d", false, 0, 0, 0});
        }
        return g;
    }

    el::El tile(const TileInput& t) {
        return memo::cached("tile-" + std::to_string(t.id), t, [&] {
            ++builds;
            return el::col()
                .width(160.0f)
                .height(96.0f)
                .padding(8.0f)
                .radius(8.0f)
                .fill(el::Color{0.1f, 0.1f, 0.12f, 1.0f})
                .child(el::text("Card " + std::to_string(t.id)))
                .child(el::text(t.due));
        });
    }

    el::El view() {
        std::vector<el::El> rs;
        rs.reserve(rows.size());
        for (const auto& r : rows) {
            std::vector<el::El> tiles;
            tiles.reserve(r.size());
            for (const TileInput& t : r)
                tiles.push_back(tile(t));
            rs.push_back(el::row().gap(8.0f).children(std::move(tiles)));
        }
        return el::col().gap(8.0f).children(std::move(rs));
    }
};

} // namespace quarn::runtime::flatten::testing
