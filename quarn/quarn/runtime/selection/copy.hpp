#pragma once
// The text a copy takes from the window selection: the joined copy text of its ranges, or
// what the copy handler of an element holding the whole selection makes of its pieces.

#include <optional>
#include <string>

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::selection {

// No more than this many bytes of text are gathered for one copy of a selection.
inline constexpr std::size_t COPY_TEXT_CAP = 4'194'304;

// Appends `text` after `separator` to `out`, neither past `cap` bytes: a separator that does
// not fit is left out, and text is cut at the last character boundary that fits. True when
// something did not fit.
bool push_capped(std::string& out, std::string_view separator, std::string_view text, std::size_t cap);

// None when nothing is selected.
std::optional<std::string> copy_text(RuntimeCore& rt);

} // namespace quarn::runtime::selection
