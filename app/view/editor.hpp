#pragma once
// The card editor on screen: the modal dialog over the window ("New card" or "Edit card") with
// the sides as Markdown fields, the deck and tag row and the footer, and the reduced form shown
// in place on the review screen. Built every frame from the open editor; the handlers name
// sides by id and look them up when they run.

#include <vector>

#include "app/state/app.hpp"
#include "quarn/kit/kit/kit.hpp"
#include "quarn/quarn/el/el.hpp"

namespace kestrin_desktop::view::editor {

using quarn::el::El;
using quarn_kit::kit::Kit;

// Pushes the scrim, the layer holding the dialog, the deck menu's layers and the tag
// suggestions onto `overlays`. Needs `app.editor`.
void editor_view(const state::App& app, const Kit& kit, std::vector<El>& overlays);
// The field of the side at `index`, styled by the markup, wrapped in "side-{id}".
El side_field(const kestrin_desktop::editor::CardEditor& editor, std::size_t index, const Kit& kit);
// The sides and the footer of the editor opened in place; need `app.editor`.
El inline_sides(const state::App& app, const Kit& kit);
El inline_footer(const state::App& app, const Kit& kit);

} // namespace kestrin_desktop::view::editor
