#pragma once
// A program's `Runtime<S>` in a window of its own: the runtime's frames drawn into the
// window's surface, the window's events as the runtime's input, until the window closes.
//
//   quarn::host::WindowSpec<MyState> spec;
//   spec.title = "My program";
//   spec.state = MyState{};
//   spec.view = [](const MyState& s, quarn::cx::Cx& cx) { return ...; };
//   if (auto done = quarn::host::run(std::move(spec)); !done) ...
//
// The runtime's member functions are instantiated once for the state type, in one source file
// of the program (`template class quarn::runtime::Runtime<MyState>;` after including
// runtime/frame/runtime_impl.hpp). The program links quarn_host and the platform
// (quarn_platform_x11).

#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "quarn/quarn/app/overlay.hpp"
#include "quarn/quarn/app/shared.hpp"
#include "quarn/quarn/host/draw.hpp"
#include "quarn/quarn/host/headless_host.hpp"
#include "quarn/quarn/host/runtime_adapter.hpp"
#include "quarn/quarn/host/window_host.hpp"
#include "quarn/quarn/native_menu/standard.hpp"
#include "quarn/quarn/open_url_in/open_url_in.hpp"
#include "quarn/quarn/playground/window/window.hpp"
#include "quarn/quarn/preferences/preferences.hpp"
#include "quarn/quarn/runtime/core/key_state.hpp"
#include "quarn/quarn/runtime/frame/for_window.hpp"
#include "quarn/quarn/runtime/frame/runtime.hpp"
#include "quarn/quarn/runtime/frame/viewport.hpp"
#include "quarn/quarn/text/text_system.hpp"
#include "quarn/quarn/tooling/args.hpp"
#include "quarn/quarn/window/appearance.hpp"
#include "quarn/quarn/window/event_loop_entry.hpp"
#include "quarn/quarn/window/factory.hpp"
#include "quarn/quarn/window/title_buttons.hpp"

namespace quarn::host {

template <class S>
struct WindowSpec {
    WindowSpec() requires std::default_initializable<S>
    = default;
    // For a state with no empty form: the window starts from this one.
    explicit WindowSpec(S initial) : state(std::move(initial)) {}

    std::string key = "main";
    std::string title;
    S state{};
    typename runtime::Runtime<S>::View view;
    window::SizePt size{960, 640}; // content, points
    std::optional<window::SizePt> min_size;
    // The runtime hears the Fn key's presses and releases (fed to `RuntimeAdapter::fn_key`: X11
    // keyboards don't report the key).
    bool fn_key = false;
    // The window's height follows its content: it opens at the content's height (within the
    // options' bounds) and grows and shrinks with it, until the user gives it a height.
    bool fit_content = false;
    window::WindowOptions options;
    // How the window is made: of these, the panel flag, the launcher flag, the panel's input
    // mode and the corners (which win over the options' own).
    app::OverlaySettings overlay;
    // The window draws its own close, minimise and zoom buttons with the close button's
    // top-left corner here (points), for a title bar of its own (an undecorated window); its
    // content keeps clear of them up to their right edge.
    std::optional<std::pair<float, float>> title_buttons;
    // Help texts show as the desktop's tool tips, in windows of their own, rather than drawn
    // in the window's frame.
    bool native_help = false;
    window::Appearance appearance = window::Appearance::Light;
    // The fonts the window's text shapes with (none: the built-in Inter faces) and the two
    // families it names.
    std::vector<text::text_system::FontData> fonts;
    text::text_system::FontFamilies families = text::text_system::default_families();
    Hooks<S> hooks;
    // Off: the window appears only when asked (a reopen, a window request on the handle).
    bool show_at_launch = true;
    // Closing the window hides it; the program goes on.
    bool hide_on_close = false;
    // The user reopened the program, with whether a window shows; true when handled.
    std::function<bool(bool some_window_shown)> on_reopen;
    // A link the desktop asks the program to open ("scheme:rest" at launch, or handed over
    // later), run like a handler; links given at launch arrive once the window started.
    std::function<void(S&, std::string_view url, el_tx::Tx&)> on_open_url;
    // The program runs without a presence of its own among the desktop's programs.
    bool accessory = false;
    // The standard Edit and Window menus even over a main menu the program built itself.
    bool standard_menus = false;
    // Runs once the runtime exists, before its first frame: tick hooks, settings.
    std::function<void(runtime::Runtime<S>&)> on_runtime;
    // The program's answer to keys no element took, installed on the runtime before
    // `on_runtime` runs.
    runtime::KeyCallback key_callback;
    // Runs after every presented frame, with the runtime.
    std::function<void(runtime::Runtime<S>&)> after_present;
    std::function<void(const FrameReport&)> on_frame;
    // The window closes after this many presented frames.
    std::optional<std::uint64_t> frame_limit;
    // Hears when each frame reached the screen (a window that traces itself).
    std::shared_ptr<present_time::Log> present_log;
    // The window's surface statistics, shared with whoever reports them.
    std::shared_ptr<surface_stats::SurfaceStats> surface_stats;
    // What happened to the window: "created", "shown", "hidden", "released", "closed", with
    // the window system's number for it.
    std::function<void(std::string_view event, std::uint64_t window)> on_event;
    app::Handle shared;
    // The playground the window may carry: the program's hand-over, its scenes, and the run's
    // --playground and --variant. None: no playground.
    std::optional<playground::window::Setup> playground;
};

// What runs once on a window's new runtime, windowed or headless: the spec's key handling, then
// its own hook.
template <class S>
std::function<void(runtime::Runtime<S>&)> runtime_setup(WindowSpec<S>& spec) {
    return [keys = std::move(spec.key_callback), f = std::move(spec.on_runtime)](runtime::Runtime<S>& rt) {
        if (keys)
            rt.core().keyboard.keys.key_callback = keys;
        if (f)
            f(rt);
    };
}

// Binds a global shortcut ("super+alt+k": Ctrl+Alt+K here) to `f(S&, el_tx::Tx&)`; each window
// grabs it as it starts. Refusals are printed ("quarn: shortcut is already registered") and kept
// in the service's errors.
template <class S, class F>
void add_global_shortcut(const app::Handle& shared, std::string_view chord, F f) {
    shared->shortcuts->request(chord, [f = std::move(f)](const el::HandlerState& st, el_tx::Tx& tx) mutable {
        f(el::choose_state<S>(st), tx);
    });
}

// One window: its runtime, the adapter the host drives it through, the draw, and the host.
template <class S>
class RuntimeWindow {
  public:
    RuntimeWindow(WindowSpec<S>&& spec, std::optional<playground::Playground> started,
                  window::CreateContext& cx) {
        window::WakeProxy wake = cx.wake;
        const std::size_t index = cx.index;
        // Built as a headless run builds it; live data sources wake this window.
        runtime::WindowParts<S> parts{playground::window::wrap<S>(playground_, std::move(spec.view)),
                                      std::move(spec.fonts), std::move(spec.families), spec.title,
                                      [f = runtime_setup(spec)](runtime::Runtime<S>& rt) {
                                          // A window's runtime runs on the wall clock.
                                          rt.core().clock_origin = std::chrono::steady_clock::now();
                                          if (f)
                                              f(rt);
                                      }};
        runtime_ = runtime::for_window(
            std::move(parts), std::move(spec.state), spec.appearance == window::Appearance::Dark,
            std::make_shared<const std::function<void()>>(
                [wake, index] { wake.send(window::WakeEvent::to(index, window::WakeKind::LiveData)); }),
            spec.size.first, spec.size.second, 1.0f);
        *alive_ = runtime_.get();
        if (started) {
            playground_->playground.emplace(std::move(*started));
            playground::window::install(*playground_, runtime_->core());
        }
        runtime::RuntimeCore& core = runtime_->core();
        if (spec.fit_content) {
            core.options.follow_content = true;
            // The content decides the height: without a minimum of its own the window may be
            // made as short as the content, never narrower than the default.
            if (!spec.options.min_size && !spec.min_size)
                spec.min_size = window::SizePt{window::DEFAULT_MIN_WIDTH, 0};
            const float content = runtime_->measure_content();
            spec.size = fit_content(spec.size, content, spec.options, spec.min_size);
            runtime::set_viewport(core, spec.size.first, spec.size.second, core.pixel_scale);
            // The window opens fitted: only a new height of the content asks for another size.
            core.content_request = content;
            core.fitted_height = spec.size.second;
        }
        adapter_ = std::make_unique<RuntimeAdapter<S>>(*runtime_, std::move(spec.hooks));
        follow_desktop(spec.appearance, wake, index);
        if (spec.fn_key)
            adapter_->track_fn_key();
        adapter_->attach_menus(
            spec.shared->menus,
            [wake, index] { wake.send(window::WakeEvent::to(index, window::WakeKind::Services)); },
            spec.standard_menus);
        adapter_->attach_shortcuts(
            spec.shared->shortcuts,
            [wake, index] { wake.send(window::WakeEvent::to(index, window::WakeKind::Services)); }, false);

        DrawOptions d;
        d.window = spec.key;
        d.on_frame = std::move(spec.on_frame);
        if (spec.after_present)
            d.after_present = [this, f = std::move(spec.after_present)] { f(*runtime_); };
        d.frame_limit = spec.frame_limit;
        d.present_log = std::move(spec.present_log);
        d.stats = std::move(spec.surface_stats);
        d.draw_wake = [wake, index] { wake.send(window::WakeEvent::to(index, window::WakeKind::Draw)); };
        drawer_ = std::make_unique<Drawer>(core, std::move(d));

        host::HostConfig config;
        config.key = spec.key;
        config.name = spec.title;
        config.options = app::with_overlay_shape(spec.options, spec.overlay);
        config.panel = spec.overlay.panel;
        config.launcher = spec.overlay.launcher;
        config.panel_input = spec.overlay.input_mode;
        config.launch_size = spec.size;
        config.min_size = spec.min_size;
        config.show_at_launch = spec.show_at_launch;
        config.hide_on_close = spec.hide_on_close;
        config.on_reopen = std::move(spec.on_reopen);
        config.title_buttons = spec.title_buttons;
        if (spec.title_buttons)
            core.options.chrome_inset = window::title_buttons::right_edge(spec.title_buttons->first);
        core.options.help_mode = spec.native_help;
        if (spec.on_event)
            config.on_event = [f = std::move(spec.on_event)](std::string_view event,
                                                             const app::WindowCreated& w) {
                f(event, w.native_number);
            };
        config.on_window_created = [adapter = adapter_.get()](const app::WindowCreated& w) {
            adapter->window_created(w.native_number);
        };
        shared_ = spec.shared;
        host_ = std::make_unique<host::WindowHost>(std::move(config), *adapter_, spec.shared, drawer_.get());
        // Other threads' requests on the handle (show, quit, redraw, posts) wake the window.
        shared_->set_waker(std::make_shared<const std::function<void()>>(
            [wake, index] { wake.send(window::WakeEvent::to(index, window::WakeKind::Services)); }));
        // The clipboard answers a paste from its own thread.
        adapter_->connect_clipboard(
            [wake, index] { wake.send(window::WakeEvent::to(index, window::WakeKind::Services)); });
        if (spec.on_open_url)
            listen_for_links(std::move(spec.on_open_url));
    }
    ~RuntimeWindow() {
        listening_.reset();
        listening_desktop_ = {};
        shared_->set_waker(nullptr);
    }
    RuntimeWindow(const RuntimeWindow&) = delete;
    RuntimeWindow& operator=(const RuntimeWindow&) = delete;

    runtime::Runtime<S>& runtime() { return *runtime_; }
    host::WindowHost& host() { return *host_; }
    Drawer& drawer() { return *drawer_; }

    void turn(window::EventLoop& l, const window::StartCause& c) { host_->turn(l, c); }
    std::optional<window::Instant> next_deadline() { return host_->next_deadline(); }
    void resume(window::EventLoop& l) { host_->resume(l); }
    void wake(window::EventLoop& l, window::WakeEvent e) { host_->wake(l, std::move(e)); }
    bool owns(window::WindowId id) { return host_->owns(id); }
    void window_event(window::EventLoop& l, window::WindowId id, const window::WindowEvent& e) {
        host_->window_event(l, id, e);
    }
    bool step(window::EventLoop& l) { return host_->step(l); }
    bool closed() { return host_->closed(); }
    void close_at_exit() { host_->close_at_exit(); }
    void shutdown() { host_->shutdown(); }
    bool keeps_alive() { return host_->keeps_alive(); }
    window::HostStatus status() { return host_->status(); }
    bool reopen_hook(window::EventLoop& l, bool shown) { return host_->reopen_hook(l, shown); }
    void poll_requests(window::EventLoop& l) { host_->poll_requests(l); }
    void reopen(window::EventLoop& l) { host_->reopen(l); }

  private:
    // The desktop's settings reach the window as an appearance wake. A desktop that answers at
    // once sets the first frame's look; a slow one changes it when it answers.
    void follow_desktop(window::Appearance appearance, const window::WakeProxy& wake, std::size_t index) {
        if (appearance == window::Appearance::Light || appearance == window::Appearance::Dark)
            adapter_->force_look(appearance == window::Appearance::Dark ? "dark" : "light");
        adapter_->set_unstated_look(appearance != window::Appearance::DesktopOrLight);
        listening_desktop_ = preferences::listen(
            [wake, index] { wake.send(window::WakeEvent::to(index, window::WakeKind::Appearance)); });
        (void)preferences::wait_for_answer(std::chrono::milliseconds(100));
        adapter_->follow_desktop();
    }

    // Links reach the UI thread as posts; one posted as the window goes runs against nothing.
    void listen_for_links(std::function<void(S&, std::string_view, el_tx::Tx&)> on_open_url) {
        auto f = std::make_shared<const std::function<void(S&, std::string_view, el_tx::Tx&)>>(
            std::move(on_open_url));
        listening_.emplace(open_url_in::listen(
            [shared = shared_, alive = std::weak_ptr<runtime::Runtime<S>*>(alive_), f](std::string url) {
                shared.post([alive, f, url = std::move(url)](app::PostContext& cx) {
                    if (const auto rt = alive.lock())
                        cx.changed |= (*rt)->run_callback([&](S& s, el_tx::Tx& tx) {
                            (*f)(s, url, tx);
                            return true;
                        });
                });
            }));
    }

    // Before the runtime, whose view holds it too.
    std::shared_ptr<playground::window::Attached> playground_ =
        std::make_shared<playground::window::Attached>();
    std::unique_ptr<runtime::Runtime<S>> runtime_;
    std::shared_ptr<runtime::Runtime<S>*> alive_ = std::make_shared<runtime::Runtime<S>*>(nullptr);
    std::optional<open_url_in::Listening> listening_;
    preferences::Listening listening_desktop_;
    std::unique_ptr<RuntimeAdapter<S>> adapter_;
    std::unique_ptr<Drawer> drawer_;
    std::unique_ptr<host::WindowHost> host_;
    app::Handle shared_;
};

template <class S>
class RuntimeFactory final : public window::WindowFactory {
  public:
    RuntimeFactory(WindowSpec<S>&& spec, std::optional<playground::Playground> started)
        : spec_(std::move(spec)), started_(std::move(started)) {}
    std::string label() const override { return spec_.key; }
    std::vector<std::unique_ptr<window::WindowFactory>> take_children() override { return {}; }
    window::RunOptions run_options(window::RunOptions given) override { return given; }
    window::AnyHost create_window(window::RunOptions run, window::CreateContext& cx,
                                  window::EventLoop&) override {
        if (run.size)
            spec_.size = *run.size;
        auto window = std::make_unique<RuntimeWindow<S>>(std::move(spec_), std::move(started_), cx);
        // The window exists: links given at launch went to its listener, or nobody wants them.
        open_url_in::end_early_buffer();
        return window::AnyHost::of(std::move(window));
    }

  private:
    WindowSpec<S> spec_;
    std::optional<playground::Playground> started_;
};

template <class S>
class RuntimeLauncher final : public window::Launcher {
  public:
    RuntimeLauncher(WindowSpec<S>&& spec, std::optional<playground::Playground> started)
        : spec_(std::move(spec)), started_(std::move(started)) {}
    std::vector<std::unique_ptr<window::WindowFactory>>
    into_factories(const std::vector<window::DisplayDescriptor>&) override {
        std::vector<std::unique_ptr<window::WindowFactory>> out;
        out.push_back(std::make_unique<RuntimeFactory<S>>(std::move(spec_), std::move(started_)));
        return out;
    }

  private:
    WindowSpec<S> spec_;
    std::optional<playground::Playground> started_;
};

// The window's playground, started before the window opens (none when the program or the run
// doesn't ask for one); a bad --playground or --variant is the run's error.
template <class S>
base::Result<std::optional<playground::Playground>> start_playground(WindowSpec<S>& spec) {
    if (!spec.playground)
        return std::optional<playground::Playground>();
    playground::window::Setup setup = std::move(*std::exchange(spec.playground, std::nullopt));
    setup.options.interactive = true;
    if (setup.options.app_id.empty())
        setup.options.app_id = spec.title;
    playground::Started started =
        playground::start(std::move(setup.spec), std::move(setup.app), setup.options);
    if (started.error)
        return base::Error::invalid_params(std::move(*started.error));
    return std::move(started.playground);
}

// The window of a tooling run: the same runtime, with no native window, on the virtual
// desktop. The host owns the runtime.
template <class S>
std::unique_ptr<host::HeadlessHost> open_headless(WindowSpec<S>&& spec,
                                                  const tooling::VirtualDesktop& desktop, float pixel_scale) {
    struct Owned {
        std::unique_ptr<runtime::Runtime<S>> runtime;
        std::unique_ptr<RuntimeAdapter<S>> adapter;
    };
    auto owned = std::make_shared<Owned>();
    owned->runtime = runtime::Runtime<S>::with_text(
        std::move(spec.state), std::move(spec.view),
        std::make_unique<runtime::RuntimeCore::TextSystem>(spec.fonts, spec.families), spec.size.first,
        spec.size.second, pixel_scale);
    owned->runtime->core().records.title.start(spec.title);
    owned->runtime->core().options.dark = spec.appearance == window::Appearance::Dark;
    owned->runtime->core().options.follow_content = spec.fit_content;
    runtime_setup(spec)(*owned->runtime);
    owned->adapter = std::make_unique<RuntimeAdapter<S>>(*owned->runtime, std::move(spec.hooks));
    // Chords are recorded, never grabbed: a script's "shortcut" presses them; its "menu" picks
    // the program's menu items.
    owned->adapter->attach_shortcuts(spec.shared->shortcuts, nullptr, true);
    owned->adapter->attach_menus_headless(spec.shared->menus);
    host::HeadlessConfig config;
    config.name = spec.key;
    config.options = spec.options;
    config.size = spec.size;
    config.show_at_launch = spec.show_at_launch;
    config.hide_on_close = spec.hide_on_close;
    config.on_reopen = std::move(spec.on_reopen);
    config.owner = owned;
    return std::make_unique<host::HeadlessHost>(std::move(config), *owned->adapter, spec.shared, desktop);
}

// Opens the window and runs the event loop until the window closes or the program quits.
template <class S>
base::Result<void> run(WindowSpec<S> spec, window::RunOptions options = {}) {
    const bool accessory = spec.accessory;
    // The menus name the program as it names itself, not by its executable's name.
    if (!spec.title.empty())
        native_menu::set_app_name(spec.title);
    auto started = start_playground(spec);
    if (!started)
        return std::move(started).error();
    open_url_in::start_early_buffer(tooling::extra_args());
    return run_configured(std::make_unique<RuntimeLauncher<S>>(std::move(spec), std::move(*started)),
                          std::move(options), accessory);
}

} // namespace quarn::host
