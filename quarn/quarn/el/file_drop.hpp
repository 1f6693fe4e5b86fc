#pragma once
// Files dragged from another program onto an element. The element under the pointer that takes
// drops hears the drag come over it (with the files it takes), move, drop there, or leave.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quarn/quarn/el/el.hpp"

namespace quarn::el {

struct FileDrop {
    enum class Stage : std::uint8_t { Enter, Over, Drop, Exit };
    Stage stage = Stage::Over;
    std::vector<std::string> paths; // with Enter and Drop
    PointF point;                   // in the window, in points
};

// True: the element took the step (a drop it took is the program's to handle).
using FileDropSig = bool(const FileDrop&, el_tx::Tx&);

// `body(S&, const FileDrop&, Tx&) -> bool`.
template <class S, class Body>
El on_file_drop(El e, Body body) {
    e.handlers_mut().drop = make_handler<S, FileDropSig>(std::move(body));
    return e;
}

// Takes only the dragged items `filter` accepts (`filter(std::string_view name) -> bool`): an
// element that takes none of a drag's items is passed over for the next one under the pointer.
template <class Filter>
El accept_drops(El e, Filter filter) {
    e.handlers_mut().drop_filter = std::make_shared<const el_drop::Filter>(std::move(filter));
    return e;
}

} // namespace quarn::el
