/*
 * Stands in for both sides of the window host, so a test can drive it without a screen or a GPU.
 * The loop owns the window system, which makes windows and window surfaces and hands them its one
 * shared log. They write into that log and also read answers from it (scale, occlusion, surface
 * failure), so a test changes their behaviour by setting fields between calls. On the other side
 * the scripted runtime keeps the input it hears as text lines, in order, and answers from plain
 * fields, some of which are spent once taken. Nothing here sends events: the test passes those to
 * the host itself.
 */
#pragma once
// A recording window system and a scripted runtime for the window host: every native call
// lands in one log, and the runtime answers what a test sets.

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "quarn/quarn/host/port.hpp"
#include "quarn/quarn/window/native.hpp"

namespace quarn::host::fakes {

// Held by shared_ptr, so a window or surface that outlives the system which made it can still
// write here. The answers are per system: two windows of one system share the same scale, geometry
// and occlusion.
struct PlatformLog {
    // Lines in call order, so a test can check sequence as well as presence. Cursors and panel
    // regions go to their own lists below and leave no line here.
    std::vector<std::string> calls;
    int devices = 0; // GPUs set up
    int live_windows = 0;
    // Makes both surface_on and set_up_gpu return an error before they log a line or count a
    // device.
    bool fail_surface = false;
    bool occluded = false;   // what the window system says of every window
    bool acquire_ok = false; // surfaces hand out images
    bool serves = true;
    std::vector<gpu::Format> formats{gpu::Format::Bgra8Unorm, gpu::Format::Bgra8Srgb};
    window::translucency::AlphaOffer alpha{};
    // set_frame overwrites the frame in here, so a later geometry() reports what the host last
    // asked for.
    window::WindowGeometry geometry{{0, 25, 640, 475}, {0, 25, 1440, 875}, 1};
    // A window multiplies its size by this once, when it is made. A later change shows in scale()
    // but leaves inner_size_px() as it was until resize_to.
    float scale = 1;
    window::WindowAttrs last_attrs;
    std::vector<cursor::Cursor> cursors;     // what the windows were told to show, in order
    std::vector<system_material::Span> blur; // the blur-behind region last written
    std::vector<std::vector<window::panel::Region>> panel_regions; // each time a panel was told
    // Compares whole lines: "frame" does not find "frame 0,25 640x475".
    bool has(const std::string& c) const {
        for (const auto& s : calls)
            if (s == c)
                return true;
        return false;
    }
    int count(const std::string& c) const {
        int n = 0;
        for (const auto& s : calls)
            n += s == c;
        return n;
    }
};

// A surface with no pixels behind it: it remembers its configuration and hands out image numbers.
class RecordingSurface final : public gpu::Surface {
  public:
    RecordingSurface(gpu::SurfaceConfig c, std::shared_ptr<PlatformLog> log)
        : cfg_(c), log_(std::move(log)) {}
    const gpu::SurfaceConfig& config() const override { return cfg_; }
    // Leaves no line in the log; a "configure 640x480" line comes from the window surface creating
    // a surface. Tests of a later resize read config() instead.
    void configure(const gpu::SurfaceConfig& c) override { cfg_ = c; }
    // On success the image number comes from the present hook, or is 0 while none is set, and
    // missed is left untouched. With acquire_ok false, the default, each try reports a time-out
    // and the image is left untouched.
    bool acquire(gpu::SurfaceImage& image, gpu::Missed& missed) override {
        if (log_->acquire_ok) {
            image.number = hook_ ? hook_->acquired() : 0;
            return true;
        }
        missed = gpu::Missed::TimedOut;
        return false;
    }
    void set_hook(std::shared_ptr<gpu::PresentHook> hook) override { hook_ = std::move(hook); }

  private:
    gpu::SurfaceConfig cfg_;
    std::shared_ptr<PlatformLog> log_;
    std::shared_ptr<gpu::PresentHook> hook_;
};

// A window that is only state and log lines. Calls such as show and focus change the public flags
// at once, and a test may set those flags directly to play the desktop's part.
class RecordingWindow final : public window::NativeWindow {
  public:
    // The size must be read through log_, because the parameter has been moved from by then; this
    // relies on log_ being declared ahead of size_. Fractions are cut off: a width of 333 at scale
    // 1.5 gives 499 pixels.
    RecordingWindow(window::WindowId id, std::shared_ptr<PlatformLog> log, const window::WindowAttrs& a)
        : id_(id), log_(std::move(log)),
          size_(std::uint32_t(a.width * log_->scale), std::uint32_t(a.height * log_->scale)) {
        mapped = a.visible;
        // A window created hidden has no focus, even if its attributes ask for an active one.
        // Neither flag is logged as "map" or "focus" here; the system's "create" line tells of
        // them.
        focused = a.visible && a.active;
        ++log_->live_windows;
    }
    ~RecordingWindow() override {
        --log_->live_windows;
        log_->calls.push_back("destroy " + std::to_string(id_));
    }
    window::WindowId id() const override { return id_; }
    std::uint64_t native_number() const override { return 0x200000 + id_; }
    void show() override {
        mapped = true;
        log_->calls.push_back("map");
    }
    // Logs "map" and then, if asked, "focus". The parameter hides the method of the same name,
    // hence the explicit this.
    void show(bool focus) override {
        show();
        if (focus)
            this->focus();
    }
    // Hiding takes the focus too, but logs only "unmap".
    void hide() override {
        mapped = false;
        focused = false;
        log_->calls.push_back("unmap");
    }
    void raise() override { log_->calls.push_back("raise"); }
    void focus() override {
        focused = true;
        log_->calls.push_back("focus");
    }
    void set_title(const std::string& t) override { log_->calls.push_back("title " + t); }
    void set_icon(const window::IconImage&) override {}
    void fill(window::Rgba8) override {}
    bool minimised() const override { return minimised_; }
    void minimise() override {
        minimised_ = true;
        log_->calls.push_back("minimise");
    }
    void restore() override {
        minimised_ = false;
        log_->calls.push_back("restore");
    }
    bool has_focus() const override { return focused; }
    void set_cursor(const cursor::Cursor& c) override { log_->cursors.push_back(c); }
    void request_redraw() override { log_->calls.push_back("redraw"); }
    std::pair<std::uint32_t, std::uint32_t> inner_size_px() const override { return size_; }
    float scale() const override { return log_->scale; }
    std::optional<window::WindowGeometry> geometry() const override { return log_->geometry; }
    // Moves only the recorded frame: inner_size_px() stays the same and no resize event follows,
    // so a test that wants the host to see the new size must send one. The line shows whole
    // numbers with fractions cut off, as in "frame 0,25 640x475".
    void set_frame(window::Rect r) override {
        log_->geometry.frame = r;
        log_->calls.push_back("frame " + std::to_string(int(r.x)) + "," + std::to_string(int(r.y)) + " " +
                              std::to_string(int(r.width)) + "x" + std::to_string(int(r.height)));
    }
    // Logged only; unlike set_frame, it leaves the geometry alone.
    void set_position(std::int32_t x, std::int32_t y) override {
        log_->calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    }
    void place(const window::Placement&, float, float) override { log_->calls.push_back("place"); }
    void set_level(std::int8_t l) override { log_->calls.push_back("level " + std::to_string(l)); }
    void begin_drag() override { log_->calls.push_back("drag"); }
    void title_bar_action() override { log_->calls.push_back("title-bar action"); }
    void zoom() override { log_->calls.push_back("zoom"); }
    bool full_screen() const override { return full; }
    // Keeps the latest region alone, while set_panel_regions appends each list it is given. The
    // line carries the number of spans, so clearing the region logs "blur 0".
    void set_blur_behind_region(std::span<const system_material::Span> spans) override {
        log_->blur.assign(spans.begin(), spans.end());
        log_->calls.push_back("blur " + std::to_string(spans.size()));
    }
    void set_panel_regions(const std::vector<window::panel::Region>& regions) override {
        log_->panel_regions.push_back(regions);
    }
    bool occluded() const override { return log_->occluded; }
    // Offers no display link and drops the callback, so it is never called from here.
    std::optional<display_link::Opener> vsync(std::function<void()>) override { return std::nullopt; }

    // The window system gave the window this inner size (device pixels).
    void resize_to(std::uint32_t width, std::uint32_t height) { size_ = {width, height}; }

    bool mapped = false;
    bool focused = false;
    bool full = false; // the desktop shows the window in full screen

  private:
    window::WindowId id_;
    std::shared_ptr<PlatformLog> log_;
    bool minimised_ = false;
    std::pair<std::uint32_t, std::uint32_t> size_;
};

// Carries the number of the set-up that made it, which lets the log tell a reused device from a
// new one.
struct RecordingGpu final : window::WindowGpu {
    int device = 0;
};

class RecordingWindowSurface final : public window::WindowSurface {
  public:
    explicit RecordingWindowSurface(std::shared_ptr<PlatformLog> log) : log_(std::move(log)) {}
    window::SurfaceOffer offer() const override { return {log_->formats, log_->alpha}; }
    // Each call makes a fresh surface that shares the log; the surface choice and alpha mode are
    // ignored.
    base::Result<std::unique_ptr<gpu::Surface>>
    configure(const gpu::SurfaceConfig& c, const window::SurfaceChoice&,
              std::optional<window::translucency::AlphaMode>) override {
        log_->calls.push_back("configure " + std::to_string(c.width) + "x" + std::to_string(c.height));
        return std::unique_ptr<gpu::Surface>(new RecordingSurface(c, log_));
    }

  private:
    std::shared_ptr<PlatformLog> log_;
};

class RecordingSystem final : public window::WindowSystem {
  public:
    std::shared_ptr<PlatformLog> log = std::make_shared<PlatformLog>();
    window::WindowId next_id = 1;
    // Not owned: the caller of create holds the window, so this pointer is valid only until that
    // window is destroyed. Destroying the window does not reset it.
    RecordingWindow* last = nullptr;

    // The attributes are stored and the line is written before the window exists, for example
    // "create hidden inactive". Ids count up from 1 and are not reused.
    base::Result<std::unique_ptr<window::NativeWindow>> create(const window::WindowAttrs& a) override {
        log->last_attrs = a;
        log->calls.push_back(std::string("create ") + (a.visible ? "shown" : "hidden") +
                             (a.active ? " active" : " inactive"));
        auto w = std::make_unique<RecordingWindow>(next_id++, log, a);
        last = w.get();
        return std::unique_ptr<window::NativeWindow>(std::move(w));
    }
    // The cast is unchecked, so the GPU passed in must be one that set_up_gpu of this class made.
    base::Result<std::unique_ptr<window::WindowSurface>> surface_on(window::WindowGpu& g,
                                                                    window::NativeWindow&) override {
        if (log->fail_surface)
            return base::Error::internal("surface refused");
        log->calls.push_back("surface on device " + std::to_string(static_cast<RecordingGpu&>(g).device));
        return std::unique_ptr<window::WindowSurface>(new RecordingWindowSurface(log));
    }
    bool serves(window::WindowGpu&, window::WindowSurface&, bool) override { return log->serves; }
    // Numbers devices from 1. The first window surface comes along with the device and logs only
    // "new device 1"; a "surface on device 1" line therefore means that an existing device was
    // used again.
    base::Result<window::GpuSetUp> set_up_gpu(window::NativeWindow&, bool) override {
        if (log->fail_surface)
            return base::Error::internal("surface refused");
        auto g = std::make_shared<RecordingGpu>();
        g->device = ++log->devices;
        log->calls.push_back("new device " + std::to_string(g->device));
        return window::GpuSetUp{g, std::make_unique<RecordingWindowSurface>(log)};
    }
    void set_dock_icon(bool show) override { log->calls.push_back(show ? "dock show" : "dock hide"); }
};

class RecordingLoop final : public window::EventLoop {
  public:
    RecordingSystem system;
    // Time stands still until the test changes this, so waits and deadlines do not depend on how
    // fast the test runs.
    window::Instant clock = window::Instant(std::chrono::seconds(100));
    bool exit_asked = false;
    // Only notes the wish; there is no loop to stop, and the test goes on sending events as it
    // likes.
    void exit() override { exit_asked = true; }
    bool exiting() const override { return exit_asked; }
    std::vector<window::DisplayDescriptor> displays() override { return {}; }
    window::WindowSystem* window_system() override { return &system; }
    window::Instant now() const override { return clock; }
    window::title_buttons::Layout layout;
    window::title_buttons::Layout title_button_layout() const override { return layout; }
};

// Answers what the test sets and counts what the host asks.
struct ScriptedRuntime final : RuntimePort {
    bool work = false, settle_pending = false, actions = false, requests = false, drag = false, fits = false;
    std::uint64_t frame_count = 0;
    // Unlike the requests that are taken once, this stays set: take_minimise keeps answering true
    // and requests_pending never clears until the test resets it.
    bool minimise_always = false;
    std::deque<RuntimeRequest> request_queue;
    std::optional<FrameRequest> frame_request;
    std::optional<std::string> title;
    bool close_hook = true;
    std::optional<window::Instant> wake, frame_at;
    int frames_run = 0, timer_ticks = 0, schedules = 0, minimise_takes = 0, close_hooks = 0, stops = 0,
        hidden_calls = 0, glyph_resets = 0, wake_requests = 0;
    std::vector<bool> visible_calls;
    std::optional<window::SizePt> viewport;
    cursor::Cursor under_pointer = cursor::Cursor::of(cursor::Cursor::Arrow);
    bool transparent = false;
    std::vector<window::panel::Region> hits; // the last frame's pickable areas
    std::optional<float> title_inset;
    std::optional<float> title_trailing;

    bool work_pending() const override { return work; }
    bool settle_work() const override { return settle_pending; }
    bool actions_queued() const override { return actions; }
    bool urgent_actions_queued() const override { return urgent; }
    bool handler_requests() const override { return requests; }
    bool drag_ends_waiting() const override { return drag; }
    bool fits_content() const override { return fits; }
    std::uint64_t frames() const override { return frame_count; }
    void mark_rebuild(bool) override {}
    // Counts the frame twice: frame_count is what the host reads through frames() and a test may
    // preset it, while frames_run is the test's own tally. The false result is fixed.
    bool frame(double, double) override {
        ++frames_run;
        ++frame_count;
        return false;
    }
    bool tick_timers() override {
        ++timer_ticks;
        return true;
    }
    void schedule_wakes() override { ++schedules; }
    bool take_wake_request() override {
        ++wake_requests;
        return false;
    }
    void drop_animation_wake() override {}
    std::optional<window::Instant> next_wake() const override { return wake; }
    std::optional<window::Instant> frame_time() const override { return frame_at; }
    double clock_seconds() const override { return 0; }
    void set_visible(bool v) override { visible_calls.push_back(v); }
    void window_hidden() override { ++hidden_calls; }
    std::optional<std::string> take_title() override { return std::exchange(title, std::nullopt); }
    // First in, first out, one request a call; an empty queue answers None.
    RuntimeRequest take_request() override {
        if (request_queue.empty())
            return RuntimeRequest::None;
        auto r = request_queue.front();
        request_queue.pop_front();
        return r;
    }
    bool take_minimise() override {
        ++minimise_takes;
        return minimise_always;
    }
    bool requests_pending() const override { return minimise_always || !request_queue.empty(); }
    std::optional<FrameRequest> take_frame_request() override {
        return std::exchange(frame_request, std::nullopt);
    }
    // Counts only the calls it answers with true. With close_hook false the tally stays at 0
    // however often the host asks.
    bool run_close_hook() override {
        close_hooks += close_hook;
        return close_hook;
    }
    void set_viewport(window::SizePt s, float) override { viewport = s; }
    std::vector<window::panel::Region> hit_regions() const override { return hits; }
    void set_title_insets(float leading, float trailing) override {
        title_inset = leading;
        title_trailing = trailing;
    }
    // Passes through set_viewport, so viewport alone can't tell the two apart; resizes can. After
    // the host asked for 600x450, an event of 601x449 leaves resizes at 0, while 602x450 makes it
    // 1.
    void resized(window::SizePt s, float scale) override {
        ++resizes;
        set_viewport(s, scale);
    }
    void secure_input_off() override { ++secure_offs; }
    void set_window_active(bool a) override { input.push_back(a ? "active" : "inactive"); }
    bool pointer_moved(float x, float y) override {
        inside = true;
        return note("move " + num(x) + "," + num(y));
    }
    bool pointer_left() override {
        inside = false;
        return note("left");
    }
    bool pointer_inside() const override { return inside; }
    cursor::Cursor pointer_cursor() const override { return under_pointer; }
    bool primary_down(float x, float y) override { return note("primary down " + num(x) + "," + num(y)); }
    bool primary_up(float x, float y) override { return note("primary up " + num(x) + "," + num(y)); }
    bool secondary_down(float x, float y) override { return note("secondary down " + num(x) + "," + num(y)); }
    bool secondary_up(float x, float y) override { return note("secondary up " + num(x) + "," + num(y)); }
    bool other_button(std::uint8_t b, bool pressed) override {
        return note("button " + std::to_string(b) + (pressed ? " down" : " up"));
    }
    // Records what the host hands over after its conversions: at scale 2, 3 lines arrive as "wheel
    // 0,120 phase 1" and 30 pixels as "wheel 0,15 px phase 1".
    bool wheel(float dx, float dy, bool pixels, std::uint8_t phase) override {
        return note("wheel " + num(dx) + "," + num(dy) + (pixels ? " px" : "") + " phase " +
                    std::to_string(phase));
    }
    bool gesture(bool rotation, float value, float x, float y, std::uint8_t phase) override {
        return note(std::string(rotation ? "rotation " : "pinch ") + num(value) + " at " + num(x) + "," +
                    num(y) + " phase " + std::to_string(phase));
    }
    bool key(const keys::KeyInput& k) override {
        return note(std::string(k.pressed ? "key down " : "key up ") + std::string(k.logical.text()));
    }
    bool text(std::string_view t) override { return note("text " + std::string(t)); }
    // Writes out only Control and Command, the latter as "super"; a change of other modifiers
    // reads as plain "modifiers", just like releasing them all.
    bool modifiers_changed(keys::Modifiers m) override {
        return note(std::string("modifiers") + (m.control() ? " control" : "") +
                    (m.command() ? " super" : ""));
    }
    // Spent on reading, so one request starts one drag and the next press is an ordinary one.
    WindowDrag take_window_drag() override { return std::exchange(window_drag, WindowDrag::None); }
    std::size_t popups_queued() const override { return popups; }
    // With popups_ask_again set, the front pop-up stays queued and the answer is true. Otherwise
    // one is removed, from 2 to 1 say; the check for zero keeps the unsigned count from wrapping
    // round.
    bool finish_popup(std::optional<std::string>) override {
        ++popup_finishes;
        if (!popups_ask_again && popups > 0)
            --popups;
        return popups_ask_again;
    }
    void drop_popups() override { popups = 0; }
    bool dialog_pending() const override { return dialog; }
    // Ends the wait as well as keeping the reason, so dialog_pending() is false afterwards.
    void fail_dialog(std::string_view why) override {
        dialog = false;
        failed_dialogs.emplace_back(why);
    }
    tooling::WindowState window_state() const override {
        tooling::WindowState s;
        s.title = "scripted";
        return s;
    }
    void begin_input(std::uint64_t ms) override { input_times.push_back(ms); }

    // The constant true becomes the answer of the input methods that return through here.
    bool note(std::string line) {
        input.push_back(std::move(line));
        return true;
    }
    // Six significant digits without trailing zeros: 50 gives "50" and 0.25 gives "0.25". Expected
    // lines in tests depend on this form.
    static std::string num(float v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", double(v));
        return buf;
    }
    int resizes = 0, secure_offs = 0, popup_finishes = 0;
    std::size_t popups = 0;
    bool popups_ask_again = false;
    bool dialog = false;
    std::vector<std::string> failed_dialogs;
    bool inside = false;
    WindowDrag window_drag = WindowDrag::None;
    std::vector<std::string> input;
    std::vector<std::uint64_t> input_times;
    void set_transparent(bool t) override { transparent = t; }
    bool set_screen_origin(window::Point) override { return false; }
    void invalidate_glyphs() override { ++glyph_resets; }
    // Reports a change once, then false until the test sets the flag again.
    bool follow_fonts() override { return std::exchange(fonts_changed, false); }
    bool urgent = false, fonts_changed = false;
    void stop_interactions() override { ++stops; }
};

} // namespace quarn::host::fakes
