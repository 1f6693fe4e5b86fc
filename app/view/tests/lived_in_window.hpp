#pragma once
// The window's runtime over the lived-in sample library at a fixed moment, the Spanish deck
// selected, with the program's frame tick and key callback installed through a window spec as
// the window installs them: what the view tests that drive the window's frames start from.

#include <cstdint>
#include <memory>

#include "app/state/app.hpp"
#include "app/view/root.hpp"
#include "app/view/window_keys.hpp"
#include "quarn/quarn/host/run.hpp"
#include "quarn/quarn/runtime/frame/runtime.hpp"

namespace kestrin_desktop::view::testing {

inline std::unique_ptr<quarn::runtime::Runtime<state::App>>
lived_in_window(std::int64_t now, float width = 1040, float height = 680) {
    bridge::Fixture f = bridge::Fixture::lived_in(now);
    f.clock = [now] { return now; };
    state::App app(bridge::CoreHandle::fixture(std::move(f)), quarn::prefs::Prefs::at(std::nullopt));
    app.load();
    for (const auto& d : app.decks)
        if (d.deck.name == "Spanish")
            app.select_deck(d.deck.id);
    quarn::host::WindowSpec<state::App> spec(std::move(app));
    spec.view = &root_view;
    spec.key_callback = key_callback();
    spec.on_runtime = [](quarn::runtime::Runtime<state::App>& rt) {
        rt.set_tick_hook([](state::App& a, quarn::el_tx::Tx&, double t) {
            state::FrameRequests ignored;
            return a.tick(t, ignored);
        });
    };
    auto rt = quarn::runtime::Runtime<state::App>::make(std::move(spec.state), std::move(spec.view), width,
                                                        height, 1.0f);
    quarn::host::runtime_setup(spec)(*rt);
    return rt;
}

} // namespace kestrin_desktop::view::testing
