#pragma once
// The key-cap overlay drawn: caps stacked in a corner and ripples where the script pressed,
// built as elements and run by a runtime of the overlay's own, so caps fade and scale in and
// out and ripples grow as they fade. Its paint goes over the window's frame before the frame
// is read back; the window's own runtime, and so its element tree, never sees it.

#include <memory>
#include <optional>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/keycaps/keycaps.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime {
template <class S>
class Runtime;
}

namespace quarn::keycaps {

// One cap: "cap-{id}", its label in 18-pt semibold on a rounded, bordered, shadowed key.
el::El cap_element(const Cap& cap, bool dark);
// One ripple: "ripple-{id}", a 28-pt ring centred on the press.
el::El ripple_element(const Ripple& ripple);
// The whole overlay: the caps' column in its corner, then the ripples.
el::El view(const OverlayState& state);

class Drawing {
  public:
    // An overlay over a window of `width` × `height` points at `scale`.
    Drawing(Overlay overlay, float width, float height, float scale);
    ~Drawing();
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    // The record the script's events go into.
    Overlay& overlay() { return overlay_; }
    // Steps the overlay to `now`: what has lived its time goes, a changed state goes into the
    // runtime, then the runtime runs one frame of `step` seconds.
    void frame(bool dark, double now, double step);
    // Follows the window's viewport (points).
    void resize(float width, float height);
    // The last frame's paint and text, for the renderer.
    runtime::RuntimeCore& core();
    // The last frame painted something.
    bool shows() const;

  private:
    Overlay overlay_;
    std::unique_ptr<runtime::Runtime<OverlayState>> runtime_;
};

} // namespace quarn::keycaps
