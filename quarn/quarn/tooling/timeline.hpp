#pragma once
// The frame plan of a headless run, and the script marks its times may name.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "quarn/quarn/tooling/args.hpp"
#include "quarn/quarn/tooling/ev.hpp"

namespace quarn::tooling {

struct Timeline {
    double fps = 60;
    double interval = 1.0 / 60;
    std::uint64_t start = 0;  // first frame of the dumped range
    std::uint64_t frames = 0; // frames in the dumped range; 0: none
    std::uint64_t at = 0;     // the frame the snapshot and the tree describe
    std::uint64_t last = 0;   // the last frame the run computes

    // The error's message is the text the run dies with.
    static base::Result<Timeline> of(const args::Args& args, const std::vector<Ev>& events);
};

// A mark text ("open", "open+0.5", "a-b-1") as seconds.
base::Result<double> resolve_mark(const std::vector<Ev>& events, std::string_view text);
// Every mark's name in list order, duplicates included.
std::vector<std::string> mark_names(const std::vector<Ev>& events);

} // namespace quarn::tooling
