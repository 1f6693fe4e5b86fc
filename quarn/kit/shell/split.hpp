#pragma once
// The window shell: a sidebar pane beside the main column, with a toolbar over the main column
// that holds the pane's toggle and the screen's own toolbar content. The pane's state lives
// in the application state; the split view reaches it through an accessor, so its toggle
// works on the state of whichever window it is built for.

#include <optional>
#include <string>
#include <vector>

#include "quarn/kit/kit/kit.hpp"
#include "quarn/kit/shell/pane.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/el/el_tx.hpp"

namespace quarn_kit::shell::split {

using pane::PaneState;
using quarn::el::El;

// The toolbar's height: the main column's content starts below it.
inline constexpr float TOOLBAR_HEIGHT = 48.0f;
// Room left at the toolbar's start for the window's title-bar buttons.
inline constexpr float TRAFFIC_LIGHT_ROOM = 78.0f;

// What a split view is built from, whatever the state type.
struct Parts {
    PaneState pane;
    El sidebar;
    El main;
    std::optional<El> toolbar;
    std::vector<std::string> toggle_caps;
    bool show_toggle = true;
    float reveal = 1.0f; // how far the sidebar is drawn in, 0 to 1
    bool narrow = false; // the sidebar floats over the main column instead of pushing it
};

// The shell's element tree; `toggle` runs when the toolbar's toggle is pressed.
El build(Parts parts, const kit::Kit& kit, quarn::el::HandlerFn<quarn::el::ClickSig> toggle);

template <class S>
class SplitView {
  public:
    using Access = PaneState& (*)(S&);

    SplitView(Access access, El sidebar, El main, std::vector<std::string> toggle_caps, bool show_toggle,
              float reveal, bool narrow, const PaneState& pane)
        : access_(access) {
        parts_.pane = pane;
        parts_.sidebar = std::move(sidebar);
        parts_.main = std::move(main);
        parts_.toggle_caps = std::move(toggle_caps);
        parts_.show_toggle = show_toggle;
        parts_.reveal = reveal;
        parts_.narrow = narrow;
    }

    SplitView& toolbar(El content) {
        parts_.toolbar = std::move(content);
        return *this;
    }

    El build(const kit::Kit& kit) && {
        Access access = access_;
        return split::build(std::move(parts_), kit,
                            quarn::el::make_handler<S, quarn::el::ClickSig>(
                                [access](S& s, quarn::el_tx::Tx&) { access(s).toggle(); }));
    }

  private:
    Access access_;
    Parts parts_;
};

} // namespace quarn_kit::shell::split
