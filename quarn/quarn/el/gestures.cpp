/*
 * Keeps an element's gesture handlers in one type-erased slot; each setter replaces the record
 * there with a changed copy, so clones sharing the old one keep theirs.
 */
#include "quarn/quarn/el/gestures.hpp"

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/el/handlers.hpp"

namespace quarn::el {

const GestureHandlers* gestures_of(const Handlers& h) {
    // Only the gesture setters below fill the slot.
    return static_cast<const GestureHandlers*>(h.gestures.get());
}

GestureHandlers& gestures_mut(Handlers& h) {
    // HandlerBase can't be copied, so fields are carried over by name; one left out here would be
    // lost at the next setter.
    auto* fresh = new GestureHandlers;
    if (const GestureHandlers* old = gestures_of(h)) {
        fresh->wheel = old->wheel;
        fresh->pinch = old->pinch;
        fresh->rotation = old->rotation;
        fresh->double_tap = old->double_tap;
        fresh->buttons = old->buttons;
    }
    // Takes over the record's initial count of 1 and releases the old record, so the copying must
    // come first.
    h.gestures = AnyHandler::adopt(fresh);
    return *fresh;
}

El&& El::on_wheel(HandlerFn<WheelSig> h) && {
    gestures_mut(handlers_mut()).wheel = std::move(h);
    return self();
}

El&& El::on_pinch(HandlerFn<TrackpadSig> h) && {
    gestures_mut(handlers_mut()).pinch = std::move(h);
    return self();
}

El&& El::on_rotation(HandlerFn<TrackpadSig> h) && {
    gestures_mut(handlers_mut()).rotation = std::move(h);
    return self();
}

El&& El::accept_buttons(std::uint8_t mask) && {
    gestures_mut(handlers_mut()).buttons = mask;
    return self();
}

El&& El::on_double_tap(HandlerFn<TapSig> h) && {
    gestures_mut(handlers_mut()).double_tap = std::move(h);
    return self();
}

} // namespace quarn::el
