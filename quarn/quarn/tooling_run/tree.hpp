#pragma once
// The --tree document: a window's runtime at the snapshot frame, its elements in node order.

#include <optional>
#include <string>
#include <vector>

#include "base/json/write.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/tooling/tree_window.hpp"
#include "quarn/quarn/tooling_run/elements.hpp"

namespace quarn::video {
struct VideoSnapshot;
} // namespace quarn::video

namespace quarn::tooling {

// One element object, members in ascending byte order of their names; `video` is the snapshot
// of the player its node shows, if any.
void element_json(base::json::Writer& w, const ElementRecord& e, const video::VideoSnapshot* video = nullptr);

// A player's snapshot: kind, state, time, duration, size, rate, looping, muted and, when it
// failed, the error.
void video_json(base::json::Writer& w, const video::VideoSnapshot& s);

// The window object indented by two spaces, members sorted, no final newline; `t` is the
// snapshot's virtual time and `placed` the last placement's JSON object, if any. A desktop run
// adds its windows, hidden ones too, as "windows".
std::string tree_text(const runtime::RuntimeCore& rt, double t, const std::optional<std::string>& placed,
                      const std::optional<std::vector<TreeWindow>>& windows = std::nullopt);

} // namespace quarn::tooling
