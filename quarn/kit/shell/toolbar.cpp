/*
 * Collects a toolbar's settings through chained calls and turns them into one row of elements.
 * Each setter returns the same object as an rvalue, so a chain can end in build, which moves the
 * stored elements out; a toolbar is therefore good for one build. The children come in a fixed
 * order: the centre wrapper if there is one, then the leading group, the spacer and the trailing
 * group. The wrapper is pinned and takes no room in the row, and the growing spacer pushes the
 * trailing group to the far end.
 */
#include "quarn/kit/shell/toolbar.hpp"
#include "quarn/quarn/el/names.hpp"

namespace quarn_kit::shell::toolbar {

using namespace quarn::el::names;

Toolbar&& Toolbar::title(std::string text) && {
    title_ = std::move(text);
    center_.reset();
    return std::move(*this);
}

Toolbar&& Toolbar::center(El e) && {
    center_ = std::move(e);
    title_.reset();
    return std::move(*this);
}

// Each call appends, so the group shows its elements in call order.
Toolbar&& Toolbar::leading(El e) && {
    leading_.push_back(std::move(e));
    return std::move(*this);
}

Toolbar&& Toolbar::trailing(El e) && {
    trailing_.push_back(std::move(e));
    return std::move(*this);
}

Toolbar&& Toolbar::leading_padding(float points) && {
    leading_padding_ = points;
    return std::move(*this);
}

Toolbar&& Toolbar::leading_inset(float points) && {
    leading_inset_ = points;
    return std::move(*this);
}

Toolbar&& Toolbar::trailing_padding(float points) && {
    trailing_padding_ = points;
    return std::move(*this);
}

Toolbar&& Toolbar::group_marks(bool on) && {
    group_marks_ = on;
    return std::move(*this);
}

Toolbar&& Toolbar::surface(bool on) && {
    surface_ = on;
    return std::move(*this);
}

El Toolbar::build(const kit::Kit& kit) && {
    // An explicit padding wins even at 0, because the test is whether it is set. Otherwise a
    // positive inset is added to 12, as in 70 + 12 = 82, and a zero or negative inset leaves 12.
    const float padding = leading_padding_     ? *leading_padding_
                          : leading_inset_ > 0 ? leading_inset_ + 12
                                               : 12;
    const std::uint8_t mark = group_marks_ ? 1 : 0;
    El root = row()
                  .key("toolbar")
                  .role("toolbar")
                  .width(Dimension::percent(1))
                  .height(HEIGHT)
                  .padding(padding, trailing_padding_, 0, 0)
                  .gap(8)
                  .align_items(AlignItems::Center)
                  .window_drag(true);

    std::optional<El> content = std::move(center_);
    // The setters keep at most one of the two. If both fields were filled directly, the centre
    // element would win.
    if (!content && title_)
        content = quarn::el::text(*title_)
                      .key("title")
                      .font(kit.label_strong)
                      .color(kit.palette.text_base)
                      .truncate();
    if (content) {
        // Pinned over the whole bar, the title centres on the window rather than between the
        // groups; its padding keeps it clear of them.
        El center = row()
                        .key("center")
                        .pin(0, 0, 0, 0)
                        .align_items(AlignItems::Center)
                        .justify(JustifyContent::Center)
                        .padding(96, 96, 0, 0)
                        .child(std::move(*content));
        // The mark goes on the wrapper and the two groups, not on the root or the spacer.
        center.subtree_mark = mark;
        root = std::move(root).child(std::move(center));
    }

    El leading = row()
                     .key("leading")
                     .gap(4)
                     .align_items(AlignItems::Center)
                     .flex(0, 1, Dimension::automatic())
                     .min_width(Dimension::points(0));
    // child consumes the row and returns it, so the result has to be assigned back on each pass.
    for (El& e : leading_)
        leading = std::move(leading).child(std::move(e));
    leading.subtree_mark = mark;

    El trailing =
        row().key("trailing").gap(4).align_items(AlignItems::Center).flex(0, 0, Dimension::automatic());
    for (El& e : trailing_)
        trailing = std::move(trailing).child(std::move(e));
    trailing.subtree_mark = mark;

    root = std::move(root)
               .child(std::move(leading))
               .child(row().key("spacer").flex(1, 1, Dimension::points(0)))
               .child(std::move(trailing));
    // Unset leaves fill and both flags alone. Once set, the fill is the same for true and false,
    // and exactly one of the two flags becomes 1.
    if (surface_) {
        root = std::move(root).fill(kit.palette.bg_base);
        root.surface = *surface_ ? 1 : 0;
        root.surface_off = *surface_ ? 0 : 1;
    }
    return root;
}

} // namespace quarn_kit::shell::toolbar
