#pragma once
// An element's shared handler record: the cursor, the hover delays and one slot per handler
// kind. Elements and their clones share one record; a setter on either copy first gives it
// its own (copy on write), which shares every handler and copies the companion records.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "quarn/quarn/cursor/cursor.hpp"
#include "quarn/quarn/el/copy_piece.hpp"
#include "quarn/quarn/el/handler.hpp"

namespace quarn::el {

// Data a slot's setter keeps beside its handler, owned by the record (copied by a clone).
struct Companion {
    std::vector<std::uint8_t> bytes;
    bool operator==(const Companion&) const = default;
};

// A slot whose handler kind belongs to the layer that sets it.
struct AnySlot {
    AnyHandler handler;
};

struct Handlers {
    cursor::Cursor cursor; // tag 12: none set
    float hover_enter = 0.0f;
    float hover_leave = 0.0f;

    // Slots in record order. A flag byte of 2 marks its slot absent.
    AnyHandler with_flag;
    std::uint8_t with_flag_mode = 2;
    AnyHandler focus_ref; // set together with `text_source`
    AnyHandler click_outside;
    std::uint8_t click_outside_mode = 2; // 2: the element is no modal
    HandlerFn<ClickSig> click;
    HandlerFn<ClickSig> double_click;
    AnyHandler slot6;
    HandlerFn<StateSig> on_state;
    AnyHandler hover_ref;
    AnyHandler text_source;
    std::optional<Companion> text_source_companion;
    HandlerFn<DragSig> drag;
    AnyHandler slot11;
    AnyHandler slot12;
    AnyHandler slot13;
    std::optional<Companion> slot13_companion;
    AnyHandler slot14;
    AnyHandler slot15;
    AnyHandler slot16;
    HandlerFn<ResizeSig> resize;
    AnyHandler slot18;
    AnyHandler slot19;
    AnyHandler editor;
    AnyHandler link;
    AnyHandler slot22;
    std::shared_ptr<const CopyHandler> copy;
};

} // namespace quarn::el
