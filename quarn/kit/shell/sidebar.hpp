#pragma once
// The sidebar's content: a title, rows, titled sections with an action, and a footer row.
// Rows are flat records; the caller attaches what a click does.

#include <optional>
#include <string>
#include <vector>

#include "quarn/kit/kit/kit.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::shell::sidebar {

using quarn::el::El;

// Row height and indent per level of depth.
inline constexpr float ROW_HEIGHT = 28.0f;
inline constexpr float INDENT = 14.0f;

struct SidebarRow {
    std::string key;
    const quarn::text::icon::Icon* icon = nullptr;
    float icon_size = 20.0f;
    std::string label;
    std::optional<std::string> detail; // a second, smaller line under the label
    std::uint8_t depth = 0;
    std::optional<El> trailing;
    bool selected = false;
    quarn::el::HandlerFn<quarn::el::ClickSig> on_click;

    El build(const kit::Kit& kit) &&;
};

struct SidebarSection {
    std::string title;
    std::string key;
    std::optional<El> action;
    std::vector<SidebarRow> rows;
    std::vector<El> extra; // rows the caller built itself, after `rows`

    El build(const kit::Kit& kit) &&;
};

struct Sidebar {
    std::string title;
    std::vector<SidebarRow> rows;
    std::vector<SidebarSection> sections;
    std::optional<SidebarRow> footer;

    El build(const kit::Kit& kit) &&;
};

} // namespace quarn_kit::shell::sidebar
