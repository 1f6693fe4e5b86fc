#pragma once
// Real text layouts for edit-replay's line and row moves, when the build has a text system.

#include <memory>
#include <string>
#include <string_view>

#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn::edit::tools {

struct LayoutSpec {
    std::string font; // "sans" or "mono"
    float size = 13;
    float width = 0; // wrap width in pixels
};

bool layouts_available();
// The text laid out at the spec; null when the build has no text system.
std::unique_ptr<LineLayout> lay_out(const LayoutSpec& spec, std::string_view text);

} // namespace quarn::edit::tools
