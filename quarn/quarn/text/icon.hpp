#pragma once
// A static icon: its name, its SVG body and the size of its view box. Elements keep a
// reference to the record, never a copy. (The icon renderer fills in the drawing side.)

#include <string_view>

namespace quarn::text::icon {

struct Icon {
    std::string_view name;
    std::string_view body;
    float view_width = 24.0f;
    float view_height = 24.0f;
};

} // namespace quarn::text::icon
