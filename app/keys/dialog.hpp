#pragma once
// The keyboard-shortcut dialog: the shortcut table section by section, built from the table
// itself so it lists exactly what the handlers test.

#include "quarn/kit/dialog/dialog.hpp"
#include "quarn/kit/kit/kit.hpp"

namespace kestrin_desktop::keys {

// `close` runs for the close button and for a click outside.
quarn::el::El shortcuts_dialog(const quarn_kit::kit::Kit& kit, quarn_kit::dialog::Action close);

// One key cap showing `text`.
quarn::el::El key_cap(const quarn_kit::kit::Kit& kit, std::string_view text);

} // namespace kestrin_desktop::keys
