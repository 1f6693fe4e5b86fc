#pragma once
// A headless run of all of a program's windows at once, as they would look on a desktop: each
// window draws into a texture of its own, and every frame composes them at their places on
// the backdrop image --desktop names, with rounded corners and drop shadows, key caps on top.
// The script's input goes to the window a real desktop would give it to. The frames reach
// the same outputs a single window's run has (snapshot, frame files, strip, video), the
// selected window describes the run in its tree and trace, and the run ends with its report.

#include <cstddef>

#include "quarn/quarn/tooling/args.hpp"
#include "quarn/quarn/tooling/tool_window.hpp"

namespace quarn::desktop {

// Composes `windows` (flattened, in list order); `selected` is the window --window picked,
// else the first. An accessory application never brings a window forward by itself. Every
// error ends the run with its message.
void run(tooling::ToolWindows windows, std::size_t selected, const tooling::args::Args& a, bool accessory);

} // namespace quarn::desktop
