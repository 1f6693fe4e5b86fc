#pragma once
// Caret stops: the boundaries of extended grapheme clusters, so that one arrow press or one
// Backspace never splits an accented letter, a flag, a family emoji or a CR LF pair.

#include <cstdint>
#include <string_view>

namespace quarn::edit {

// The offset after the cluster that starts at `offset`; the text length at or past the end.
std::uint64_t next_grapheme_boundary(std::string_view text, std::uint64_t offset);
// The boundary before `offset`; 0 at 0.
std::uint64_t prev_grapheme_boundary(std::string_view text, std::uint64_t offset);

} // namespace quarn::edit
