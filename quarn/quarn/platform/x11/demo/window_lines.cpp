// The window host driven by JSON lines on standard input, one window "main":
//   {"do":"show"} {"do":"hide"} {"do":"close"} {"do":"activate"} {"do":"quit"}
//   {"do":"move","x":…,"y":…}                     outer position, device pixels
//   {"do":"place","align":"end","margin":16}      on the first screen, at the top
//   {"do":"size","width":…,"height":…}            content size, points
//   {"do":"level","level":1} {"do":"dock","show":false}
// It prints one JSON line per host event ({"event":"created","window":"0x…"}, "shown",
// "hidden", "released", "closed", "launch-error") on standard output.
// Options: --transparent --click-through --release --launcher --hidden --panel --level N; --rounded R
// (transparent, undecorated, corners of R points); --timing
// reports each creation's time to a configured surface ({"event":"timing","create_ms":…}), and
// --keep-gpu holds the first GPU so a re-created window finds it alive.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "base/json/read.hpp"
#include "quarn/quarn/host/window_host.hpp"
#include "quarn/quarn/platform/x11/demo/window_lines.hpp"
#include "quarn/quarn/window/event_loop_entry.hpp"
#include "quarn/quarn/window/factory.hpp"

namespace quarn::platform::x11::demo {

namespace {

using quarn::host::RuntimeRequest;

// A runtime with nothing to lay out: it counts frames and holds a size request until drawn.
struct LinesRuntime final : quarn::host::RuntimePort {
    std::uint64_t frame_count = 0;
    // One slot, filled by the "size" command and emptied by take_frame_request. A second size that
    // arrives before the next draw replaces the first.
    std::optional<quarn::host::FrameRequest> frame_request;
    bool work_pending() const override { return false; }
    bool settle_work() const override { return false; }
    bool actions_queued() const override { return false; }
    bool handler_requests() const override { return false; }
    bool drag_ends_waiting() const override { return false; }
    bool fits_content() const override { return false; }
    std::uint64_t frames() const override { return frame_count; }
    void mark_rebuild(bool) override {}
    // Ignores its arguments and only advances the number that frames() reports.
    bool frame(double, double) override {
        ++frame_count;
        return false;
    }
    bool tick_timers() override { return false; }
    void schedule_wakes() override {}
    bool take_wake_request() override { return false; }
    void drop_animation_wake() override {}
    std::optional<window::Instant> next_wake() const override { return std::nullopt; }
    std::optional<window::Instant> frame_time() const override { return std::nullopt; }
    double clock_seconds() const override { return 0; }
    void set_visible(bool) override {}
    void window_hidden() override {}
    std::optional<std::string> take_title() override { return std::nullopt; }
    RuntimeRequest take_request() override { return RuntimeRequest::None; }
    bool take_minimise() override { return false; }
    bool requests_pending() const override { return false; }
    // Hands the request over and clears the slot in one step, so a size is applied once and not
    // again on each later frame.
    std::optional<quarn::host::FrameRequest> take_frame_request() override {
        return std::exchange(frame_request, std::nullopt);
    }
    bool run_close_hook() override { return false; }
    void set_viewport(window::SizePt, float) override {}
    void set_transparent(bool) override {}
    bool set_screen_origin(window::Point) override { return false; }
    void invalidate_glyphs() override {}
};

// Stands in for the draw step: a frame applies a pending size request and counts as presented.
struct LinesDrawer final : quarn::host::FrameDrawer {
    // The size request goes first, so the frame that is counted and reported as presented already
    // follows it. The presented call is made on every draw, not just the first.
    void draw_frame(quarn::host::WindowHost& host, window::EventLoop& loop) override {
        host.apply_frame_request(loop, false);
        host.runtime().frame(0, 0);
        host.first_frame_presented(loop);
    }
};

// When the current host call began, for --timing.
std::optional<std::chrono::steady_clock::time_point> g_call_start;
// Set from --timing before the loop starts and read in print_event.
bool g_timing = false;

// With timing on, the timing line comes just before its "created" line. The time runs from the
// start of the latest resume or wake, the two calls that set g_call_start, so it includes whatever
// else that call did before the window was reported.
void print_event(std::string_view event, std::uint64_t number) {
    if (g_timing && event == "created" && g_call_start) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *g_call_start)
                .count();
        std::printf("{\"event\":\"timing\",\"create_ms\":%.3f}\n", ms);
    }
    std::printf("{\"event\":\"%.*s\",\"window\":\"0x%llx\"}\n", int(event.size()), event.data(),
                static_cast<unsigned long long>(number));
    std::fflush(stdout);
}

// Passes the loop's calls on to the window host and owns the runtime and drawer that host works
// with. Only resume and wake add something: they stamp the start time before the call and look for
// launch errors and the GPU after it.
class LinesHost {
  public:
    // Members are initialised in declaration order, not in the order written here: shared_ takes
    // its copy before the handle is moved into host_, and rt_ and drawer_ exist before host_
    // receives their addresses. Those addresses also mean that a LinesHost must stay where it was
    // built.
    LinesHost(quarn::host::HostConfig config, app::Handle shared, bool keep_gpu)
        : shared_(shared), host_(std::move(config), rt_, std::move(shared), &drawer_), keep_gpu_(keep_gpu) {}

    LinesRuntime& runtime() { return rt_; }
    quarn::host::WindowHost& host() { return host_; }

    void turn(window::EventLoop& l, const window::StartCause& c) { host_.turn(l, c); }
    std::optional<window::Instant> next_deadline() { return host_.next_deadline(); }
    void resume(window::EventLoop& l) {
        g_call_start = std::chrono::steady_clock::now();
        host_.resume(l);
        report(l);
    }
    // Every wake restarts the clock, whether or not it leads to a new window.
    void wake(window::EventLoop& l, window::WakeEvent e) {
        g_call_start = std::chrono::steady_clock::now();
        host_.wake(l, std::move(e));
        report(l);
    }
    bool owns(window::WindowId id) { return host_.owns(id); }
    void window_event(window::EventLoop& l, window::WindowId id, const window::WindowEvent& e) {
        host_.window_event(l, id, e);
    }
    bool step(window::EventLoop& l) { return host_.step(l); }
    bool closed() { return host_.closed(); }
    void close_at_exit() { host_.close_at_exit(); }
    void shutdown() { host_.shutdown(); }
    bool keeps_alive() { return host_.keeps_alive(); }
    window::HostStatus status() { return host_.status(); }
    bool reopen_hook(window::EventLoop& l, bool shown) { return host_.reopen_hook(l, shown); }
    void poll_requests(window::EventLoop& l) { host_.poll_requests(l); }
    void reopen(window::EventLoop& l) { host_.reopen(l); }

  private:
    // A failed creation leaves its text in the shared record; each new one is reported once.
    void report(window::EventLoop& l) {
        // shared_gpu is a weak reference, so locking it gives a share that keeps the GPU alive
        // after its window is gone. If there is no GPU yet, kept_ stays empty and the next report
        // tries again; once held, it is never replaced.
        if (keep_gpu_ && !kept_ && l.window_system())
            kept_ = l.window_system()->shared_gpu.lock();
        auto error = shared_->launch_error();
        if (error && error != reported_) {
            std::printf("{\"event\":\"launch-error\",\"text\":\"%s\"}\n", error->c_str());
            std::fflush(stdout);
        }
        // Stored even when empty, so an error that was cleared and then returns with the same text
        // is printed again. Reports of A, A, none, A print two lines.
        reported_ = error;
    }

    app::Handle shared_;
    LinesRuntime rt_;
    LinesDrawer drawer_;
    // Declared after rt_ and drawer_, so it is built after them and destroyed before them; it
    // holds the addresses of both.
    quarn::host::WindowHost host_;
    std::optional<std::string> reported_;
    bool keep_gpu_;
    std::shared_ptr<window::WindowGpu> kept_;
};

// Runs on its own thread, since getline blocks. Commands become requests on the handles, and host
// is not dereferenced here, only captured for a posted callback. End of input ends the thread
// without asking the program to quit.
void read_lines(window::WindowHandle window, app::Handle shared, LinesHost* host) {
    std::string line;
    while (std::getline(std::cin, line)) {
        auto parsed = base::json::parse(line);
        const base::json::Value* what = parsed ? parsed->find("do") : nullptr;
        const std::string* verb = what ? what->as_string() : nullptr;
        // Covers a line that doesn't parse, one without "do" and one whose "do" is not a string.
        // Past this point parsed holds a value, which the lookups below rely on.
        if (!verb) {
            std::fprintf(stderr, "window demo: not a command: %s\n", line.c_str());
            continue;
        }
        // A missing member and one that is not a number both give the fallback.
        auto number = [&](const char* key, double fallback) {
            const base::json::Value* v = parsed->find(key);
            auto f = v ? v->as_f64() : std::nullopt;
            return f ? *f : fallback;
        };
        auto visibility = [&](window::Visibility::Kind k) { window.request_visibility({k, {}}); };
        if (*verb == "show") {
            visibility(window::Visibility::Kind::Show);
        } else if (*verb == "hide") {
            visibility(window::Visibility::Kind::Hide);
        } else if (*verb == "close") {
            visibility(window::Visibility::Kind::Close);
        } else if (*verb == "activate") {
            visibility(window::Visibility::Kind::Activate);
        } else if (*verb == "move") {
            // A coordinate left out counts as 0, not as the current position, and fractions are
            // cut off: 10.7 becomes 10.
            window.request_move({std::int32_t(number("x", 0)), std::int32_t(number("y", 0))});
        } else if (*verb == "place") {
            window::Placement p;
            p.anchor.kind = window::Anchor::Kind::Aligned;
            const base::json::Value* a = parsed->find("align");
            const std::string* align = a ? a->as_string() : nullptr;
            // No "align", or one that is not a string, means the end, as "end" does; text other
            // than "start" and "end" means the centre. The null test comes first because the
            // comparisons dereference align.
            p.anchor.horizontal = !align || *align == "end" ? window::Anchor::Align::End
                                  : *align == "start"       ? window::Anchor::Align::Start
                                                            : window::Anchor::Align::Centre;
            // The one margin is used for both anchor values.
            p.anchor.a = p.anchor.b = float(number("margin", 16));
            window.request_placement(p);
        } else if (*verb == "size") {
            const window::SizePt size{float(number("width", 640)), float(number("height", 400))};
            // The runtime belongs to the loop's side, so the size is posted as a callback instead
            // of being written from this thread. LinesDrawer applies it at the next draw. A
            // dimension left out takes its default, 640 or 400, not the present size.
            shared.post([host, size](app::PostContext& cx) {
                host->runtime().frame_request = quarn::host::FrameRequest{size, false, {}};
                cx.changed = true;
            });
        } else if (*verb == "level") {
            window.request_level(std::int8_t(number("level", 0)));
        } else if (*verb == "dock") {
            const base::json::Value* v = parsed->find("show");
            // The first test asks whether "show" is a boolean at all, the second reads it; a
            // missing or non-boolean value shows the icon.
            shared->request_dock_icon(v && v->as_bool() ? *v->as_bool() : true);
        } else if (*verb == "quit") {
            shared.request_quit();
        } else {
            std::fprintf(stderr, "window demo: unknown command: %s\n", verb->c_str());
        }
    }
}

// Good for one window: create_window moves the configuration out, so the label and a second window
// can't be had from it afterwards.
class LinesFactory final : public window::WindowFactory {
  public:
    LinesFactory(quarn::host::HostConfig config, bool keep_gpu)
        : config_(std::move(config)), keep_gpu_(keep_gpu) {}
    std::string label() const override { return config_.key; }
    std::vector<std::unique_ptr<window::WindowFactory>> take_children() override { return {}; }
    window::RunOptions run_options(window::RunOptions given) override { return given; }
    window::AnyHost create_window(window::RunOptions, window::CreateContext& cx,
                                  window::EventLoop&) override {
        app::Handle shared;
        window::WakeProxy wake = cx.wake;
        const std::size_t index = cx.index;
        // The waker outlives this call, so it captures copies of the proxy and the index instead
        // of the context. It wakes the loop on behalf of this window alone.
        shared->set_waker(std::make_shared<const std::function<void()>>(
            [wake, index] { wake.send(window::WakeEvent::to(index, window::WakeKind::Services)); }));
        // The window's handle: the reader's requests go through it, bound to this window.
        window::WindowHandle handle(config_.key);
        // Bound before it is copied into the configuration and to the reader thread, so both start
        // with a handle that already leads to this window.
        handle.bind(wake, index);
        config_.handle = handle;
        // The host lives on the heap, so the pointer given to the reader stays the same when
        // ownership passes to AnyHost below. The configuration is moved only after its key and
        // handle have been dealt with.
        auto host = std::make_unique<LinesHost>(std::move(config_), shared, keep_gpu_);
        // Detached because the thread may sit in getline for as long as input stays open; joining
        // it would hold up the exit until then.
        std::thread(read_lines, handle, shared, host.get()).detach();
        return window::AnyHost::of(std::move(host));
    }

  private:
    quarn::host::HostConfig config_;
    bool keep_gpu_;
};

// Gives the loop a single factory whatever the displays are. The configuration is moved on to it,
// so into_factories is meant for one call.
class LinesLauncher final : public window::Launcher {
  public:
    LinesLauncher(quarn::host::HostConfig config, bool keep_gpu)
        : config_(std::move(config)), keep_gpu_(keep_gpu) {}
    std::vector<std::unique_ptr<window::WindowFactory>>
    into_factories(const std::vector<window::DisplayDescriptor>&) override {
        std::vector<std::unique_ptr<window::WindowFactory>> out;
        out.push_back(std::make_unique<LinesFactory>(std::move(config_), keep_gpu_));
        return out;
    }

  private:
    quarn::host::HostConfig config_;
    bool keep_gpu_;
};

} // namespace

// Returns 0 when the loop ends normally and 1, with the message on stderr, when it reports an
// error. Unknown options are passed over in silence.
int run_lines(const std::vector<std::string>& args) {
    quarn::host::HostConfig config;
    config.key = "main";
    config.name = "quarn window demo";
    config.launch_size = {640, 400};
    config.min_size = window::SizePt{200, 150};
    bool keep_gpu = false;
    // Counts by index because --rounded and --level consume the following argument too. As the
    // last argument, without a value, either one matches nothing and is ignored.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--transparent")
            config.options.transparent = true;
        else if (a == "--click-through")
            config.options.click_through = true;
        else if (a == "--release")
            config.release_when_hidden = true;
        else if (a == "--launcher")
            config.launcher = true;
        else if (a == "--hidden")
            config.show_at_launch = false;
        else if (a == "--panel")
            config.panel = true;
        else if (a == "--timing")
            g_timing = true;
        else if (a == "--keep-gpu")
            keep_gpu = true;
        else if (a == "--rounded" && i + 1 < args.size()) {
            // A transparent window without decorations, its outline rounded.
            config.options.transparent = true;
            config.options.undecorated = true;
            config.options.corner_radius = std::stof(args[++i]);
        } else if (a == "--level" && i + 1 < args.size())
            config.options.level = std::int8_t(std::stoi(args[++i]));
    }
    // Must be set before the configuration is moved into the launcher below; it reduces each host
    // event to its name and the window's number.
    config.on_event = [](std::string_view event, const app::WindowCreated& w) {
        print_event(event, w.native_number);
    };
    auto done =
        window::run_configured(std::make_unique<LinesLauncher>(std::move(config), keep_gpu), {}, false);
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().message.c_str());
        return 1;
    }
    return 0;
}

} // namespace quarn::platform::x11::demo
