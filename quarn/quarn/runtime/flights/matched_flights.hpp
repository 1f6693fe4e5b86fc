#pragma once
// Flights the apply phase starts. An element that enters carrying the matched id of one that
// has just left the tree takes over its place: it travels from where the old one stood to its
// own, starting with the old one's fill and opacity. A travel-in a handler asked for carries
// the first new element its selector names in from where the departing text stood.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::flights {

// A built node whose element carries a matched id.
struct Matched {
    std::string_view id; // borrowed from the node's settings
    std::size_t index = 0;
    bool entering = false; // not in the scene before this apply, or leaving it
};

// What the flights need to know of the build before the apply tells the scene about it.
struct Arrivals {
    std::vector<Matched> matched; // the built nodes that carry matched ids, in tree order
    // Per built node, filled only while travel-ins wait: 1 when it was not in the scene or was
    // leaving it.
    std::vector<std::uint8_t> entering;
};
Arrivals arrivals(const RuntimeCore& rt, std::span<const Node> built);

// The (matched id, node id) pairs of `matched`, sorted by id. Of two holders of one id the
// later in tree order is kept; each duplicate adds a warning to `diagnostics` when given.
std::vector<std::pair<std::string, std::uint64_t>>
collect_flight_nodes(std::span<const Matched> matched, std::span<const Node> nodes,
                     std::vector<std::string>* diagnostics);

// Starts the frame's flights and takes the pending travel-ins, after the build's nodes are in
// the scene and before the nodes gone from it start leaving. `nodes` are the built nodes and
// `previous` the list they replace. On a `still` frame (instant or a fresh start) and under
// reduced motion nothing flies and the travel-ins are dropped.
void start_flights(RuntimeCore& rt, const Arrivals& arrivals, std::span<const Node> nodes,
                   std::span<const Node> previous, bool still, const el_tx::Tx& tx);

} // namespace quarn::runtime::flights
