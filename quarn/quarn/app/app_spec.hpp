#pragma once
// The one record through which a program describes itself to the framework, and the launch
// that turns it into windows. Generic over the application's state type down to the window
// factory; below the factory table nothing knows that type.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/once.hpp"
#include "quarn/quarn/app/overlay.hpp"
#include "quarn/quarn/app/shared.hpp"
#include "quarn/quarn/tooling/args.hpp"
#include "quarn/quarn/tooling/chrome.hpp"
#include "quarn/quarn/tooling/select_scene.hpp"
#include "quarn/quarn/window/any_host.hpp"
#include "quarn/quarn/window/factory.hpp"
#include "quarn/quarn/window/options.hpp"

namespace quarn::app {

template <class State>
struct Scene {
    std::string_view name;
    void (*apply)(State&);
};

// What a window reports once its native window exists.
struct WindowCreated {
    std::string key;
    std::uint64_t native_number = 0;
};

// The callbacks whose arguments the runtime defines take the state alone until it lands.
template <class State>
struct AppSpec {
    OverlaySettings overlay;
    std::vector<window::AnyHost> companions;
    std::vector<std::unique_ptr<window::WindowFactory>> windows;
    // Replaces the process arguments as the source of the tooling options; its first reader
    // takes it.
    std::optional<std::vector<std::string>> args;
    tooling::Chrome chrome;
    window::WindowOptions window_options;
    std::string_view name;
    State (*init)(std::optional<std::string_view> scene) = nullptr;
    void (*view)(const State&) = nullptr;
    std::span<const Scene<State>> scenes;
    std::span<const std::span<const std::uint8_t>> fonts;
    std::pair<std::string_view, std::string_view> families;
    std::pair<float, float> size{800, 600};
    void (*on_start)(State&) = nullptr;
    void (*on_tick)(State&, double dt) = nullptr;
    void (*on_key)(State&) = nullptr;
    std::optional<std::pair<float, float>> min_size;
    Handle shared;
    base::Once<State(std::optional<std::string_view>)> init_closure;
    void (*on_close)(State&) = nullptr;
    void (*on_focus)(State&, bool active) = nullptr;
    void (*on_key_event)(State&) = nullptr;
    bool (*on_reopen)(bool some_window_shown) = nullptr;
    void (*on_open_url)(State&, std::string_view url) = nullptr;
    std::function<void(const WindowCreated&)> on_window_created;
    std::function<void(const WindowCreated&)> on_ready;

    bool show_at_launch = true;
    bool release_when_hidden = false;
    bool accessory = false;
    bool standard_menus = false;
    bool hide_on_close = false;
    bool fit_content = false;
    bool host_flag = false;
    bool fn_key = false;
    bool switch_group_flag = false;
    bool non_srgb_target = false;
    bool keyboard_access_flag = false;
};

// What the runtime is built from.
template <class State>
struct ViewRecord {
    std::string_view name;
    State (*init)(std::optional<std::string_view>) = nullptr;
    void (*view)(const State&) = nullptr;
    std::span<const Scene<State>> scenes;
    std::span<const std::span<const std::uint8_t>> fonts;
    std::pair<std::string_view, std::string_view> families;
    std::pair<float, float> size{};
    void (*on_start)(State&) = nullptr;
    void (*on_tick)(State&, double) = nullptr;
    void (*on_key)(State&) = nullptr;
    std::optional<std::pair<float, float>> min_size;
    Handle shared;
};

template <class State>
struct LaunchState {
    State state;
    ViewRecord<State> view;
};

// Builds the state (the closure when given, else `init`), runs the chosen scene on it (an
// unknown name ends the run with status 2) and copies out the view record; the rest of the
// spec is released with it.
template <class State>
LaunchState<State> launch_state(AppSpec<State>&& spec, std::optional<std::string_view> scene) {
    AppSpec<State> s = std::move(spec);
    State state = s.init_closure ? s.init_closure(scene) : s.init(scene);
    tooling::select_scene<State, Scene<State>>(s.scenes, state, scene);
    return LaunchState<State>{
        std::move(state),
        ViewRecord<State>{s.name, s.init, s.view, s.scenes, s.fonts, s.families, s.size, s.on_start,
                          s.on_tick, s.on_key, s.min_size, s.shared},
    };
}

// The tooling options of a launch: the spec's own list when it carries one (taking it),
// otherwise the process arguments.
template <class State>
tooling::args::Args launch_args(AppSpec<State>& spec) {
    if (spec.args)
        return tooling::args::Args::parse_from(*std::exchange(spec.args, std::nullopt));
    return tooling::args::Args::parse();
}

} // namespace quarn::app
