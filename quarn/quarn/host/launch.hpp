#pragma once
// From the program's main to its windows: the spec becomes the launcher, the launcher one
// window factory ("main"), and the factory the application window host.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quarn/quarn/app/app_spec.hpp"
#include "quarn/quarn/host/app_host.hpp"
#include "quarn/quarn/window/event_loop_entry.hpp"
#include "quarn/quarn/window/factory.hpp"

namespace quarn::host {

template <class State>
class SpecFactory final : public window::WindowFactory {
  public:
    SpecFactory(app::AppSpec<State>&& spec, std::string key, bool secondary)
        : spec_(std::move(spec)), key_(std::move(key)),
          options_(app::with_overlay_shape(spec_.window_options, spec_.overlay)), secondary_(secondary) {}

    std::string label() const override { return key_; }

    std::vector<std::unique_ptr<window::WindowFactory>> take_children() override {
        return std::exchange(spec_.windows, {});
    }

    window::RunOptions run_options(window::RunOptions given) override {
        if (spec_.args)
            return tooling::args::Args::parse_from(*std::exchange(spec_.args, std::nullopt)).run_options();
        return given;
    }

    window::AnyHost create_window(window::RunOptions run, window::CreateContext& cx,
                                  window::EventLoop&) override {
        // --scene and --size reach only the window they name: the main one unless --window
        // says otherwise.
        if (secondary_ && (!run.window || *run.window != key_)) {
            run.scene.reset();
            run.size.reset();
        }
        return window::AnyHost::of(
            AppHost<State>::start(std::move(spec_), key_, options_, !secondary_, run, cx));
    }

  private:
    app::AppSpec<State> spec_;
    std::string key_;
    window::WindowOptions options_;
    bool secondary_;
};

template <class State>
class SpecLauncher final : public window::Launcher {
  public:
    explicit SpecLauncher(app::AppSpec<State>&& spec) : spec_(std::move(spec)) {}
    std::vector<std::unique_ptr<window::WindowFactory>>
    into_factories(const std::vector<window::DisplayDescriptor>&) override {
        std::vector<std::unique_ptr<window::WindowFactory>> out;
        out.push_back(std::make_unique<SpecFactory<State>>(std::move(spec_), "main", false));
        return out;
    }

  private:
    app::AppSpec<State> spec_;
};

// Runs the application in a window; returns when it ends.
template <class State>
base::Result<void> run(app::AppSpec<State>&& spec, tooling::args::Args args) {
    bool accessory = spec.accessory;
    return window::run_configured(std::make_unique<SpecLauncher<State>>(std::move(spec)), args.run_options(),
                                  accessory);
}

// The program's hand-over: tooling options first, then the event loop. An error ends the
// process with its text alone on standard error.
template <class State>
void launch(app::AppSpec<State>&& spec) {
    tooling::args::Args args = app::launch_args(spec);
    if (args.headless())
        tooling::args::die("this build runs no headless tooling yet");
    auto done = run(std::move(spec), std::move(args));
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().message.c_str());
        std::fflush(stderr);
        std::exit(1);
    }
}

} // namespace quarn::host

namespace quarn::host {

// A further window under its own key; it doesn't keep the loop alive by itself.
template <class State>
std::unique_ptr<window::WindowFactory> secondary_window(app::AppSpec<State>&& spec, std::string key) {
    return std::make_unique<SpecFactory<State>>(std::move(spec), std::move(key), true);
}

} // namespace quarn::host
