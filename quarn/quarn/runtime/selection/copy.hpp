#pragma once
// The text a copy takes from the window selection: the joined copy text of its ranges, or
// what the copy handler of an element holding the whole selection makes of its pieces.

#include <cstdint>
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

// How a clipboard write marks what it copies, by its source: 2 protected text (a text input
// or element whose copy protection is set), 1 text of a rich input that is no secret, 0 any
// other text. Without a key the source is the open modal, else the focused element. This is
// the class of what is written; what a paste may take is the clipboard's own reading class.
std::uint8_t copy_class_for_key(const RuntimeCore& rt, const std::optional<std::string>& key);

} // namespace quarn::runtime::selection
