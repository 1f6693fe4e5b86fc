#pragma once
// The --tree document: a window's runtime at the snapshot frame, its elements in node order.

#include <optional>
#include <string>

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::tooling {

// The window object indented by two spaces, members sorted, no final newline; `t` is the
// snapshot's virtual time and `placed` the last placement's JSON object, if any.
std::string tree_text(const runtime::RuntimeCore& rt, double t, const std::optional<std::string>& placed);

} // namespace quarn::tooling
