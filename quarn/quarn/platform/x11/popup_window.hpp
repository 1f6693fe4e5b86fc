#pragma once
// Pop-up menus on X11: an override-redirect window per open level, painted on the CPU, kept
// in the work area. While a menu is open it takes the keyboard (arrows, Return, Escape,
// type-ahead) and grabs the pointer, so a click outside our windows dismisses it.

#include <memory>
#include <optional>
#include <string>

#include "quarn/quarn/popup_menu/presenter.hpp"

namespace quarn::platform::x11 {

// Shows the menu and tracks it until a pick or a dismissal: the picked action item's id, or
// none. `state` (may be null) receives the closer while the menu is open and, when stopped
// meanwhile, ends the tracking without a result.
std::optional<std::string> track_popup(const popup_menu::Host& host, const popup_menu::Show& show,
                                       popup_menu::PresenterState* state);

// The showing the presenter uses: the tracking on the next main-queue turn.
bool show_popup(const popup_menu::Host& host, popup_menu::Show show,
                std::shared_ptr<popup_menu::PresenterState> state, std::function<void()> waker);

} // namespace quarn::platform::x11
