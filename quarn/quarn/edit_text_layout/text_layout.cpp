/*
 * Passes line edges and row moves on to the text system's cursor functions, using a layout held by
 * reference that must outlive the object.
 */
#include "quarn/quarn/edit_text_layout/text_layout.hpp"

namespace quarn::edit_text_layout {

std::uint64_t TextLayout::line_edge(std::uint64_t offset, bool forward) const {
    return text::cursor::line_edge(layout_, offset, forward);
}

std::optional<std::uint64_t> TextLayout::vertical_move(std::uint64_t offset, bool down) const {
    return text::cursor::vertical_move(layout_, offset, down);
}

} // namespace quarn::edit_text_layout
