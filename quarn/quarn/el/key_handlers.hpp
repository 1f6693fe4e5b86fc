#pragma once
// The keyboard's handlers on an element: its own key handler (bubbling from the focused
// element to its ancestors), its key-up handler, an adjustable element's step and Home/End
// handlers, and a text input bound to an edit state that lives in the program's state.

#include <cstdint>

#include "quarn/quarn/clipboard/content.hpp"
#include "quarn/quarn/edit/text_edit.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/el/handler.hpp"
#include "quarn/quarn/keys/key_event.hpp"

namespace quarn::el {

using KeySig = bool(const keys::KeyEvent&, el_tx::Tx&); // true: took the key
using StepSig = void(std::int32_t, el_tx::Tx&);         // ±1 arrows, ±10 page keys
using HomeEndSig = void(bool, el_tx::Tx&);              // true: End
using EditSig = edit::TextEdit*();                      // the bound input's edit state
// Pasted content; true: took it.
using PasteSig = bool(const clipboard::content::ClipboardContent&, el_tx::Tx&);
// The modifier keys held now; an element losing focus hears them all released.
using ModifiersSig = bool(const keys::Modifiers&, el_tx::Tx&); // true: took the change

// `body(S&, const KeyEvent&, Tx&) -> bool`.
template <class S, class Body>
El on_key(El e, Body body) {
    e.focus_mut().key_handler = make_handler<S, KeySig>(std::move(body));
    return e;
}
template <class S, class Body>
El on_key_up(El e, Body body) {
    e.focus_mut().key_up_handler = make_handler<S, KeySig>(std::move(body));
    return e;
}
// `body(S&, const Modifiers&, Tx&) -> bool`: the focused element hears modifier changes.
template <class S, class Body>
El on_modifiers(El e, Body body) {
    e.focus_mut().modifier_handler = make_handler<S, ModifiersSig>(std::move(body));
    return e;
}
// `body(S&, std::int32_t step, Tx&)`.
template <class S, class Body>
El on_step(El e, Body body) {
    e.focus_mut().step_handler = make_handler<S, StepSig>(std::move(body));
    return e;
}
// `body(S&, bool end, Tx&)`.
template <class S, class Body>
El on_home_end(El e, Body body) {
    e.focus_mut().home_end_handler = make_handler<S, HomeEndSig>(std::move(body));
    return e;
}

// The program's edit state behind a bound input, or null: the input is not bound, or the
// program closed what it showed since the view was built.
inline edit::TextEdit* live_edit(const BoundInput& input, const HandlerState& state) {
    const auto* accessor = dynamic_cast<const Handler<EditSig>*>(input.state_accessor.get());
    return accessor ? accessor->call(state) : nullptr;
}

// Binds a text input (`el::text_input`) to the edit state `access(S&) -> TextEdit&` returns:
// typing, the input method and pastes edit that state; the element shows the copy it was
// built with. An element without an input is returned as it was.
template <class S, class Access>
El bind_edit(El e, Access access) {
    return std::move(e).bind_input_state(
        make_handler<S, EditSig>([access = std::move(access)](S& s) { return &access(s); }));
}
// `body(S&, const KeyEvent&, Tx&) -> bool`: a bound input's own keys. A focused input offers
// each press here before its editor sees it (the element key chain doesn't run for inputs);
// a declined key goes on to the editor.
template <class S, class Body>
El on_input_key(El e, Body body) {
    if (e.input)
        e.input->on_key = make_handler<S, KeySig>(std::move(body));
    return e;
}
// `body(S&, const ClipboardContent&, Tx&) -> bool`: a paste into a bound input, before its
// editor inserts anything; taking it leaves the text as the handler made it.
template <class S, class Body>
El on_input_paste(El e, Body body) {
    if (e.input)
        e.input->on_paste = make_handler<S, PasteSig>(std::move(body));
    return e;
}
// `body(S&, const ClipboardContent&, Tx&) -> bool`: a paste while no text input has focus.
// The window's root takes it, or an open modal's root.
template <class S, class Body>
El on_paste(El e, Body body) {
    el::Handlers& h = e.handlers_mut();
    h.on_paste = make_handler<S, PasteSig>(std::move(body));
    h.on_paste_mode = 0;
    return e;
}
// `body(S&, Tx&)`: Enter in a single-line input, or the input method's submit.
template <class S, class Body>
El on_submit(El e, Body body) {
    if (e.input)
        e.input->on_submit = make_handler<S, ClickSig>(std::move(body));
    return e;
}
// `body(S&, Tx&)`: the bound edit state's text changed by the user.
template <class S, class Body>
El on_change(El e, Body body) {
    if (e.input)
        e.input->on_change = make_handler<S, ClickSig>(std::move(body));
    return e;
}

} // namespace quarn::el
