#pragma once
// A rendered Markdown element tree as JSON: keys, roles, levels, texts with their spans,
// highlights and links, margins, sizes and fills; for probes, goldens and reading by eye.

#include <string>

#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::markdown::tree_json {

std::string to_json(const quarn::el::El& root);

// A copy of the tree as the runtime reads it: the children that elements share through a body
// put in place before their own.
quarn::el::El expanded(const quarn::el::El& root);

} // namespace quarn_kit::markdown::tree_json
