#pragma once
// The headless runner: a program's window without a window. The runtime is built as a live
// window builds it, frames are stepped on a virtual clock at a fixed rate and drawn into an
// offscreen target, the script's input goes in through the runtime's input entries, and the
// frames that outputs need are read back and delivered. A run that asks for no headless
// output opens the window it picks live instead.
//
//   quarn::tooling::RunSpec<MyState> spec;
//   spec.window = ...;             // the same WindowSpec a live window opens with
//   spec.scenes = my_scenes;
//   const auto args = quarn::tooling::args::Args::parse();
//   if (auto ran = quarn::tooling::run(std::move(spec), args); !ran)
//       quarn::tooling::args::die(ran.error().message);

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quarn/quarn/app/app_spec.hpp"
#include "quarn/quarn/desktop/run.hpp"
#include "quarn/quarn/host/headless_host.hpp"
#include "quarn/quarn/host/run.hpp"
#include "quarn/quarn/playground/window/window.hpp"
#include "quarn/quarn/record/readback.hpp"
#include "quarn/quarn/record/writer.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/quarn/runtime/frame/for_window.hpp"
#include "quarn/quarn/tooling/args.hpp"
#include "quarn/quarn/tooling/chrome.hpp"
#include "quarn/quarn/tooling/script.hpp"
#include "quarn/quarn/tooling/select_scene.hpp"
#include "quarn/quarn/tooling/timeline.hpp"
#include "quarn/quarn/tooling/tool_window.hpp"
#include "quarn/quarn/tooling/virtual_desktop.hpp"
#include "quarn/quarn/tooling_run/context.hpp"
#include "quarn/quarn/tooling_run/hosted_window.hpp"
#include "quarn/quarn/tooling_run/live_trace.hpp"
#include "quarn/quarn/tooling_run/report.hpp"

namespace quarn::tooling {

// What a program hands the runner: its window as a live run would open it, its scenes, where
// its title-bar buttons sit, and optionally GPU work of its own in place of the runtime's.
template <class S>
struct RunSpec {
    quarn::host::WindowSpec<S> window;
    std::span<const app::Scene<S>> scenes;
    Chrome chrome;
    // The content runs under the title bar without keeping clear of its buttons.
    bool no_titlebar_inset = false;
    std::unique_ptr<GpuHook> hook;
    // The program's other windows (made with `declare_window`), each with its own children.
    ToolWindows windows{};
};

// The runner's waker: it steps frames itself, so nothing needs waking.
waker::Waker noop_wake();

// A headless run has no desktop: copies and pastes go through a clipboard of the run's own,
// so a script can paste what it copied. A clipboard already installed is kept.
void use_memory_clipboard();

// Starts a window's playground as a headless run has it: not interactive, on the story and
// variant the options name. An error ends the run.
inline void start_headless_playground(playground::window::Attached& attached, runtime::RuntimeCore& core,
                                      playground::window::Setup setup, const args::Args& a) {
    setup.options.interactive = false;
    setup.options.playground.reset();
    if (a.playground.given)
        setup.options.playground.emplace(a.playground.story);
    setup.options.variant = a.variant;
    if (auto error = playground::window::start(attached, core, std::move(setup)))
        args::die(*error);
}

// The run's look, and the room the chrome's title bar takes.
template <class S>
void take_run_look(runtime::RuntimeCore& core, const RunSpec<S>& spec, bool dark) {
    core.options.dark = dark;
    if (!spec.no_titlebar_inset && spec.chrome.titlebar_inset() != core.options.chrome_inset) {
        core.options.chrome_inset = spec.chrome.titlebar_inset();
        core.state_changed = true;
    }
}

// The single-window run.
template <class S>
void run_headless(RunSpec<S>&& spec, const args::Args& a) {
    using Clock = std::chrono::steady_clock;
    if (auto wait = report::headless_wait(std::getenv("QUARN_HEADLESS_WAIT")))
        std::this_thread::sleep_for(std::chrono::duration<double>(*wait));
    RunContext c(a, Clock::now());
    if (a.list_scenes) {
        for (const app::Scene<S>& s : spec.scenes)
            std::printf("%.*s\n", int(s.name.size()), s.name.data());
        std::fflush(stdout);
        return;
    }
    c.hook = std::move(spec.hook);
    c.load_script();
    c.size_target(a.size ? std::pair{a.size->width, a.size->height} : spec.window.size,
                  spec.window.options.size);
    c.start_video();

    quarn::host::WindowSpec<S>& w = spec.window;
    select_scene<S, app::Scene<S>>(spec.scenes, w.state, a.scene);
    const bool dark = !(a.theme && *a.theme == "light");
    c.note_state();
    use_memory_clipboard();

    auto attached = std::make_shared<playground::window::Attached>();
    runtime::WindowParts<S> parts{playground::window::wrap<S>(attached, std::move(w.view)),
                                  std::move(w.fonts), std::move(w.families), w.title,
                                  quarn::host::runtime_setup(w)};
    auto rt = runtime::for_window(std::move(parts), std::move(w.state), dark, noop_wake(), c.viewport.first,
                                  c.viewport.second, c.scale);
    runtime::RuntimeCore& core = rt->core();
    if (w.playground)
        start_headless_playground(*attached, core, std::move(*w.playground), a);
    take_run_look(core, spec, dark);
    quarn::host::RuntimeAdapter<S> adapter(*rt, std::move(w.hooks));
    // Scripts pick the program's menu items and press its global shortcuts, which are recorded
    // and never grabbed.
    adapter.attach_menus_headless(w.shared->menus);
    adapter.attach_shortcuts(w.shared->shortcuts, nullptr, true);
    quarn::host::HeadlessConfig config;
    config.name = "main";
    config.options = w.options;
    config.options.size.reset(); // already in points at the run's scale
    config.size = c.viewport;
    config.show_at_launch = true;
    config.hide_on_close = w.hide_on_close;
    config.on_reopen = std::move(w.on_reopen);
    config.print = [&c](std::string_view line) { c.placed_line(line); };
    quarn::host::HeadlessHost host(std::move(config), adapter, w.shared, c.desktop);
    host.open_on_desktop(c.desktop);
    c.note_runtime();

    c.start_gpu(core, spec.chrome);
    c.run_frames(core, host, adapter);
}

// The window on a composed desktop: its state and runtime built as for a run of its own,
// behind a headless host the desktop places, routes input to and has draw. --scene reaches
// the main window and the selected one; --size is the desktop's, never a window's.
template <class S>
std::unique_ptr<desktop::DesktopWindow> hosted_window(std::string key, RunSpec<S>&& spec, const args::Args& a,
                                                      bool selected, float scale, bool declared) {
    struct Owned {
        VirtualDesktop unplaced; // the host's desktop until the compositor places it
        std::shared_ptr<playground::window::Attached> attached;
        std::unique_ptr<runtime::Runtime<S>> rt;
        std::unique_ptr<quarn::host::RuntimeAdapter<S>> adapter;
        std::unique_ptr<quarn::host::HeadlessHost> host;
    };
    auto o = std::make_shared<Owned>();
    quarn::host::WindowSpec<S>& w = spec.window;
    if (selected || !declared)
        select_scene<S, app::Scene<S>>(spec.scenes, w.state, a.scene);
    const bool dark = !(a.theme && *a.theme == "light");
    use_memory_clipboard();

    o->attached = std::make_shared<playground::window::Attached>();
    runtime::WindowParts<S> parts{playground::window::wrap<S>(o->attached, std::move(w.view)),
                                  std::move(w.fonts), std::move(w.families), w.title,
                                  quarn::host::runtime_setup(w)};
    o->rt = runtime::for_window(std::move(parts), std::move(w.state), dark, noop_wake(), w.size.first,
                                w.size.second, scale);
    runtime::RuntimeCore& core = o->rt->core();
    if (selected && w.playground)
        start_headless_playground(*o->attached, core, std::move(*w.playground), a);
    take_run_look(core, spec, dark);
    // The selected window's tree lists the runtime's warnings from the start of the run.
    if (selected && a.tree)
        core.diagnostics.emplace();
    o->adapter = std::make_unique<quarn::host::RuntimeAdapter<S>>(*o->rt, std::move(w.hooks));
    o->adapter->attach_menus_headless(w.shared->menus);
    o->adapter->attach_shortcuts(w.shared->shortcuts, nullptr, true);
    quarn::host::HeadlessConfig config;
    config.name = std::move(key);
    config.options = w.options; // a size in pixels is taken at its display's scale when placed
    config.size = w.size;
    config.show_at_launch = w.show_at_launch;
    config.hide_on_close = w.hide_on_close;
    config.on_reopen = std::move(w.on_reopen);
    o->host =
        std::make_unique<quarn::host::HeadlessHost>(std::move(config), *o->adapter, w.shared, o->unplaced);

    HostedParts p;
    p.core = &core;
    p.adapter = o->adapter.get();
    p.host = o->host.get();
    p.owner = std::move(o);
    p.hook = std::move(spec.hook);
    p.declared = declared;
    p.transparent = w.options.transparent;
    return std::make_unique<HostedWindow>(std::move(p));
}

// The playground of a live window of a run; a bad --playground or --variant ends the run.
template <class S>
std::optional<playground::Playground> live_playground(quarn::host::WindowSpec<S>& spec) {
    auto started = quarn::host::start_playground(spec);
    if (!started)
        args::die(started.error().message);
    return std::move(*started);
}

// One window of a run opened in the live event loop, under its key, with the options it
// takes: those the loop passes are the whole run's.
template <class S>
class LiveWindow final : public window::WindowFactory {
  public:
    LiveWindow(quarn::host::WindowSpec<S>&& spec, window::RunOptions options)
        : key_(spec.key), options_(std::move(options)), window_(std::move(spec), live_playground(spec)) {}
    std::string label() const override { return key_; }
    std::vector<std::unique_ptr<window::WindowFactory>> take_children() override { return {}; }
    window::RunOptions run_options(window::RunOptions) override { return options_; }
    window::AnyHost create_window(window::RunOptions, window::CreateContext& cx,
                                  window::EventLoop& loop) override {
        return window_.create_window(options_, cx, loop);
    }

  private:
    std::string key_;
    window::RunOptions options_;
    quarn::host::RuntimeFactory<S> window_;
};

template <class S>
class LiveLauncher final : public window::Launcher {
  public:
    explicit LiveLauncher(std::unique_ptr<window::WindowFactory> window) : window_(std::move(window)) {}
    std::vector<std::unique_ptr<window::WindowFactory>>
    into_factories(const std::vector<window::DisplayDescriptor>&) override {
        std::vector<std::unique_ptr<window::WindowFactory>> out;
        out.push_back(std::move(window_));
        return out;
    }

  private:
    std::unique_ptr<window::WindowFactory> window_;
};

// A window of the run, as its RunSpec describes it; its declared windows are its children.
template <class S>
class SpecWindow final : public ToolWindow {
  public:
    SpecWindow(std::string key, RunSpec<S> spec, bool declared)
        : key_(std::move(key)), spec_(std::move(spec)), declared_(declared) {}
    std::string key() const override { return key_; }
    ToolWindows take_children() override { return std::exchange(spec_.windows, {}); }
    void run_headless(const args::Args& a) override {
        // A headless run draws offscreen on a device of its own: the warm-up has no use.
        render::discard_prewarm();
        tooling::run_headless(std::move(spec_), a);
    }
    std::unique_ptr<window::Launcher> run_live(const args::Args& given) override {
        const args::Args a = live_options(given, key_, declared_);
        quarn::host::WindowSpec<S>& w = spec_.window;
        select_scene<S, app::Scene<S>>(spec_.scenes, w.state, a.scene);
        w.key = key_;
        // --trace traces the live window on the wall clock; --native --frames N closes it.
        trace_live_window(w, a);
        open_url_in::start_early_buffer(extra_args());
        return std::make_unique<LiveLauncher<S>>(
            std::make_unique<LiveWindow<S>>(std::move(w), a.run_options()));
    }
    std::unique_ptr<desktop::DesktopWindow> desktop_window(const args::Args& a, bool selected,
                                                           float scale) override {
        return hosted_window(key_, std::move(spec_), a, selected, scale, declared_);
    }

  private:
    std::string key_;
    RunSpec<S> spec_;
    bool declared_;
};

// Another window of the program, of any state type, run alone with --window KEY.
template <class S>
std::unique_ptr<ToolWindow> declare_window(std::string key, RunSpec<S> spec) {
    return std::make_unique<SpecWindow<S>>(std::move(key), std::move(spec), true);
}

// The entry from a program's start-up with tooling options: the main window, then the
// windows it declares. The window a run picks runs headless, or live when its options ask for
// no headless output; the result is the live loop's.
template <class S>
base::Result<void> run(RunSpec<S>&& spec, const args::Args& a) {
    const bool accessory = spec.window.accessory;
    ToolWindows defs;
    ToolWindows declared = std::exchange(spec.windows, {});
    defs.push_back(std::make_unique<SpecWindow<S>>("main", std::move(spec), false));
    for (auto& w : declared)
        defs.push_back(std::move(w));
    return headless_window(std::move(defs), a, accessory, &window::run_configured, &desktop::run);
}

} // namespace quarn::tooling
