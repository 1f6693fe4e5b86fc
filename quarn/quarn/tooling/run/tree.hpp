#pragma once
// The --tree document: a window's runtime at the snapshot frame, its elements in node order.

#include <optional>
#include <string>
#include <vector>

#include "base/json/write.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/tooling/run/elements.hpp"
#include "quarn/quarn/tooling/tree_window.hpp"

namespace quarn::tooling {

// One element object, members in ascending byte order of their names.
void element_json(base::json::Writer& w, const ElementRecord& e);

// The window object indented by two spaces, members sorted, no final newline; `t` is the
// snapshot's virtual time and `placed` the last placement's JSON object, if any. A desktop run
// adds its windows, hidden ones too, as "windows".
std::string tree_text(const runtime::RuntimeCore& rt, double t, const std::optional<std::string>& placed,
                      const std::optional<std::vector<TreeWindow>>& windows = std::nullopt);

} // namespace quarn::tooling
