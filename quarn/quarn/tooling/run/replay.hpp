#pragma once
// Script events into the runtime through the entries a user's input takes: the pointer, the
// wheel, typed text, focus and the answers to menus and dialogs.

#include <array>

#include "quarn/quarn/app/headless_host.hpp"
#include "quarn/quarn/app/host_runtime.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/tooling/ev.hpp"

namespace quarn::tooling {

struct Replay {
    runtime::RuntimeCore& rt;
    app::HeadlessHost& host;
    app::HostRuntime& adapter;
    float scale = 2;
    std::array<float, 2> pointer{0, 0}; // window points

    // Applies one event; a target key with no element ends the run.
    void apply(const Ev& e);

  private:
    std::array<float, 2> point_of(const EvTarget& target);
};

} // namespace quarn::tooling
