#pragma once
// An element that can be dragged out of the window, into another program: a press on it that
// moves past its drag threshold asks its provider once for what it carries, and the platform
// runs the drag. The element hears the start (`on_drag_start`) and how it ended
// (`on_drag_end`: 0 copied, 1 moved, 2 linked, 3 not dropped).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/el/el.hpp"

namespace quarn::el {

namespace drag_operation {
inline constexpr std::uint8_t COPY = 1;
inline constexpr std::uint8_t MOVE = 2;
inline constexpr std::uint8_t LINK = 4;
} // namespace drag_operation

struct DragOutItem {
    std::vector<std::string> paths; // files, any bytes
    std::optional<std::vector<std::uint8_t>> png;
    std::optional<std::string> text;
    // The picture that follows the pointer: PNG bytes placed at the element's origin. Without
    // one, paths show a file icon under the pointer.
    std::optional<std::vector<std::uint8_t>> image;
    // An opaque colour (linear red, green, blue, 0 to 1) the picture is flattened onto.
    std::optional<std::array<float, 3>> backdrop;
    std::uint8_t operations = drag_operation::COPY; // what the receiving program may do

    bool empty() const { return paths.empty() && !png && !text; }
};

using DragOutSig = std::optional<DragOutItem>();

// `body(S&) -> std::optional<DragOutItem>`; none, or an empty item, keeps the press an
// ordinary one.
template <class S, class Body>
El on_drag_out(El e, Body body) {
    e.handlers_mut().drag_out_provider = make_handler<S, DragOutSig>(std::move(body));
    return e;
}

} // namespace quarn::el
