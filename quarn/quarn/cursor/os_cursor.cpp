/*
 * Compares each request with the one remembered from the last call: pictures by content and scale,
 * other cursors by tag alone.
 */
#include "quarn/quarn/cursor/os_cursor.hpp"

namespace quarn::cursor {

std::optional<Cursor> OsCursor::apply(const Cursor& c, bool active, float scale) {
    if (active && c.tag == Cursor::Image) {
        // Another window scale needs the picture made again.
        const bool same = shown_ && current_ == c && image_scale_ == scale;
        current_ = c;
        shown_ = true;
        image_scale_ = scale;
        if (same)
            return std::nullopt;
        return c;
    }
    const Cursor now = active && c.tag != Cursor::None ? c : Cursor::of(Cursor::Arrow);
    const bool was = shown_;
    const std::uint8_t before = current_.tag;
    current_ = now;
    shown_ = active;
    // Coming in onto the arrow returns it although the tag is unchanged, because `was` differs
    // from `active`.
    if ((was == active && before == now.tag) || (!was && !active))
        return std::nullopt;
    return now;
}

} // namespace quarn::cursor
