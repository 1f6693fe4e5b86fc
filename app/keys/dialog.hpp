#pragma once
// The keyboard-shortcut dialog: the shortcut table section by section, built from the table
// itself so it lists exactly what the handlers test.

#include <vector>

#include "quarn/kit/dialog/dialog.hpp"
#include "quarn/kit/kit/kit.hpp"

namespace kestrin_desktop::keys {

// Appends the dialog's scrim and layer to `overlays`; `close` runs for the close button, a
// click outside and Escape.
void shortcuts_dialog(const quarn_kit::kit::Kit& kit, quarn_kit::dialog::Callback close,
                      std::vector<quarn::el::El>& overlays);

// One key cap showing `text` whole.
quarn::el::El key_cap(const quarn_kit::kit::Kit& kit, std::string_view text);

} // namespace kestrin_desktop::keys
