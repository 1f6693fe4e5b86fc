#pragma once
// Draws the desktop window headless through app-probe and compares the frame with a reviewed
// picture: within 2/255 on 99.9 % of pixels. QUARN_UPDATE_GOLDENS=1 rewrites the picture.

#include <string>
#include <vector>

namespace kestrin_desktop::view::testing {

// Runs `commands` (app-probe's JSON lines), then draws the frame of a window `width` by
// `height` and checks it against GOLDEN_DIR/name.png; a mismatch leaves name.actual.png and
// name.diff.png in ACTUAL_DIR.
void expect_golden(const std::string& name, std::vector<std::string> commands, int width = 1040,
                   int height = 680);

// Checks the PNG at `picture` against GOLDEN_DIR/name.png in the same way.
void expect_matches_golden(const std::string& name, const std::string& picture);

} // namespace kestrin_desktop::view::testing
