#pragma once
// The framework's own handlers on the playground's controls: the chrome's buttons and the two
// draggable edges that size the sidebar and the side panel.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/el/handler.hpp"
#include "quarn/quarn/playground_controls/controls.hpp"

namespace quarn::el::playground_handlers {

using playground_controls::Controls;
using playground_controls::PlaygroundRequest;

inline constexpr float SIDEBAR_DEFAULT = 200.0f;
inline constexpr float SIDE_DEFAULT = 264.0f;

// Buttons.
HandlerFn<ClickSig> back_to_app();
HandlerFn<ClickSig> open_playground();
HandlerFn<ClickSig> push(PlaygroundRequest request);
HandlerFn<ClickSig> push_kind(std::uint8_t kind, std::uint64_t value);
// Kind 12 with the text, then kind 13 with the same text and the value 2.
HandlerFn<ClickSig> push_text_pair(const char* text);
// A menu of the sizes (title, value) anchored at "playground-size", the current one selected.
HandlerFn<ClickSig> stage_size(std::vector<std::pair<std::string, std::string>> items, std::uint64_t current);

// The edges: a double-click puts the default width back, a drag moves it within what the
// available width leaves for the stage.
HandlerFn<ClickSig> reset_side();
HandlerFn<ClickSig> reset_sidebar();
HandlerFn<DragSig> drag_side(float available);
HandlerFn<DragSig> drag_sidebar(float available);

} // namespace quarn::el::playground_handlers
