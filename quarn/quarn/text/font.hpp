#pragma once
// The font record widgets hand to `El::font` is the text style itself, and its family choice
// the style's font choice: one type each, never a copy to keep in step.

#include "quarn/quarn/text/el_text.hpp"

namespace quarn::text {

using Font = el_text::TextStyle;
using FontFamily = el_text::TextStyle::Font;

} // namespace quarn::text
