#pragma once
// The content of the split view's sidebar pane: an optional header, a scrolling list of
// sections and free elements, and an optional footer. Sections have a disclosure header and
// rows; a row is one navigable entry with an icon or avatar, one or two lines of text (or a
// rename field), detail, badge, a status mark and a close button. All of them are builders
// made every frame from the application's state: selecting, collapsing, renaming and closing
// are the application's, through the handlers it attaches.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarn/kit/kit/interaction.hpp"
#include "quarn/kit/kit/kit.hpp"
#include "quarn/kit/shell/row_layout.hpp"
#include "quarn/kit/shell/sidebar_header.hpp"
#include "quarn/quarn/edit/text_edit.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::shell::sidebar {

using quarn::el::El;

// Heights of one- and two-line rows.
inline constexpr float ROW_HEIGHT = 28;
inline constexpr float TWO_LINE_HEIGHT = 40;

// One entry of the sidebar's list: a section or an element of the caller's.
class SidebarItem {
  public:
    template <class F>
    requires(!std::same_as<std::decay_t<F>, SidebarItem> &&
             std::is_invocable_r_v<El, F, const kit::Kit&>) explicit SidebarItem(F f)
        : fn_(std::make_unique<Impl<std::decay_t<F>>>(std::move(f))) {}
    SidebarItem(SidebarItem&&) noexcept = default;
    SidebarItem& operator=(SidebarItem&&) noexcept = default;

    El build(const kit::Kit& kit) && {
        auto fn = std::move(fn_);
        return fn->call(kit);
    }

  private:
    struct Base {
        virtual ~Base() = default;
        virtual El call(const kit::Kit& kit) = 0;
    };
    template <class F>
    struct Impl final : Base {
        explicit Impl(F f) : f(std::move(f)) {}
        El call(const kit::Kit& kit) override { return std::move(f)(kit); }
        F f;
    };
    std::unique_ptr<Base> fn_;
};

// Fills the list itself (for example with virtual rows): given the list element and the row
// height, returns the filled list.
using RowSource = std::function<El(El list, float row_height)>;

struct SidebarSection {
    SidebarHeader header;
    std::string key;
    std::vector<El> rows;
    bool collapsed = false; // only the header shows

    SidebarSection&& row(El e) &&;
    SidebarSection&& action(El e) &&;

    El build(const kit::Kit& kit) &&;
};

// The mark at a row's end.
struct RowStatus {
    enum class Kind : std::uint8_t { Custom, Spinner, Warning, Dot, None };
    Kind kind = Kind::None;
    std::optional<El> custom; // the mark of `Custom`

    static RowStatus of(Kind k) { return RowStatus{k, std::nullopt}; }
    static RowStatus element(El e) { return RowStatus{Kind::Custom, std::move(e)}; }
};

// While present, an inline field edits the row's name in place of its label.
struct RenameField {
    const quarn::edit::TextEdit* edit = nullptr;
    Modifier commit; // binds the field to the state and attaches what ends the rename
};

struct SidebarRow {
    std::optional<El> avatar; // shown in a 16-point box instead of the icon
    std::optional<El> trailing_;
    std::optional<RenameField> rename;
    std::optional<quarn::text::Font> label_font, subtitle_font;
    RowStatus status;
    std::string label;
    Modifiers modifiers;                 // the application's handlers, applied to the finished row
    std::optional<std::string> subtitle; // a second line; the row becomes two lines high
    std::optional<std::string> detail;
    std::optional<std::string> badge;
    std::optional<float> height;
    const quarn::text::icon::IconGlyph* icon = nullptr;
    std::optional<Modifier> on_close; // a close button that takes the status's place under the pointer
    std::optional<quarn::color::Color> subtitle_color;
    bool selected = false;
    bool keep_focus = false; // pressing the row leaves focus where it is
    std::uint8_t depth = 0;
    std::optional<RowDrag> drag;
    std::optional<Modifier> drag_modifier; // the application's drag handling, applied last

    SidebarRow() = default;
    explicit SidebarRow(std::string text) : label(std::move(text)) {}
    SidebarRow&& trailing(El e) &&;

    El build(const kit::Kit& kit) &&;
};

struct Sidebar {
    std::string title_ = "Sidebar"; // the list's accessible name
    std::vector<El> header;
    std::vector<El> footer_;
    std::vector<SidebarItem> items;
    std::optional<RowSource> row_source;          // fills the list instead of `items`
    std::pair<float, float> header_padding{0, 8}; // top, bottom
    float padding_x = 8;
    float gap = 2;      // between header elements and between footer elements
    float item_gap = 0; // between list items
    float row_height = ROW_HEIGHT;

    Sidebar&& title(std::string text) &&;
    Sidebar&& section(SidebarSection s) &&;
    Sidebar&& child(El e) &&;
    Sidebar&& footer(El e) &&;

    El build(const kit::Kit& kit) &&;
};

} // namespace quarn_kit::shell::sidebar
