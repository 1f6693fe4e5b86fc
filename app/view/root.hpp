#pragma once
// The window's root view: the split shell with the deck sidebar and the current screen, and
// the overlays (the shortcut dialog, the deck menu, the update dialog), built every frame from
// the application state.

#include "app/state/app.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/cx/cx.hpp"

namespace kestrin_desktop::view {

// Below this width left beside the sidebar, the sidebar floats over the page.
inline constexpr float NARROW_MAIN = 480.0f;
inline constexpr const char* APP_NAME = "Kestrin Dev";
inline constexpr const char* APP_VERSION = "0.0.0-dev-6";

quarn::el::El root_view(const state::App& app, quarn::runtime::cx::Cx& cx);

// The sidebar's "Review" count: due and new over the decks without a listed parent.
std::uint64_t review_total(const state::App& app);

// The footer row's label and detail for the core's status at `now_ms`.
std::pair<std::string, std::string> sync_texts(const kestrin_core::protocol::Status& status,
                                               std::int64_t now_ms);

} // namespace kestrin_desktop::view
