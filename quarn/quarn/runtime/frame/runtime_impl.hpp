/*
 * Binds the program's state type and view to runtime code that doesn't know the type. set_state,
 * run_handler and run_callback share one sequence: make a context, call the program, apply the
 * runtime's requests, then merge what is left into the frame's context. Applying before merging
 * keeps those requests from being carried into the frame as well. The view runs only inside the
 * two measuring methods.
 */
#pragma once
// The definitions of `Runtime<S>`: included by the one source file that instantiates the
// runtime for a state type (`template class quarn::runtime::Runtime<MyState>;`).

#include <utility>

#include "quarn/quarn/runtime/frame/requests.hpp"
#include "quarn/quarn/runtime/frame/runtime.hpp"
#include "quarn/quarn/runtime/frame/wake.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"

namespace quarn::runtime {

// The state is built before the core and lives on the heap, so the untyped handle stored in the
// core keeps pointing at it.
template <class S>
Runtime<S>::Runtime(S state, View view, std::unique_ptr<RuntimeCore::TextSystem> text, float width,
                    float height, float pixel_scale)
    : state_(std::make_unique<S>(std::move(state))), view_(std::move(view)),
      core_(std::move(text), width, height, pixel_scale) {
    core_.state = el::HandlerState::of(*state_);
    core_.selection_source = selection::source_for(core_);
    core_.carry_out_requests = &apply_requests;
}

template <class S>
std::unique_ptr<Runtime<S>> Runtime<S>::make(S state, View view, float width, float height,
                                             float pixel_scale) {
    // The constructor is private, which std::make_unique can't reach, hence the plain `new`.
    return std::unique_ptr<Runtime>(
        new Runtime(std::move(state), std::move(view), RuntimeCore::own_text(), width, height, pixel_scale));
}

template <class S>
std::unique_ptr<Runtime<S>> Runtime<S>::with_text(S state, View view,
                                                  std::unique_ptr<RuntimeCore::TextSystem> text, float width,
                                                  float height, float pixel_scale) {
    return std::unique_ptr<Runtime>(
        new Runtime(std::move(state), std::move(view), std::move(text), width, height, pixel_scale));
}

template <class S>
bool Runtime<S>::frame_split(double catch_up, double dt) {
    // Qualified because the bare name would find this member. `*this` goes along as the StateSide
    // whose measure() builds the view.
    return runtime::frame_split(core_, *this, catch_up, dt);
}

template <class S>
void Runtime<S>::set_state(const std::function<void(S&)>& write) {
    el_tx::Tx tx = for_runtime(core_);
    write(*state_);
    apply_requests(core_, tx);
    quarn::action::merge(core_.tx, std::move(tx));
    // The write has no answer to give, so a rebuild is always assumed.
    core_.state_changed = true;
}

template <class S>
bool Runtime<S>::run_handler(const std::function<bool(S&, el_tx::Tx&)>& handler) {
    el_tx::Tx tx = for_runtime(core_);
    const bool handled = handler(*state_, tx);
    apply_requests(core_, tx);
    quarn::action::merge(core_.tx, std::move(tx));
    // Or-ed, since the flag may already be set, for instance by a blur applied just above; a
    // handler that declines must not undo that.
    core_.state_changed = core_.state_changed || handled;
    return handled;
}

template <class S>
bool Runtime<S>::run_callback(std::function<bool(S&, el_tx::Tx&)> closure) {
    el_tx::Tx tx = for_runtime(core_);
    bool changed = false;
    {
        // Consumed: whatever it holds is released after the call, even when the call unwinds.
        const std::function<bool(S&, el_tx::Tx&)> once = std::move(closure);
        changed = once(*state_, tx);
    }
    // Asked before the next two calls, which empty the context. A closure can return false and
    // still get true here, without marking the state changed.
    const bool asks = changed || context_asks_for_frame(core_, tx);
    apply_requests(core_, tx);
    quarn::action::merge(core_.tx, std::move(tx));
    core_.state_changed = core_.state_changed || changed;
    return asks;
}

template <class S>
void Runtime<S>::set_tick_hook(std::function<bool(S&, el_tx::Tx&, double)> hook) {
    // Wrapping an empty hook would give a callable that looks set but throws when run, so the
    // core's hook is cleared instead.
    if (!hook) {
        core_.tick_hook = nullptr;
        return;
    }
    core_.tick_hook = [hook = std::move(hook)](const el::HandlerState& st, el_tx::Tx& tx, double time) {
        return hook(el::choose_state<S>(st), tx, time);
    };
}

template <class S>
float Runtime<S>::measure_content() {
    return place::measure_content(core_,
                                  [this](cx::Cx& cx) { return view_ ? view_(*state_, cx) : el::El{}; });
}

// Uses the context the frame passes in. Without a view, a default element stands as the root.
template <class S>
void Runtime<S>::measure(RuntimeCore& rt, el_tx::Tx& tx) {
    place::measure(rt, tx, [this](cx::Cx& cx) { return view_ ? view_(*state_, cx) : el::El{}; });
}

} // namespace quarn::runtime
