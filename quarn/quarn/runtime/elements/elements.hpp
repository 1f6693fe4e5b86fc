#pragma once
// The elements on screen as the tooling sees them: one record per node the scene presents, in
// node order, with what the last frame made of it (where it is drawn, where layout wants it,
// its animated opacity, scale and blur, hover and press, focus) and what it says about itself
// (key, role, label, help, text); then one record per text a flight carries away, and one per
// link and mark of each text. The tree dump, the motion trace and snapshot crops read it.
//
// Records borrow their texts from the runtime's nodes: they hold until its next frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::elements {

struct ElementInfo {
    std::string path; // a node's path; "flight-source/<key>", "<path>#link-<n>", "<path>#mark-<n>"
    std::optional<std::string_view> key;
    std::string_view role;
    std::optional<std::size_t> node;   // its node's index in the node list; none for a flight's text
    std::optional<std::size_t> parent; // the parent's index in the node list
    // Window points, x, y, width, height: where the frame drew the element, where layout
    // wants it (moved the same way as `rect`, so the two differ only while it animates), and
    // the drawn part left inside its ancestors' clips.
    std::array<float, 4> rect{}, target{}, visible{};
    float opacity = 1; // with the ancestors' folded in
    float scale = 1;
    float blur = 0;   // points
    float radius = 0; // the first corner radius of the drawn pose, points
    float hover = 0, press = 0;
    float sticky = 0; // how far sticking moved it at the last paint, points
    // The kinds of motion it and its anchor chain declare through live bindings that take the
    // runtime's motion (4 opacity, 1 offset, 3 scale and frame, 5 blur; 0x14 a group hover
    // that turns off at once).
    std::uint32_t intent = 0;
    std::optional<std::uint32_t> level;
    std::optional<std::array<float, 4>> caret;           // a text input's caret, window points
    el::OptionalFlag expanded = el::OptionalFlag::Unset; // expanded, collapsed, or not said
    bool item_selected = false; // the selected item of a list that moves focus by selection
    bool focusable = false, focused = false, focus_visible = false;
    bool inert = false;
    bool secure = false;
    bool moving = false;    // animated, or drawn away from its layout box
    bool revealing = false; // its text is fading in, carried by a text flight
    bool exiting = false;   // it or an ancestor is in its exit transition
    bool drag_out = false;  // a drag-out from it waits to begin
    // Something up its anchor chain still grows, or scrolled at the last step: it moves with it.
    bool anchor_glide = false, anchor_scroll = false;
    bool bare_virtual_list = false; // a virtual list's container that draws nothing itself
    std::optional<std::string_view> label, help;
    // What the motion trace calls it (its path otherwise) and the class and host it is traced
    // under, its own or the nearest ancestor's ("quarn" otherwise).
    std::optional<std::string_view> name, cls, host;
    // What the element shows; never the text of an input or a secure element.
    std::optional<std::string_view> text;
    std::optional<std::string> selected; // the selection's copyable text inside it
    // The text's colour, for elements with text, and the fill: animated values while their
    // colour tracks run.
    std::optional<el::Color> color;
    el::Color fill;
    std::optional<double> loop_phase;
};

// How much of a record to fill: the motion trace reads only the boxes, opacity, scale, blur,
// motion flags and identity, and skips the colours, hover, press, focus, texts, links and
// marks every frame.
enum class Detail { Motion, Full };

// The listing; `out` is cleared first and its storage reused.
void elements(const RuntimeCore& rt, std::vector<ElementInfo>& out, Detail detail = Detail::Full);
std::vector<ElementInfo> elements(const RuntimeCore& rt);

// Whether the element `id` is being animated now: a live frame, travel, presence, offset,
// scale, press-scale, scale-style or rotation track, a springing paint pose, or (unless motion
// is reduced) a running loop.
bool is_moving(const RuntimeCore& rt, std::uint64_t id);

// The motion kinds a node's own live bindings declare, those with their own spring left out.
std::uint32_t intent(const Node& n);

// The paths of the childless nodes that draw nothing and take no input.
std::unordered_set<std::string_view> blank_leaf_paths(const RuntimeCore& rt);

} // namespace quarn::runtime::elements
