#pragma once
// Files dragged from another program onto an element. The element under the pointer that takes
// at least one of the dragged items (or reacts to items it refuses) hears the drag come over
// it and go, each move, and the drop: the items it takes to `on_drop`, those it refuses to
// `on_drop_rejected`. While a hover, move or drop handler runs, the context's `drop_point`
// holds the pointer in the element (x, y) and in the window (x, y).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/el/el.hpp"

namespace quarn::el {

// The element's drop settings, its own to change.
inline el_drop::DropSpec& drop_spec_mut(El& e) {
    std::shared_ptr<const el_drop::DropSpec>& slot = e.handlers_mut().drop;
    auto own = slot ? std::make_shared<el_drop::DropSpec>(*slot) : std::make_shared<el_drop::DropSpec>();
    el_drop::DropSpec& spec = *own;
    slot = std::move(own);
    return spec;
}

// `body(S&, const std::vector<std::string>& paths, Tx&)`: the paths dropped that it takes.
template <class S, class Body>
El on_drop(El e, Body body) {
    drop_spec_mut(e).on_drop = make_handler<S, el_drop::PathsSig>(std::move(body));
    return e;
}

// Takes only the dragged items `filter` accepts (`filter(std::string_view name) -> bool`).
template <class Filter>
El accept_drops(El e, Filter filter) {
    drop_spec_mut(e).filter = std::make_shared<const el_drop::Filter>(std::move(filter));
    return e;
}

// `body(S&, const std::vector<std::string>& paths, Tx&)`: the paths dropped that it refuses.
template <class S, class Body>
El on_drop_rejected(El e, Body body) {
    drop_spec_mut(e).on_drop_rejected = make_handler<S, el_drop::PathsSig>(std::move(body));
    return e;
}

// `body(S&, bool entered, Tx&)`: a drag carrying something it takes came over it or went.
template <class S, class Body>
El on_drop_hover(El e, Body body) {
    drop_spec_mut(e).on_hover = make_handler<S, el_drop::EnteredSig>(std::move(body));
    return e;
}

// `body(S&, bool entered, Tx&)`: a drag carrying nothing it takes came over it or went.
template <class S, class Body>
El on_drop_hover_rejected(El e, Body body) {
    drop_spec_mut(e).on_hover_rejected = make_handler<S, el_drop::EnteredSig>(std::move(body));
    return e;
}

// `body(S&, PointF local, PointF window, Tx&)`: a drag it takes moved over it.
template <class S, class Body>
El on_drop_move(El e, Body body) {
    drop_spec_mut(e).on_move = make_handler<S, el_drop::MoveSig>(std::move(body));
    return e;
}

} // namespace quarn::el
