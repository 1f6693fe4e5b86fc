#pragma once
// The tests' check of a drawn picture against its reviewed golden PNG. Only test programs
// link it (it reports through GoogleTest).

#include <cstddef>
#include <string>

#include "quarn/quarn/testing/png_image.hpp"

namespace quarn::testing {

// Where a suite keeps its goldens and leaves the pictures of a failed comparison, and how
// close a picture must come: at most `allowed_per_thousand` of every 1,000 pixels may have a
// sample that differs by more than `tolerance`.
struct GoldenPlaces {
    std::string golden_dir;
    std::string actual_dir;
    int tolerance = 2;
    std::size_t allowed_per_thousand = 1;
};

// Checks `picture` against golden_dir/name.png. A mismatch, or a golden that can't be read,
// fails the running test; a mismatch also leaves name.actual.png and name.diff.png in
// actual_dir. With QUARN_UPDATE_GOLDENS=1 in the environment the golden is rewritten instead.
void expect_matches_golden(const std::string& name, const ImageView& picture, const GoldenPlaces& at);

} // namespace quarn::testing
