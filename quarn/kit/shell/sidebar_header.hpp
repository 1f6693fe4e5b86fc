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

// The header's triangle: pointing down over an expanded section, right over a collapsed one,
// or none.
enum class Disclosure : std::uint8_t { Expanded = 0, Collapsed = 1, None = 2 };

struct SidebarHeader {
    std::optional<quarn::el::El> action;
    std::string title;
    std::optional<std::string> count;
    std::optional<Modifier> on_toggle; // attaches the application's click handler
    Disclosure disclosure = Disclosure::Expanded;

    quarn::el::El build(const kit::Kit& kit) &&;
};

} // namespace quarn_kit::shell::sidebar
