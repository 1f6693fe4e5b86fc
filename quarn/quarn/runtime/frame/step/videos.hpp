#pragma once
// The frame's videos: every node showing a native surface pulls the video that feeds it, so
// the surface holds the picture of this frame's time (the virtual time in headless runs, the
// frame's instant in a live window) and the window is woken when a later picture arrives.

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::videos {

// True when a video wants another frame.
bool pull(RuntimeCore& rt);

} // namespace quarn::runtime::videos
