#pragma once
// An element's shared handler record: the cursor, the hover delays and one slot per handler
// kind. Elements and their clones share one record; a setter on either copy first gives it
// its own (copy on write), which shares every handler and copies the companion records.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>

#include "quarn/quarn/cursor/cursor.hpp"
#include "quarn/quarn/el/copy_piece.hpp"
#include "quarn/quarn/el/el_drop.hpp"
#include "quarn/quarn/el/handler.hpp"

namespace quarn::el {

// What a press outside a modal element does: nothing beyond closing the way to what lies
// under it, the same and it runs the element's click-outside handler, or the element is no
// modal at all.
enum class ClickOutside : std::uint8_t { Blocked = 0, Delivered = 1, NotModal = 2 };

// Whether an element keeps the text under it from being copied, as it or an ancestor said.
enum class CopyProtection : std::uint8_t { Cleared = 0, Set = 1, Unset = 2 };

std::ostream& operator<<(std::ostream& out, ClickOutside mode);
std::ostream& operator<<(std::ostream& out, CopyProtection protection);

struct Handlers {
    cursor::Cursor cursor; // tag 12: none set
    float hover_enter = 0.0f;
    float hover_leave = 0.0f;

    // Slots in record order; an empty slot is no handler. A mode byte of 2 marks its slot
    // absent.
    AnyHandler on_paste;
    std::uint8_t on_paste_mode = 2;
    HandlerFn<ClickSig> on_click_outside;
    ClickOutside click_outside_mode = ClickOutside::NotModal;
    HandlerFn<ActiveSig> on_window_focus;
    HandlerFn<ClickSig> on_click;
    HandlerFn<ClickSig> on_double_click;
    HandlerFn<PointSig> on_secondary_click;
    HandlerFn<ClickSig> on_hover_target;
    HandlerFn<HoverSig> on_hover;
    HandlerFn<PointSig> on_pointer_move;
    AnyHandler gestures; // the gesture record's owner sets its kind
    HandlerFn<DragSig> on_drag;
    AnyHandler drag_out_provider;
    HandlerFn<ClickSig> on_drag_start;
    HandlerFn<DragEndSig> on_drag_end;
    std::shared_ptr<const el_drop::DropSpec> drop; // drags of files from other programs
    HandlerFn<FlagSig> on_scroll_end;
    HandlerFn<FlagSig> on_scroll_past;
    float scroll_past_threshold = 0.0f; // points; the container's height when larger
    HandlerFn<RowsSig> on_visible_rows;
    HandlerFn<ScrollSig> on_scroll;
    HandlerFn<ResizeSig> on_resize;
    HandlerFn<LayoutReadSig> on_layout_read;
    HandlerFn<RectSig> on_rect;
    HandlerFn<SelectionSig> on_selection;
    // The link handlers of the element's text: the target of the link activated (and, for the
    // secondary one, the point of the click).
    HandlerFn<LinkSig> on_link;
    HandlerFn<LinkPointSig> on_link_secondary;
    std::shared_ptr<const CopyHandler> copy;
    std::optional<float> drag_threshold; // points
    CopyProtection copy_protection = CopyProtection::Unset;
    // A selection scope: a selection that spans elements stays among those whose nearest
    // selection-root ancestor is this element.
    bool selection_root = false;
};

} // namespace quarn::el
