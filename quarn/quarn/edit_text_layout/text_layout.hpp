#pragma once
// An editor's view of a laid-out text: visual line edges and row moves, for Home, End and the
// arrow keys. Apart from the model so that the model needs no text system.

#include "quarn/quarn/edit/text_edit.hpp"
#include "quarn/quarn/text/cursor.hpp"

namespace quarn::edit_text_layout {

class TextLayout final : public edit::LineLayout {
  public:
    explicit TextLayout(const text::cursor::Layout& layout) : layout_(layout) {}
    std::uint64_t line_edge(std::uint64_t offset, bool forward) const override;
    std::optional<std::uint64_t> vertical_move(std::uint64_t offset, bool down) const override;

  private:
    const text::cursor::Layout& layout_;
};

} // namespace quarn::edit_text_layout
