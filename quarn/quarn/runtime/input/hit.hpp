#pragma once
// From a pointer position to text offsets in a text input, and from an offset to the range
// a click selects there. The editor and the laid-out text are read through two small
// interfaces.

#include <cstddef>
#include <string_view>
#include <utility>

#include "quarn/quarn/runtime/input/input_click.hpp"

namespace quarn::runtime::input_click {

struct EditorMark {
    bool pill = false;
    std::size_t start = 0;
    std::size_t end = 0;
};

// What click handling reads of a text editor.
class ClickEditor {
  public:
    virtual ~ClickEditor() = default;
    virtual std::string_view text() const = 0;
    virtual std::size_t mark_count() const = 0;
    virtual EditorMark mark(std::size_t i) const = 0;
    virtual bool secure() const = 0;
    // The single-line state recorded for the current press.
    virtual bool single_line() const = 0;
    // An offset into the text as shown (bullets for concealed secure text) as an offset into
    // the real text.
    virtual std::size_t real_offset(std::size_t shown) const = 0;
    // The selection anchor the editor holds now.
    virtual std::size_t selection_anchor() const = 0;
};

struct PointHit {
    std::size_t offset = 0;
    bool upstream = false; // the trailing side of a line end
};

struct Cluster {
    std::size_t start = 0;
    std::size_t end = 0;
    bool line_break = false;
};

// What click handling reads of the laid-out text.
class ClickLayout {
  public:
    virtual ~ClickLayout() = default;
    virtual float height() const = 0;
    virtual PointHit cursor_from_point(float x, float y) const = 0;
    // The character cluster holding the byte at `offset`.
    virtual Cluster cluster_at(std::size_t offset) const = 0;
};

// The caret offset under the point, and the offset units are taken around: past the end of
// a wrapped line it is the character before, so a double click there selects the word that
// ends the line.
std::pair<std::size_t, std::size_t> hit(const ClickEditor& editor, const ClickLayout& layout,
                                        bool single_line, float x, float y, float scale);

// The range of a unit: the caret (never inside a pill), a word or a line, never cutting a pill.
std::pair<std::size_t, std::size_t> unit_at(const ClickEditor& editor, std::size_t caret, std::size_t at,
                                            selectable::SelectUnit unit);

// The selection a dispatched click makes, as (anchor, focus); none for a dropped drag step.
// Updates the tracker's unit and anchor range for presses.
std::optional<std::pair<std::size_t, std::size_t>>
select(InputClick& tracker, const Click& click, const ClickEditor& editor, std::size_t caret, std::size_t at);

} // namespace quarn::runtime::input_click
