#pragma once
// An element tree as JSON, for the probe's tree dumps: identity, text, the handlers present,
// fixed sizes, placement and colours; fields at their defaults are left out.

#include <string>

#include "quarn/quarn/el/el.hpp"

namespace kestrin_desktop::tools {

std::string tree_json(const quarn::el::El& root);

} // namespace kestrin_desktop::tools
