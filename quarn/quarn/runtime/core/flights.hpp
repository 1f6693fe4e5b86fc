#pragma once
// What one window's runtime keeps of elements flying between places, below the code that
// launches them: the nodes travelling along a path and their launches, the matched ids of the
// last apply, the texts in flight and the travel-ins handlers asked for.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "quarn/quarn/flight/text_flight.hpp"
#include "quarn/quarn/runtime/paint/launches.hpp"

namespace quarn::runtime {

// A travel-in a handler asked for: the landing element's selector and the point, in window
// points, its text left from.
struct TravelIn {
    std::string landing;
    float x = 0, y = 0;
};

namespace flights {

// The flights record of one window's runtime.
struct State {
    Travellers launched; // nodes travelling along a path, painted above the rest
    Launches travels;    // their launch records, kept for the ids in `launched`
    // (matched id, node id) of the nodes that carried matched ids in the last apply, by id.
    std::vector<std::pair<std::string, std::uint64_t>> matched;
    std::vector<flight::TextFlight> texts; // in launch order, until each lands
    std::vector<TravelIn> travel_ins;      // taken by the next apply
};

} // namespace flights

} // namespace quarn::runtime
