/*
 * Reports that layouts are unavailable, and lay_out returns null for any input.
 */
#include "replay_layout.hpp"

namespace quarn::edit::tools {

bool layouts_available() { return false; }

std::unique_ptr<LineLayout> lay_out(const LayoutSpec&, std::string_view) { return nullptr; }

} // namespace quarn::edit::tools
