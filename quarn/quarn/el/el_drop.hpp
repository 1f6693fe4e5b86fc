#pragma once
// Which of the items dragged over an element it takes. While the drag hovers an element sees
// each item's name (a file's path, or "Image.png" and "File.txt" for data and files still to
// be written); at the drop it sees the paths of the files that arrived.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::el {
struct Handlers;
} // namespace quarn::el

namespace quarn::el_drop {

// True when the element takes the item of this name.
using Filter = std::function<bool(std::string_view name)>;

struct DropSpec {
    bool on_drop = false; // the element has a drop handler; without one it takes nothing
    std::shared_ptr<const Filter> filter;

    struct Split {
        std::vector<std::string> accepted, refused; // each in the order given
    };
    Split split(std::span<const std::string> names) const;

    // The specification an element's handler record gives.
    static DropSpec of(const el::Handlers* handlers);
};

} // namespace quarn::el_drop
