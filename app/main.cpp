// kestrin-desktop: start-up in every mode, the window's runtime over the application state
// (the root view each frame, the tick hook and the key callback), hosting or joining the
// library's core, and the shutdown after the run.
//
// Modes: a windowed host (the first program of a library hosts its core), a windowed client
// (another process holds the library), sample data (--fixtures, nothing hosted or written),
// and the background core host the command-line tool starts (--background): its window exists
// only once `app.open` asks for it; without a reachable display it runs headless, and a later
// windowed start becomes a client of its core.

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/args.hpp"
#include "app/assets.hpp"
#include "app/bridge/host.hpp"
#include "app/scenes.hpp"
#include "app/state/app.hpp"
#include "app/updater/install.hpp"
#include "app/updater/platform/bundle.hpp"
#include "app/updater/service.hpp"
#include "app/updater_link.hpp"
#include "app/view/menus.hpp"
#include "app/view/root.hpp"
#include "app/view/tree_json.hpp"
#include "app/view/window_keys.hpp"
#include "base/replace_file.hpp"
#include "base/timeline.hpp"
#include "core/home.hpp"
#include "quarn/quarn/app/app_icon.hpp"
#include "quarn/quarn/gpu/pipeline_cache.hpp"
#include "quarn/quarn/host/run.hpp"
#include "quarn/quarn/host/window_host.hpp"
#include "quarn/quarn/native_menu/registry.hpp"
#include "quarn/quarn/platform/x11/sdl_window.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/runtime/input/input_time.hpp"
#include "quarn/quarn/tooling/args.hpp"
#include "quarn/quarn/tooling_run/live_trace.hpp"
#include "quarn/quarn/tooling_run/runner.hpp"

// Xlib's two calls the display check needs; its header's macros (None, Status, …) would clash
// with the program's own names.
extern "C" {
struct _XDisplay;
_XDisplay* XOpenDisplay(const char* name);
int XCloseDisplay(_XDisplay* display);
}

namespace {

using namespace kestrin_desktop;
using bridge::CoreHandle;
using bridge::HostingOutcome;
using state::App;

// The program-wide slots: the background hooks' handle and the updater are set once before
// the loop runs; the hosting outcome waits until the window's state takes it.
std::optional<quarn::app::Handle> background_handle;
std::shared_ptr<updater::Shared> updater_service;
// Set when a windowed run's window could not be made: the run ends with a failure.
std::atomic<bool> window_failed{false};
struct OutcomeSlot {
    std::mutex mutex;
    std::optional<HostingOutcome> outcome;
};
// "Check for Updates…" in the application menu: the update dialog, and a check at once.
void check_for_updates(App& app, quarn::el_tx::Tx& tx) {
    app.update_dialog_open = true;
    if (updater_service)
        updater::check_now(*updater_service);
    tx.changed = true;
}

quarn::native_menu::MenuItem check_for_updates_item() {
    quarn::native_menu::MenuItem item;
    item.id = "kestrin.check-for-updates";
    item.title = "Check for Updates…";
    // Only a copy run from its bundle updates itself.
    item.enabled = updater::platform::running_bundle().has_value();
    item.action = quarn::native_menu::action<App>(&check_for_updates);
    return item;
}

OutcomeSlot& outcome_slot() {
    static OutcomeSlot& slot = *new OutcomeSlot; // never destroyed: threads may outlive main
    return slot;
}

// Hosting threads still at work: main waits for them after the loop, so a core bound just as
// the run ended is stopped too.
class HostingThreads {
  public:
    void started() {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    void finished() {
        {
            std::lock_guard lock(mutex_);
            --running_;
        }
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return running_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int running_ = 0;
};
HostingThreads& hosting_threads() {
    static HostingThreads& threads = *new HostingThreads;
    return threads;
}

// Runs `body` on the thread "kestrin-host", counted in hosting_threads().
template <class F>
void spawn_host_thread(F body);

const std::array<std::span<const std::uint8_t>, 3> FONTS{assets::inter(), assets::mono(),
                                                         assets::mono_bold()};

// Where the window's close button sits: points from the content's left and top edges.
constexpr std::pair<float, float> TITLE_BUTTONS{25, 25};

template <class F>
void spawn_named(const char* name, const char* failure, F body) {
    try {
        std::thread([name, body = std::move(body)]() mutable {
            ::pthread_setname_np(::pthread_self(), name);
            body();
        }).detach();
    } catch (...) {
        std::fprintf(stderr, "%s\n", failure);
        std::abort();
    }
}

template <class F>
void spawn_host_thread(F body) {
    hosting_threads().started();
    spawn_named("kestrin-host", "spawn the host thread", [body = std::move(body)]() mutable {
        body();
        hosting_threads().finished();
    });
}

bool display_reachable() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    _XDisplay* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    XCloseDisplay(d);
    return true;
}

// Brings the window up (creating it the first time) and to the front.
void show_window(const quarn::app::Handle& handle) {
    handle->request_window(quarn::window::Visibility{quarn::window::Visibility::Kind::Activate, {}});
}

App init() {
    const Args args = scan_args(quarn::tooling::extra_args());
    if (args.fixture == FixtureChoice::None) {
        App app(CoreHandle::connecting(), quarn::prefs::Prefs::open("kestrin-desktop-dev"));
        app.startup.phase = state::Starting::Phase::Connecting;
        return app;
    }
    const std::int64_t now = kestrin_core::now_ms();
    bridge::Fixture f = args.fixture == FixtureChoice::LivedIn    ? bridge::Fixture::lived_in(now)
                        : args.fixture == FixtureChoice::CaughtUp ? bridge::Fixture::caught_up(now)
                                                                  : bridge::Fixture::fresh();
    App app(CoreHandle::fixture(std::move(f)), quarn::prefs::Prefs::at(std::nullopt));
    app.load();
    return app;
}

// Each frame: the hosting outcome once it has come, then the state's own tick; its deadlines
// become the runtime's wake-ups, and a restart into an update ends the run.
bool tick(App& app, quarn::el_tx::Tx& tx, double t, const quarn::app::Handle& handle) {
    std::optional<HostingOutcome> outcome;
    {
        std::lock_guard lock(outcome_slot().mutex);
        outcome.swap(outcome_slot().outcome);
    }
    state::FrameRequests requests;
    bool changed = false;
    if (outcome) {
        app.apply_hosting_outcome(std::move(*outcome), requests);
        base::timeline::mark("state: hosting outcome applied");
        changed = true;
    }
    if (updater_service && !app.updater)
        app.updater = updater_link(updater_service);
    changed = app.tick(t, requests) || changed || requests.refresh;
    if (requests.wake_after) {
        const double after = std::max(*requests.wake_after, 0.0);
        const auto secs = static_cast<std::uint64_t>(after);
        tx.wake_after(secs, static_cast<std::uint32_t>((after - static_cast<double>(secs)) * 1e9));
    }
    if (requests.quit)
        handle.request_quit();
    // A window that could not be made (no usable GPU driver, say) would leave a windowed run
    // serving the library with nothing on screen and no way to reach it: it ends, as a start
    // without a display does. The background host keeps serving; a later open tries again.
    if (!background_handle && !handle->visible.load()) {
        if (auto error = handle->launch_error(); error && *error != quarn::host::FIRST_FRAME_LATE) {
            window_failed = true;
            handle.request_quit();
        }
    }
    return changed;
}

bool on_reopen(bool some_window_shown) {
    if (!background_handle || some_window_shown)
        return false;
    show_window(*background_handle);
    return true;
}

// A throw-away development home (KESTRIN_TEMP_DB) is filled with the sample library on its
// first use: on the hosting thread, beside the window and the GPU starting, rather than before
// either of them.
void prepare_home() { (void)kestrin_core::default_home(); }

// Hosts the core (or joins another process's) and hands the outcome to the window. It runs
// while the window and the GPU start, and has the core read the deck list once before handing
// over: the core's first reading of a large library is several times slower than the next,
// and the window's first load then finds the library warm.
void spawn_window_host(const std::filesystem::path& home, quarn::app::Handle handle) {
    spawn_host_thread([home, handle] {
        prepare_home();
        auto outcome =
            bridge::host_core(home, {[handle] { show_window(handle); }, [handle] { handle.request_quit(); }});
        base::timeline::mark("host: core bound");
        if (outcome.client) {
            (void)outcome.client->decks();
            base::timeline::mark("host: library read");
        }
        {
            std::lock_guard lock(outcome_slot().mutex);
            outcome_slot().outcome = std::move(outcome);
        }
        handle.request_redraw();
        handle.wake();
    });
}

// The background core host: a failure to host ends the run, since nothing else would show it.
void spawn_background_host(const std::filesystem::path& home, quarn::app::Handle handle, bool window,
                           std::atomic<bool>& failed, std::function<void()> quit) {
    spawn_host_thread([home, handle, window, &failed, quit] {
        prepare_home();
        std::function<void()> show = [] {};
        if (window)
            show = [handle] { show_window(handle); };
        auto outcome = bridge::host_core(home, {show, quit});
        if (!outcome.client) {
            std::fprintf(stderr, "kestrin-desktop: %s\n", outcome.failure.c_str());
            failed.store(true);
            quit();
            return;
        }
        {
            std::lock_guard lock(bridge::hosted_slot().mutex);
            if (!bridge::hosted_slot().hosted) {
                // Another process won the home between the probe and the bind.
                std::fprintf(stderr, "kestrin-desktop: a core is already running for %s\n", home.c_str());
                quit();
                return;
            }
        }
        if (!window)
            return;
        // The hidden window shows this library when `app.open` brings it forward.
        {
            std::lock_guard lock(outcome_slot().mutex);
            outcome_slot().outcome = std::move(outcome);
        }
        handle.request_redraw();
        handle.wake();
    });
}

// Stands in for the event loop when there is no display: waits until the run ends.
class RunLoop {
  public:
    void quit() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
    }
    void run() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return done_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

// The background host without a display: the core serves until a `shutdown` request or a
// termination signal.
int run_headless(const std::filesystem::path& home, std::atomic<bool>& failed) {
    sigset_t quit_signals;
    sigemptyset(&quit_signals);
    sigaddset(&quit_signals, SIGINT);
    sigaddset(&quit_signals, SIGTERM);
    sigaddset(&quit_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &quit_signals, nullptr); // every later thread inherits the mask
    static RunLoop& loop = *new RunLoop;
    spawn_named("kestrin-signals", "spawn the signal thread", [quit_signals] {
        int sig;
        sigwait(&quit_signals, &sig);
        loop.quit();
    });
    spawn_background_host(home, quarn::app::Handle(), false, failed, [] { loop.quit(); });
    loop.run();
    return 0;
}

// With KESTRIN_DESKTOP_DUMP naming a folder, the window leaves there what its tests read:
// "tree.json", the laid-out node list, replaced whole whenever it changes; "frames", one
// line a frame the draw ran: "presented", "unchanged" or "missed"; and "frame-times", the same
// kind with when the frame was submitted (seconds on the steady clock) and the milliseconds its
// build (view, layout, paint) and its rendering took, for benchmarks.
class WindowDump {
  public:
    explicit WindowDump(std::filesystem::path dir) : dir_(std::move(dir)) {}

    void attach(const quarn::runtime::RuntimeCore& rt) { rt_ = &rt; }

    void frame(const quarn::host::FrameReport& r) {
        static constexpr const char* KINDS[] = {"presented", "unchanged", "missed"};
        const char* kind = KINDS[std::min<std::uint8_t>(static_cast<std::uint8_t>(r.kind), 2)];
        if (std::FILE* f = std::fopen((dir_ / "frames").c_str(), "a")) {
            std::fprintf(f, "%s\n", kind);
            std::fclose(f);
        }
        if (std::FILE* f = std::fopen((dir_ / "frame-times").c_str(), "a")) {
            const double at = std::chrono::duration<double>(r.at.time_since_epoch()).count();
            std::fprintf(f, "%s %.6f %.3f %.3f\n", kind, at, r.build_ms.value_or(-1),
                         r.render_ms.value_or(-1));
            std::fclose(f);
        }
        if (!rt_)
            return;
        std::string tree = view::nodes_json(*rt_);
        if (tree == last_)
            return;
        if (base::replace_file(dir_ / "tree.json", tree) == 0)
            last_ = std::move(tree);
    }

  private:
    std::filesystem::path dir_;
    const quarn::runtime::RuntimeCore* rt_ = nullptr;
    std::string last_;
};

void stop_hosted_core() {
    hosting_threads().wait();
    std::optional<kestrin_core::server::Hosted> hosted;
    {
        std::lock_guard lock(bridge::hosted_slot().mutex);
        hosted.swap(bridge::hosted_slot().hosted);
    }
    if (hosted) {
        if (auto stopped = std::move(*hosted).stop(); !stopped)
            std::fprintf(stderr, "kestrin-desktop: the core didn't stop cleanly: %s\n",
                         stopped.error().message.c_str());
    }
}

} // namespace

int main() {
    base::timeline::mark("main");
    // The desktop entry's StartupWMClass, whatever the executable is called.
    quarn::platform::x11::set_window_class(KESTRIN_WINDOW_CLASS);
    const quarn::tooling::args::Args tooling = quarn::tooling::args::Args::parse();
    const Args args = scan_args(quarn::tooling::extra_args());
    // Only the home's path: the hosting thread prepares it (prepare_home).
    const auto home = kestrin_core::choose_home(kestrin_core::HomeEnv::current()).path;
    // A headless run (a scene, a snapshot, a script) shows what its options ask for and never
    // touches the library: no core is probed, hosted or joined.
    const bool headless = tooling.headless();

    if (args.fixture == FixtureChoice::None && !headless) {
        switch (bridge::probe_running_core(home)) {
        case bridge::Probe::Opened:
            return 0; // the running program shows its window
        case bridge::Probe::Refused:
            if (args.background) {
                std::fprintf(stderr, "kestrin-desktop: a core is already running for %s\n", home.c_str());
                return 0;
            }
            break; // the window becomes the running core's client
        case bridge::Probe::None:
            break;
        }
    }

    static std::atomic<bool> hosting_failed{false};
    const bool windowed = !args.background || display_reachable();
    if (!windowed && !headless) {
        run_headless(home, hosting_failed);
        stop_hosted_core();
        return hosting_failed.load() ? 1 : 0;
    }

    // Pipelines the driver compiled at an earlier start come back from the program's cache
    // folder.
    if (!headless)
        quarn::gpu::set_pipeline_cache_file(quarn::gpu::default_pipeline_cache_file("kestrin-desktop-dev"));
    // The GPU's instance and device open on a thread of their own while the window system, the
    // fonts and the state start here. A headless run has no window to take them or show the icon,
    // and ends at once: a thread still opening the GPU then crashed the program's exit.
    if (!args.background && !headless)
        quarn::render::prewarm_gpu();
    // A run that ends before a window took the warmed GPU (no display, say) waits for the
    // warm-up and closes it: a thread still opening the GPU at exit aborts the program.
    struct JoinPrewarm {
        ~JoinPrewarm() { (void)quarn::render::prewarm::take(); }
    } join_prewarm;
    updater::remove_staged_updates();

    const quarn::app::Handle handle;
    handle.add_menu_item(check_for_updates_item());
    for (quarn::native_menu::MenuItem& item : view::command_menu_items())
        handle.add_menu_item(std::move(item));
    // The library's core starts binding now, beside the window and the GPU: its outcome waits
    // in its slot until the window's first frame takes it. Only when a display answers: a
    // windowed start without one fails before any window, and must leave the library as it was.
    const bool host_early =
        args.fixture == FixtureChoice::None && !headless && !args.background && display_reachable();
    if (host_early)
        spawn_window_host(home, handle);
    quarn::host::WindowSpec<App> spec(init());
    base::timeline::mark("state made");
    spec.title = view::APP_NAME;
    // The window's waker: another thread's news (the core's change events) brings a frame.
    spec.state.on_start([handle] {
        handle.request_redraw();
        handle.wake();
    });
    spec.view = &view::root_view;
    spec.fonts.assign(FONTS.begin(), FONTS.end());
    spec.families = {"Inter", "DejaVu Sans Mono"};
    spec.size = {1040, 680};
    spec.min_size = quarn::window::SizePt{560, 480};
    // A title bar of the window's own: the content reaches the top, and the window draws its
    // close, minimise and zoom buttons there, which the sidebar and toolbar keep clear of.
    spec.options.undecorated = true;
    spec.title_buttons = TITLE_BUTTONS;
    // Light or dark as the desktop says; light when it says nothing, or nothing answers.
    spec.appearance = quarn::window::Appearance::DesktopOrLight;
    spec.shared = handle;
    std::shared_ptr<WindowDump> dump;
    if (const char* dir = std::getenv("KESTRIN_DESKTOP_DUMP"); dir && *dir)
        dump = std::make_shared<WindowDump>(dir);
    // The key gate learns what each frame on screen showed, and when: a presented frame, or one
    // that left the screen's pixels as they were (a dialog's first frame, still transparent). A
    // missed frame's state was never seen.
    auto key_gate = std::make_shared<view::KeyGate>();
    auto runtime = std::make_shared<quarn::runtime::Runtime<App>*>(nullptr);
    spec.on_frame = [dump, key_gate, runtime](const quarn::host::FrameReport& r) {
        if (r.kind != quarn::host::FrameOutcome::Missed && *runtime)
            key_gate->presented((*runtime)->state(), view::input_instant(r.at));
        if (dump)
            dump->frame(r);
    };
    // Decoding the large icon is no part of the first frame: it starts once that frame is on
    // screen (on one core it would take its share of the start), and the window puts it on
    // when it is ready.
    if (!headless)
        spec.after_present = [icon_started = false](quarn::runtime::Runtime<App>&) mutable {
            if (std::exchange(icon_started, true))
                return;
            spawn_named("kestrin-icon", "spawn the icon thread", [] {
                (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
                (void)quarn::app::set_app_icon(assets::icon());
            });
        };
    spec.key_callback = view::key_callback();
    spec.on_runtime = [handle, dump, key_gate, runtime](quarn::runtime::Runtime<App>& rt) {
        *runtime = &rt;
        rt.set_tick_hook(
            [handle](App& app, quarn::el_tx::Tx& tx, double t) { return tick(app, tx, t, handle); });
        rt.core().keyboard.keys.key_gate = view::key_gate(key_gate);
        if (dump)
            dump->attach(rt.core());
    };
    if (args.background) {
        // The window comes only when `app.open` or a reopen asks; closing it hides it again.
        background_handle = handle;
        spec.on_reopen = on_reopen;
        spec.show_at_launch = false;
        spec.hide_on_close = true;
        spec.accessory = true;
    }
    if (args.fixture == FixtureChoice::None && !headless) {
        if (args.background) {
            spawn_background_host(home, handle, true, hosting_failed, [handle] { handle.request_quit(); });
        } else {
            // Once the loop runs: the updater (and the core, when it couldn't start early).
            handle.post([home, handle, host_early] {
                updater_service = updater::start();
                // The update dialog shows each new status as the updater's thread sets it.
                updater_service->on_status_change([handle] {
                    handle.request_redraw();
                    handle.wake();
                });
                if (!host_early)
                    spawn_window_host(home, handle);
            });
        }
    }

    if (headless) {
        // Headless frames keep the same room for the buttons as the window.
        quarn::tooling::Chrome chrome;
        chrome.traffic_lights = TITLE_BUTTONS;
        chrome.custom_titlebar = true;
        chrome.own_dragging = true;
        quarn::tooling::RunSpec<App> run{std::move(spec), scenes(), chrome, false, nullptr};
        if (auto ran = quarn::tooling::run(std::move(run), tooling); !ran)
            quarn::tooling::args::die(ran.error().message);
        return 0;
    }
    // --trace writes the live window's frames on the wall clock; --native --frames N closes it
    // after N presented frames.
    quarn::tooling::trace_live_window(spec, tooling);
    // However the loop ends, a core it hosted stops cleanly and takes its socket with it. A
    // display that goes away ends the process inside the loop (the X library exits), so the
    // core is stopped on that way out too; its slot is made first, so that it outlives the hook.
    (void)bridge::hosted_slot();
    std::atexit(stop_hosted_core);
    const auto ran = quarn::host::run(std::move(spec), tooling.run_options());
    if (!ran)
        std::fprintf(stderr, "%s\n", ran.error().message.c_str());
    if (updater_service) {
        updater::stop(*updater_service);
        if (ran && !window_failed.load())
            updater::install_at_quit(*updater_service);
    }
    stop_hosted_core();
    return !ran || window_failed.load() || hosting_failed.load() ? 1 : 0;
}
