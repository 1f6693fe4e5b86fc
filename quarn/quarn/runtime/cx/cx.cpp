#include "quarn/quarn/runtime/cx/cx.hpp"

#include <utility>

namespace quarn::runtime::cx {

Cx Cx::child() const { return Cx(*this); }

void Cx::merge_child(Cx&& child) {
    time_scale = child.time_scale;
    reduced_motion = child.reduced_motion;
    caret_read = caret_read || child.caret_read;
    for (layout_read::LayoutRead& r : child.reads_)
        layout_read::note_read(reads_, r.key, std::move(r.read));
    Cx released = std::move(child); // the caret, seen copy and selection hold go with it
}

void Cx::note_read(std::string_view key, layout_read::Read read) {
    layout_read::note_read(reads_, key, std::move(read));
}

std::vector<layout_read::LayoutRead> Cx::take_reads() { return std::exchange(reads_, {}); }

} // namespace quarn::runtime::cx
