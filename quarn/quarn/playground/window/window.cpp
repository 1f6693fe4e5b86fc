#include "quarn/quarn/playground/window/window.hpp"

namespace quarn::playground::window {

using quarn::playground_controls::PlaygroundRequest;
using quarn::runtime::cx::StateRef;

bool Attached::update() {
    Playground& p = *playground;
    live::take(p, core->playground_requests);
    const bool applied = live::update(p, app_ref(), core->time);
    retarget();
    return applied;
}

void Attached::retarget() {
    const StateRef target = playground->input_target(app_ref());
    // The window's own state stays second: its program's hooks and callbacks still find it
    // while a story with a state of another type is shown.
    core->state = target.data == app.primary
                      ? app
                      : el::HandlerState{target.data, target.vt, app.primary, app.primary_vt};
}

void install(Attached& a, runtime::RuntimeCore& core) {
    a.core = &core;
    a.app = core.state;
    a.route.emplace(*a.playground);
    live::attach(*a.playground, *a.route, a.record);
    a.record.controls = &a.playground->controls;
    a.record.update = [&a](double) { return a.update(); };
    // Requests wait for the build, which applies them before it starts (`update`); the frame's
    // turn runs the shown entry's timers and ticks.
    a.record.frame = [&a](const el::HandlerState&, std::vector<PlaygroundRequest>&, el_tx::Tx& tx,
                          double now) {
        const bool busy = live::tick(*a.playground, tx, now);
        a.retarget();
        return busy;
    };
    core.playground = &a.record;
}

std::optional<std::string> start(Attached& a, runtime::RuntimeCore& core, Setup setup) {
    Started started = playground::start(std::move(setup.spec), std::move(setup.app), setup.options);
    if (started.error)
        return started.error;
    if (!started.playground)
        return std::nullopt;
    a.playground.emplace(std::move(*started.playground));
    install(a, core);
    return std::nullopt;
}

} // namespace quarn::playground::window
