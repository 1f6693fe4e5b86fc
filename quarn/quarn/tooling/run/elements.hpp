#pragma once
// The tooling's view of a window's elements: one record per node of the runtime's list, in
// node order, with what the last frame made of it (where it is drawn, where layout wants it,
// its animated opacity, scale and blur, hover and press, focus) and what it says about
// itself (key, role, label, help, text). The tree dump and the motion trace both read it.
//
// Records point into the runtime's nodes: they hold until its next frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::tooling {

struct ElementRecord {
    std::string_view path;
    std::optional<std::string_view> key;
    std::string_view role;
    std::optional<std::size_t> parent; // index into the same list
    // Window points, x, y, width, height: where the frame drew the element, where layout
    // wants it (moved the same way as `rect`, so the two differ only while it animates), and
    // the drawn part left inside its ancestors' clips.
    std::array<float, 4> rect{}, target{}, visible{};
    float opacity = 1; // with the ancestors' folded in
    float scale = 1;
    float blur = 0; // points
    float hover = 0, press = 0;
    bool focusable = false, focused = false, focus_visible = false;
    bool inert = false;
    bool secure = false;
    bool moving = false;    // drawn away from its layout box
    bool revealing = false; // its text is fading in, carried by a text flight
    bool exiting = false;   // in its exit transition
    bool drag_out = false;  // a drag-out from it waits to begin
    std::optional<std::string_view> label, help;
    // What the element shows; never the text of an input or a secure element.
    std::optional<std::string_view> text;
    std::optional<std::string> color; // the text's colour, for elements with text
    std::string fill;
    std::optional<double> loop_phase;
};

// `#rrggbb`, or `#rrggbbaa` when not opaque (sRGB-encoded, lower case).
std::string color_hex(const el::Color& c);

// How much of a record to fill: the motion trace reads only the boxes, opacity, scale, blur
// and identity, and skips the colours, hover, press, focus and texts every frame.
enum class Detail { Motion, Full };

// The records of the runtime's current nodes; `out` is cleared first and its storage reused.
void element_records(const runtime::RuntimeCore& rt, std::vector<ElementRecord>& out,
                     Detail detail = Detail::Full);

} // namespace quarn::tooling
