#pragma once
// The caret of a bound editor in its drawn text, and the horizontal scroll that keeps it in view
// in a single-line input.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quarn/quarn/edit/text_edit.hpp"
#include "quarn/quarn/text/paragraph.hpp"

namespace quarn::runtime::text_layout {

using Layout = text::paragraph::Paragraph;

// The editor's caret as a byte index of what it draws: inside a shown composition, after the
// bullets of a concealed secret (36 for the fixed twelve), else its focus. At most `drawn_length`.
std::uint64_t caret_index(const edit::TextEdit& editor, std::size_t drawn_length);

// (scroll, maximum scroll, 0, visible width − caret width), in pixels: the previous scroll
// (points) stays unless the caret would be cut at the right or left of the view.
std::array<float, 4> single_line_offset(const edit::TextEdit& editor, std::string_view drawn,
                                        const Layout& layout, float previous, float scale, float visible);
// The same for a drawn text known by its length.
std::array<float, 4> single_line_offset(const edit::TextEdit& editor, std::size_t drawn_length,
                                        const Layout& layout, float previous, float scale, float visible);

// Each single-line input's last scroll (points) by element key, so a rebuilt field keeps it.
using ScrollMemory = std::unordered_map<std::string, float>;

// The scroll in pixels of a single-line input, remembered under `key`; other editors forget
// theirs and scroll 0.
float single_line_scroll(ScrollMemory& memory, const std::string& key, const edit::TextEdit& editor,
                         std::string_view drawn, const Layout& layout, float scale, float visible);

} // namespace quarn::runtime::text_layout
