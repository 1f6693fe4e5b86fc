#pragma once
// An element tree as JSON, for the probe's and the window's tree dumps: identity, text, the
// handlers present, fixed sizes, placement and colours; fields at their defaults are left out.

#include <string>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace kestrin_desktop::view {

std::string tree_json(const quarn::el::El& root);

// The runtime's node list after layout, nested by parent: key, role, text, the laid-out
// rectangle [x, y, width, height] in window points, and marks on the node that holds the
// keyboard focus ("focused") and on nodes on their way out ("exiting").
std::string nodes_json(const quarn::runtime::RuntimeCore& rt);

} // namespace kestrin_desktop::view
