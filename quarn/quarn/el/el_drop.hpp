#pragma once
// An element's part in drags of files from other programs: which dragged items it takes, and
// the handlers that hear the drag come over it, move, drop, or go. While the drag hovers an
// element sees each item's name (a file's path, or "Image.png" and "File.txt" for data and
// files still to be written); at the drop it sees the paths of the files that arrived.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/el/handler.hpp"

namespace quarn::el {
struct Handlers;
} // namespace quarn::el

namespace quarn::el_drop {

// True when the element takes the item of this name.
using Filter = std::function<bool(std::string_view name)>;

using PathsSig = void(const std::vector<std::string>&, el_tx::Tx&); // the dropped paths
using EnteredSig = void(bool, el_tx::Tx&);                          // true: the drag came over it
using MoveSig = void(el::PointF, el::PointF, el_tx::Tx&);           // element point, window point

struct DropSpec {
    el::HandlerFn<PathsSig> on_drop; // without it the element takes nothing
    std::shared_ptr<const Filter> filter;
    el::HandlerFn<EnteredSig> on_hover;
    el::HandlerFn<PathsSig> on_drop_rejected;
    el::HandlerFn<EnteredSig> on_hover_rejected;
    el::HandlerFn<MoveSig> on_move;

    struct Split {
        std::vector<std::string> accepted, rejected; // each in the order given
    };
    Split split(std::span<const std::string> names) const;

    // Something rejected still makes the element a target when it reacts to that.
    bool hears_rejected() const { return on_drop_rejected || on_hover_rejected; }
    // The hover handler for a target that takes something (or takes nothing).
    const el::HandlerFn<EnteredSig>& hover_for(bool accepts) const {
        return accepts ? on_hover : on_hover_rejected;
    }

    // The drop settings an element's handler record holds; null without any.
    static const DropSpec* of(const el::Handlers* handlers);
};

} // namespace quarn::el_drop
