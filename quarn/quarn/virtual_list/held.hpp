#pragma once
// What the measure keeps of rows that are not mounted, so a selection that runs through them
// can still be copied and their links still answer.

#include <cstdint>
#include <optional>
#include <string>

#include "base/rc.hpp"
#include "quarn/quarn/el/handlers.hpp"
#include "quarn/quarn/text/el_text.hpp"

namespace quarn::virtual_list {

// One selectable text element of an unmounted row, in document order.
struct HeldText {
    text::el_text::TextSpec spec; // a deep copy, its letter case already applied
    std::string list_path;
    std::string row_key;
    std::string relative_path; // inside the row; empty for the row's own element
    std::string full_path;     // list path, row key, then the relative path's segments
    std::optional<std::string> key;
    std::optional<std::string> scope_path; // the nearest selection root at or above it
    std::uint64_t row = 0;
    std::uint64_t sequence = 0;
    bool tab_before = false; // joined after a tab rather than a line feed
};

// An element of an unmounted row that has a selection handler.
struct HeldHandler {
    std::string full_path;
    base::Rc<el::Handlers> handlers;
};

// An element of an unmounted row that has a link handler.
struct HeldLink {
    std::string full_path;
    base::Rc<el::Handlers> handlers;
};

} // namespace quarn::virtual_list
