#pragma once
// The window demo's line-driven mode: one window host steered by JSON lines.

#include <string>
#include <vector>

namespace quarn::platform::x11::demo {

int run_lines(const std::vector<std::string>& args);

} // namespace quarn::platform::x11::demo
