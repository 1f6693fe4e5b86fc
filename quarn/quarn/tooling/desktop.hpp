#pragma once
// The virtual desktop of a run, from its options and its script.

#include <optional>
#include <string>
#include <utility>

#include "base/result.hpp"
#include "quarn/quarn/tooling/args.hpp"
#include "quarn/quarn/tooling/json.hpp"
#include "quarn/quarn/virtual_desktop/virtual_desktop.hpp"

namespace quarn::tooling {

// The pixel width and height of an image in any format the backdrop's decoder reads, from its
// header alone; the error is the system's or the decoder's text.
base::Result<std::pair<std::uint32_t, std::uint32_t>> image_size(const std::string& path);

// The run's scale (2 unless given), the default display's size (with --desktop: --size, else
// the backdrop's pixels over the scale) and the script's displays and pointer. Errors end the
// run.
virtual_desktop::VirtualDesktop desktop(const args::Args& args, const json::Value* script);

} // namespace quarn::tooling
