#pragma once
// The close, minimise and zoom discs of a window that draws its own title bar, painted over
// the runtime's frame: appended after its paint, so no content covers them.

#include <vector>

#include "quarn/quarn/render/instance.hpp"
#include "quarn/quarn/window/title_buttons.hpp"

namespace quarn::host {

// Appends the three discs (and their marks, when the group shows them) in device pixels at
// `scale`; `encode`: the target takes sRGB-encoded colours (it doesn't encode them itself).
void paint_title_buttons(std::vector<render::Instance>& out, const window::title_buttons::Group& group,
                         float scale, bool encode);

} // namespace quarn::host
