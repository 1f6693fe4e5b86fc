#pragma once
// `Runtime<S>`: one window's runtime over its state type. The state and the view are all it
// adds to the core record; every phase is plain code over `RuntimeCore`, so this stays thin.
// Its member functions are defined in runtime_impl.hpp and instantiated explicitly for each
// state type, in one source file of the program that owns that type.

#include <functional>
#include <memory>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/el/handler.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/cx/cx.hpp"
#include "quarn/quarn/runtime/frame/step.hpp"

namespace quarn::runtime {

template <class S>
class Runtime final : private StateSide {
  public:
    // Builds the root element from the state.
    using View = std::function<el::El(const S&, cx::Cx&)>;

    // A runtime with a text system of its own (no embedded fonts, "Inter" for both roles).
    static std::unique_ptr<Runtime> make(S state, View view, float width, float height, float pixel_scale);
    // A runtime over a text system the caller prepared.
    static std::unique_ptr<Runtime> with_text(S state, View view,
                                              std::unique_ptr<RuntimeCore::TextSystem> text, float width,
                                              float height, float pixel_scale);

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // One display frame of dt seconds; true when another frame is wanted.
    bool frame(double dt) { return frame_split(0, dt); }
    bool frame_split(double catch_up, double dt);
    // Writes new values into the state through a handler context; the next frame rebuilds.
    void set_state(const std::function<void(S&)>& write);
    // Runs a handler that may decline (a key the program doesn't use): its context's requests
    // apply either way, but the next frame rebuilds only when it answers true.
    bool run_handler(const std::function<bool(S&, el_tx::Tx&)>& handler);
    // Runs a closure posted to the window, once, the way handlers run: its requests apply at
    // once, the rest joins the frame's context, and its own answer decides a rebuild. True when
    // it changed anything: it said so, or its context asks for a frame
    // (`context_asks_for_frame`); a timer, link or menu alone doesn't count.
    bool run_callback(std::function<bool(S&, el_tx::Tx&)> closure);
    // Installs the tick hook: it runs each frame with the state, a context and the time.
    void set_tick_hook(std::function<bool(S&, el_tx::Tx&, double)> hook);
    // The height in points the view's content wants now, for a window that fits its content.
    float measure_content();

    const S& state() const { return *state_; }
    RuntimeCore& core() { return core_; }
    const RuntimeCore& core() const { return core_; }

  private:
    Runtime(S state, View view, std::unique_ptr<RuntimeCore::TextSystem> text, float width, float height,
            float pixel_scale);
    void measure(RuntimeCore& rt, el_tx::Tx& cx) override;

    std::unique_ptr<S> state_; // the core points at it, so it never moves
    View view_;
    RuntimeCore core_;
};

} // namespace quarn::runtime
