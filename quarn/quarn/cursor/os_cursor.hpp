#pragma once
// What one window shows as its pointer, kept so that the window system hears only of changes:
// the pointer moving between elements that ask for the same cursor costs nothing.

#include <optional>

#include "quarn/quarn/cursor/cursor.hpp"

namespace quarn::cursor {

class OsCursor {
  public:
    // The cursor the window must be given now for `c`, or nothing when it already shows it.
    // `active`: the pointer is over the window; otherwise the window shows the arrow.
    // `scale`: the window's pixels per point, which a picture cursor is made at.
    std::optional<Cursor> apply(const Cursor& c, bool active, float scale);

    // Whether a cursor was given for an active window, and which.
    bool shown() const { return shown_; }
    const Cursor& current() const { return current_; }

  private:
    bool shown_ = false;
    Cursor current_ = Cursor::of(Cursor::Arrow);
    float image_scale_ = 0; // the scale the current picture was made at
};

} // namespace quarn::cursor
