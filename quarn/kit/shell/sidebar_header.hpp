#pragma once
// A sidebar section's header row: the title with its count and disclosure triangle, and an
// action at the end. With a toggle handler the whole row collapses and expands the section;
// it never takes keyboard focus, since the keyboard moves between rows.

#include <cstdint>
#include <optional>
#include <string>

#include "quarn/kit/kit/interaction.hpp"
#include "quarn/kit/kit/kit.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::shell::sidebar {

struct SidebarHeader {
    std::optional<quarn::el::El> action;
    std::string title;
    std::optional<std::string> count;
    std::optional<Modifier> on_toggle; // attaches the application's click handler
    std::uint8_t disclosure = 0;       // 0 expanded, 1 collapsed, 2 no triangle

    quarn::el::El build(const kit::Kit& kit) &&;
};

} // namespace quarn_kit::shell::sidebar
