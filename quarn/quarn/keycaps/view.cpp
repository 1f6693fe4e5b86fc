/*
 * Turns an overlay's state into an element tree and drives a private runtime that draws it.
 * Drawing holds both the overlay record and that runtime: frame() advances the record, hands its
 * state over when the record reports a change, then runs the runtime. The runtime builds its tree
 * through view(), which places the column of caps by corner and adds one keyed element per cap and
 * per ripple.
 */
#include "quarn/quarn/keycaps/view.hpp"

#include <string>

#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/frame/viewport.hpp"

// The header only forward-declares Runtime, so its members are instantiated for OverlayState here,
// where runtime_impl.hpp is included.
template class quarn::runtime::Runtime<quarn::keycaps::OverlayState>;

namespace quarn::keycaps {

namespace {

using el::Color;
using layout::AlignItems;
using quarn_motion::spring::Spring;
using quarn_motion::transition::Transition;
using tooling::args::KeysCorner;

constexpr float EDGE = 24; // points from the window's edges
constexpr float RIPPLE = 28;

Color grey(float v, float a) { return {v, v, v, a}; }

struct Insets {
    std::optional<float> left, top, right, bottom;
    AlignItems align;
};

// A side left as nullopt is not pinned. Bottom pins left and right to 0, so Center works across
// the whole width, while BottomRight pins just right and bottom, 24 points each.
Insets insets(KeysCorner corner) {
    switch (corner) {
    case KeysCorner::Bottom:
        return {0, std::nullopt, 0, EDGE, AlignItems::Center};
    case KeysCorner::BottomRight:
        return {std::nullopt, std::nullopt, EDGE, EDGE, AlignItems::End};
    case KeysCorner::TopLeft:
        return {EDGE, EDGE, std::nullopt, std::nullopt, AlignItems::Start};
    case KeysCorner::Top:
        return {0, EDGE, 0, std::nullopt, AlignItems::Center};
    case KeysCorner::TopRight:
        return {std::nullopt, EDGE, EDGE, std::nullopt, AlignItems::End};
    // Off shares the bottom-left insets because the function must return something; it does not
    // hide the overlay. With no default case, a compiler can warn when a new corner is left out.
    case KeysCorner::Off:
    case KeysCorner::BottomLeft:
        break;
    }
    return {EDGE, std::nullopt, std::nullopt, EDGE, AlignItems::Start};
}

// Opacity is 0 at both ends, so elements fade in and out; the scales are the caller's. A cap
// enters at 0.85 and leaves at 1, so it goes without changing size.
Transition fade_and_scale(float enter_scale, float exit_scale) {
    Transition t;
    t.springs = {Spring{0.3f, 0.0f}, Spring{0.24f, 0.0f}};
    t.enter.opacity = 0;
    t.enter.scale = enter_scale;
    t.exit.opacity = 0;
    t.exit.scale = exit_scale;
    return t;
}

} // namespace

el::El cap_element(const Cap& cap, bool dark) {
    el::TextStyle style;
    style.size = 18;
    style.weight = 600;
    return el::row()
        .key("cap-" + std::to_string(cap.id))
        .padding(12, 12, 6, 6)
        .radius(9)
        .fill(dark ? grey(0.010648f, 0.96f) : grey(0.970299f, 0.96f))
        .border(dark ? grey(1, 0.16f) : grey(0, 0.12f), 1)
        .shadow(grey(0, dark ? 0.4f : 0.18f), 4, 14)
        .transition(fade_and_scale(0.85f, 1))
        .child(el::text(cap.label).font(style).color(dark ? grey(1, 1) : grey(0.008f, 1)));
}

// The pin is the box's top-left corner, hence the half size taken off: a press at (100, 50) puts
// the box at (86, 36). The scales make it enter at 11.2 points across and leave towards 61.6.
el::El ripple_element(const Ripple& ripple) {
    return el::el()
        .key("ripple-" + std::to_string(ripple.id))
        .pin(ripple.x - RIPPLE / 2, ripple.y - RIPPLE / 2, std::nullopt, std::nullopt)
        .width(RIPPLE)
        .height(RIPPLE)
        .radius(RIPPLE / 2)
        .fill(grey(0.125f, 0.3f))
        .border(grey(1, 0.95f), 2)
        .shadow(grey(0, 0.55f), 0, 6)
        .transition(fade_and_scale(0.4f, 2.2f));
}

el::El view(const OverlayState& state) {
    const Insets at = insets(state.corner);
    el::El caps = el::col().pin(at.left, at.top, at.right, at.bottom).gap(8).align_items(at.align);
    for (const Cap& cap : state.caps)
        caps = std::move(caps).child(cap_element(cap, state.dark));
    el::El root = el::col()
                      .key("keycaps")
                      .width(el::Dimension::percent(1))
                      .height(el::Dimension::percent(1))
                      .child(std::move(caps));
    // Ripples are children of the full-size root, not of the caps' column, so their pins don't
    // depend on the chosen corner.
    for (const Ripple& ripple : state.ripples)
        root = std::move(root).child(ripple_element(ripple));
    return root;
}

// overlay_ must stay declared before runtime_: members are initialised in declaration order, and
// the runtime's first state is read from overlay_.
Drawing::Drawing(Overlay overlay, float width, float height, float scale)
    : overlay_(std::move(overlay)),
      runtime_(runtime::Runtime<OverlayState>::make(
          overlay_.state(), [](const OverlayState& s, runtime::cx::Cx&) { return view(s); }, width, height,
          scale)) {}

// Defined here because destroying the unique_ptr needs Runtime to be a complete type.
Drawing::~Drawing() = default;

void Drawing::frame(bool dark, double now, double step) {
    // The state is copied only on a change, but the runtime runs on each call, so transitions keep
    // moving while the state stands still.
    if (overlay_.frame(dark, now))
        runtime_->set_state([&](OverlayState& s) { s = overlay_.state(); });
    runtime_->frame(step);
}

void Drawing::resize(float width, float height) {
    runtime::RuntimeCore& rt = runtime_->core();
    // The pixel scale is passed back as it was; only the size in points changes.
    runtime::set_viewport(rt, width, height, rt.pixel_scale);
}

runtime::RuntimeCore& Drawing::core() { return runtime_->core(); }

// Asks the paint rather than the state, so a cap already gone from the state still counts while
// its fade-out is being painted.
bool Drawing::shows() const { return !runtime_->core().paint.instances.empty(); }

} // namespace quarn::keycaps
