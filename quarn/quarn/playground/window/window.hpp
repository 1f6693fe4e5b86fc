#pragma once
// A window's playground as its runtime carries it: the runtime builds with the playground's
// chrome around the program's view, applies the playground's requests before each build, and
// runs handlers against the state the playground shows. Live windows and headless runs set it
// up the same way:
//
//   auto attached = std::make_shared<playground::window::Attached>();
//   parts.view = playground::window::wrap<S>(attached, std::move(parts.view));
//   auto rt = runtime::for_window(std::move(parts), ...);
//   if (auto error = playground::window::start(*attached, rt->core(), std::move(setup))) die(*error);

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "quarn/quarn/playground/live/playground.hpp"
#include "quarn/quarn/playground/live/route.hpp"
#include "quarn/quarn/playground/view/view.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/frame/runtime.hpp"

namespace quarn::playground::window {

// Made before the runtime (its view holds it) and filled once the runtime exists; it outlives
// the runtime.
struct Attached {
    std::optional<Playground> playground;
    std::optional<live::Route> route;
    runtime::cx::StoryStates record;
    runtime::RuntimeCore* core = nullptr;
    el::HandlerState app; // the window's own state

    runtime::cx::StateRef app_ref() const { return {app.primary, app.primary_vt}; }
    // Takes the requests handlers queued and applies them; true when any were.
    bool update();
    // Handlers run against what the playground shows, with the window's own state beside it.
    void retarget();
};

// What a window offers its playground: the program's hand-over, its scenes, and how the run
// was started.
struct Setup {
    PlaygroundSpec spec;
    AppScenes app; // scenes are built from `app.init`, the program's fresh state
    StartOptions options;
};

// The program's scene table (`name`, `apply(S&)`) by name.
template <class S, class Scene>
std::vector<std::pair<std::string, SceneFn>> scenes_of(std::span<const Scene> scenes) {
    std::vector<std::pair<std::string, SceneFn>> out;
    for (const Scene& s : scenes)
        out.emplace_back(std::string(s.name),
                         [apply = s.apply](runtime::cx::StateRef st) { apply(*static_cast<S*>(st.data)); });
    return out;
}

// The runtime's view: the chrome around `view` while a playground is attached, else `view`.
template <class S>
typename runtime::Runtime<S>::View wrap(std::shared_ptr<Attached> a,
                                        typename runtime::Runtime<S>::View view) {
    return [a = std::move(a), view = std::move(view)](const S& s, runtime::cx::Cx& cx) -> el::El {
        if (!a->playground || !a->core)
            return view ? view(s, cx) : el::El{};
        a->update();
        const list::AppView app_view = [&view](runtime::cx::StateRef st, runtime::cx::Cx& c) {
            return view ? view(*static_cast<const S*>(st.data), c) : el::El{};
        };
        return list::view(*a->playground, a->app_ref(), app_view, cx, a->core->viewport[0],
                          a->core->viewport[1]);
    };
}

// Gives `core` the playground: its key answers, its turn in each frame, its requests.
void install(Attached& a, runtime::RuntimeCore& core);

// Starts the window's playground once its runtime exists (none when the program or the run
// doesn't ask for one). The error text of a bad --playground or --variant otherwise.
std::optional<std::string> start(Attached& a, runtime::RuntimeCore& core, Setup setup);

} // namespace quarn::playground::window
