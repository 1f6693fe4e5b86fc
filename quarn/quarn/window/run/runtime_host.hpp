#pragma once
// What the window host asks of its runtime, answered by a `Runtime<S>`: the adapter between
// the host, which knows no state type, and the runtime of one window.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "quarn/quarn/app/host_runtime.hpp"
#include "quarn/quarn/clipboard/service.hpp"
#include "quarn/quarn/el/live.hpp"
#include "quarn/quarn/runtime/frame/step/runtime.hpp"
#include "quarn/quarn/runtime/frame/step/viewport.hpp"
#include "quarn/quarn/runtime/frame/step/wake.hpp"
#include "quarn/quarn/runtime/input/action.hpp"
#include "quarn/quarn/runtime/input/input_time.hpp"
#include "quarn/quarn/runtime/input/keys/map_key.hpp"
#include "quarn/quarn/runtime/keys/keys.hpp"
#include "quarn/quarn/runtime/keys/text_press.hpp"
#include "quarn/quarn/runtime/layout_read/layout_read.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/window_state/window_state.hpp"
#include "quarn/quarn/window/run/input.hpp"
#include "quarn/quarn/window/system_clipboard.hpp"

namespace quarn::window::run {

// The application's hooks that run with its state.
template <class S>
struct Hooks {
    std::function<void(S&)> on_close;
    std::function<void(S&, bool active)> on_focus;
    // Asked on a primary press (points) that no window-drag element took: 0 drags the
    // window, 1 is the title bar's double click, 2 nothing.
    std::function<std::uint8_t(const S&, float x, float y, std::uint32_t clicks)> window_drag;
    // Offered each key press before the runtime queues it; true when the program used the key,
    // which then goes no further.
    std::function<bool(S&, const edit::keys::KeyEvent&, el_tx::Tx&)> on_key;
};

// The queued actions a hidden window's handlers take at once rather than when it shows: window
// focus, key input, file drags, key presses and releases, and file-dialog results.
inline bool urgent_kind(std::size_t kind) {
    namespace a = runtime::action;
    static_assert(std::is_same_v<std::variant_alternative_t<25, a::Action>, a::KeyRelease>);
    static_assert(std::is_same_v<std::variant_alternative_t<31, a::Action>, a::FileDialogResult>);
    return kind == a::kind::WINDOW_FOCUS || kind == a::kind::KEY_INPUT || kind == a::kind::FILE_DRAG ||
           kind == a::kind::KEY_PRESS || kind == 25 || kind == 31;
}

template <class S>
class RuntimeHost final : public app::HostRuntime {
  public:
    RuntimeHost(runtime::Runtime<S>& rt, Hooks<S> hooks)
        : rt_(rt), core_(rt.core()), hooks_(std::move(hooks)) {}

    runtime::RuntimeCore& core() { return core_; }

    bool work_pending() const override { return runtime::needs_frame(core_); }
    bool settle_work() const override { return runtime::needs_frame(core_) || !core_.actions.empty(); }
    bool actions_queued() const override { return !core_.actions.empty(); }
    bool urgent_actions_queued() const override {
        for (const auto& entry : core_.actions.entries())
            if (urgent_kind(runtime::action::kind_of(entry.action)))
                return true;
        return false;
    }
    bool handler_requests() const override { return runtime::has_phase_requests(core_.tx); }
    bool drag_ends_waiting() const override { return core_.pending_drag_end.has_value(); }
    bool fits_content() const override { return core_.options.follow_content; }
    std::uint64_t frames() const override { return frames_; }
    void mark_rebuild(bool) override { core_.state_changed = true; }

    bool frame(double dt, double rest) override {
        ++frames_;
        return rt_.frame_split(rest, dt);
    }
    bool tick_timers() override { return runtime::tick_timers(core_); }
    void schedule_wakes() override { runtime::schedule_wakes(core_); }
    bool take_wake_request() override { return false; }
    void drop_animation_wake() override { core_.scene_wake.reset(); }

    std::optional<Instant> next_wake() const override {
        if (!core_.clock_origin)
            return std::nullopt;
        std::optional<double> at;
        if (!core_.timers.empty())
            at = core_.timers.front();
        if (core_.scene_wake && (!at || core_.scene_wake->deadline < *at))
            at = core_.scene_wake->deadline;
        if (!at)
            return std::nullopt;
        return *core_.clock_origin +
               std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(*at));
    }
    std::optional<Instant> frame_time() const override {
        if (!core_.clock_origin)
            return std::nullopt;
        return *core_.clock_origin +
               std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(core_.time));
    }
    double clock_seconds() const override { return core_.time; }

    // Where the clipboard service's answers to this window's pastes arrive, and what it calls
    // to wake the window for them.
    void connect_clipboard(std::function<void()> wake) { inbox_->connect(std::move(wake)); }

    // The runtime's copies go to the desktop's clipboard; a paste asked for a field reads it.
    // With the platform's service the answer comes back later, through the inbox.
    void pump_clipboard() override {
        auto& records = core_.records;
        if (auto* service = clipboard::service::installed()) {
            if (std::exchange(records.clipboard_clear, false))
                service->clear();
            if (records.clipboard) {
                service->write(clipboard_write(std::move(*records.clipboard)));
                records.clipboard.reset();
            }
            if (records.paste_target) {
                clipboard::service::ReadTarget target;
                target.field = std::move(records.paste_target->field);
                target.copy_class = copy_class(target.field);
                records.paste_target.reset();
                service->read(std::move(target), inbox_);
            }
            return;
        }
        SystemClipboard& clipboard = system_clipboard();
        if (records.clipboard) {
            if (clipboard.write_text)
                clipboard.write_text(records.clipboard->text.view());
            records.clipboard.reset();
        }
        if (records.paste_target) {
            // For the field focused when Command-V was pressed, or for the window (none).
            std::optional<std::string> field = std::move(records.paste_target->field);
            records.paste_target.reset();
            if (clipboard.read_text)
                core_.actions.push(
                    runtime::action::Paste{clipboard.read_text(), std::nullopt, std::move(field)});
        }
    }
    // Answers to pastes become paste actions for the place each was asked for.
    bool take_wake_message() override {
        std::vector<clipboard::service::Answer> answers = inbox_->take();
        for (auto& a : answers) {
            std::optional<std::optional<std::string>> place(std::move(a.target.field));
            core_.actions.push(runtime::action::Paste{std::move(a.content.text), std::move(a.content.html),
                                                      std::move(place)});
        }
        return !answers.empty();
    }

    void set_visible(bool visible) override {
        if (core_.live.wake)
            live::Wake::visible(*core_.live.wake, visible);
    }
    void window_hidden() override {
        modifiers_changed({});
        pointer_left();
    }
    void set_window_active(bool active) override {
        std::function<void(bool)> hook;
        if (hooks_.on_focus)
            hook = [this](bool on) { rt_.set_state([&](S& s) { hooks_.on_focus(s, on); }); };
        runtime::window_state::set_window_active(core_, activation_, active, hook);
    }

    std::optional<std::string> take_title() override {
        auto& t = core_.records.title;
        if (!std::exchange(t.changed, false) || !t.pending)
            return std::nullopt;
        return t.pending;
    }
    app::RuntimeRequest take_request() override {
        const std::uint8_t r = std::exchange(core_.records.window_request, el_tx::WINDOW_NONE);
        return r == el_tx::WINDOW_CLOSE ? app::RuntimeRequest::Close
               : r == 1                 ? app::RuntimeRequest::Quit
                                        : app::RuntimeRequest::None;
    }
    bool take_minimise() override { return false; }
    bool requests_pending() const override { return core_.records.window_request != el_tx::WINDOW_NONE; }
    std::optional<app::FrameRequest> take_frame_request() override {
        auto& r = core_.records.frame_request;
        if (r.kind == 2)
            return std::nullopt;
        app::FrameRequest out;
        if (r.kind != 0 && r.width > 0 && r.height > 0)
            out.size = SizePt{r.width, r.height};
        out.centre = r.center != 0;
        if (r.animate)
            out.spring = FrameSpring{FrameSpring::Kind::Spring, r.duration, r.bounce};
        r = {};
        return out;
    }
    bool run_close_hook() override {
        if (!hooks_.on_close)
            return false;
        rt_.set_state([&](S& s) { hooks_.on_close(s); });
        return true;
    }

    void set_viewport(SizePt size, float scale) override {
        runtime::set_viewport(core_, size.first, size.second, scale);
    }
    void set_transparent(bool) override {}
    // Elements that hear of their rect on the screen are told at once when the window moves.
    bool set_screen_origin(Point origin) override {
        return runtime::layout_read::set_screen_origin(core_, origin.x, origin.y);
    }
    void invalidate_glyphs() override {}
    bool follow_fonts() override {
        if (!core_.text || !core_.text->follow_chosen())
            return false;
        // Cached subtrees and measured sizes hold the old fonts' metrics.
        core_.memo.clear();
        for (runtime::Node& n : core_.nodes) {
            if (!n.text)
                continue;
            n.text_cache.reset();
            const layout::NodeId id = runtime::types::layout_node_id(n.layout_node);
            if (core_.layout.contains(id))
                core_.layout.mark_dirty(id);
        }
        core_.state_changed = true;
        return true;
    }

    void begin_input(std::uint64_t event_ms) override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
        const input_time::Instant at = for_window_event(
            event_ms, std::uint64_t(ns / 1'000'000), {ns / 1'000'000'000, std::uint32_t(ns % 1'000'000'000)});
        scope_.reset();
        scope_.reset(new input_time::Scope(input_time::scope(at)));
    }
    void end_input() override { scope_.reset(); }
    bool pointer_moved(float x, float y) override { return run::pointer_moved(core_, x, y); }
    bool pointer_left() override { return run::pointer_left(core_); }
    bool pointer_inside() const override { return core_.pointer.inside; }
    bool primary_down(float x, float y) override {
        const bool changed = runtime::pointer::on_primary_down(core_, x, y);
        window_drag_ = std::exchange(core_.press.window_drag_request, 2);
        if (window_drag_ == 2 && hooks_.window_drag) {
            const auto now = std::chrono::steady_clock::now();
            clicks_ = last_press_ && now - *last_press_ < std::chrono::milliseconds(500) ? clicks_ + 1 : 1;
            last_press_ = now;
            window_drag_ = hooks_.window_drag(rt_.state(), x, y, clicks_);
        }
        return changed;
    }
    bool primary_up(float x, float y) override { return runtime::pointer::on_primary_up(core_, x, y); }
    bool secondary_down(float x, float y) override {
        return runtime::pointer::on_secondary_down(core_, x, y);
    }
    bool secondary_up(float x, float y) override { return runtime::pointer::on_secondary_up(core_, x, y); }
    bool other_button(std::uint8_t button, bool pressed) override {
        return run::button(core_, button, pressed);
    }
    std::pair<std::uint8_t, std::uint32_t> cursor() const override {
        return {runtime::pointer::cursor_at_pointer(core_), 0};
    }
    std::uint8_t take_window_drag() override { return std::exchange(window_drag_, 2); }
    bool wheel(float dx, float dy, bool, std::uint8_t phase) override {
        return run::wheel(core_, dx, dy, phase);
    }
    bool key(const keys::KeyInput& k) override {
        if (hooks_.on_key && k.pressed) {
            if (auto event = keys::map_key(k.logical, k.modifiers)) {
                if (rt_.run_handler([&](S& s, el_tx::Tx& tx) { return hooks_.on_key(s, *event, tx); }))
                    return true;
            }
        }
        return run::key(core_, k);
    }
    bool text(std::string_view s) override { return run::text(core_, s); }
    bool composition(std::string_view s,
                     std::optional<std::pair<std::uint32_t, std::uint32_t>> caret) override {
        return run::composition(core_, s, caret);
    }
    bool modifiers_changed(keys::WindowModifiers m) override { return run::modifiers(core_, m); }
    void modifiers_at_press(keys::WindowModifiers m) override { run::modifiers_at_press(core_, m); }
    std::optional<Rect> text_input_rect() const override {
        const auto r = runtime::keys::focused_caret_rect(core_);
        if (!r)
            return std::nullopt;
        return Rect{(*r)[0], (*r)[1], (*r)[2], (*r)[3]};
    }
    float pixel_scale() const override { return core_.pixel_scale; }

    std::size_t popups_queued() const override { return core_.popups.size(); }
    bool finish_popup(std::optional<std::string>) override {
        if (!core_.popups.empty())
            core_.popups.pop_front();
        core_.state_changed = true;
        return false;
    }
    void drop_popups() override { core_.popups.clear(); }
    bool dialog_pending() const override { return core_.records.file_dialogs.pending.has_value(); }
    // No native file chooser is wired on this platform yet: a dialog asked for ends at once as a
    // failure its handler can show, rather than waiting for an answer that never comes.
    bool present_dialogs(bool) override { return fail_pending_dialog(NO_FILE_DIALOG); }
    void fail_dialog(std::string_view message) override { fail_pending_dialog(message); }
    void start_event_log() override { core_.log_events = true; }
    std::uint8_t background_is_dark() const override {
        return runtime::root_background_is_dark(core_, false);
    }
    tooling::WindowState window_state() const override {
        tooling::WindowState s;
        s.title = core_.records.title.pending;
        s.animating = core_.another_frame;
        s.dark = core_.options.dark;
        s.reduced_motion = core_.options.reduced_motion;
        s.time_scale = core_.time_scale;
        return s;
    }

  private:
    // How much a paste into `field` may take: a rich editor everything, a plain field text and
    // HTML, a protected field (or the window) the plain text only.
    std::uint8_t copy_class(const std::optional<std::string>& field) const {
        const std::optional<std::size_t> focused = runtime::keys::focused_input(core_);
        if (!field || !focused || core_.focus.key != field)
            return 0;
        const el::BoundInput* input = core_.nodes[*focused].input.get();
        if (!input || input->edit.secure)
            return 0;
        return input->edit.rich ? 2 : 1;
    }
    static clipboard::service::Write clipboard_write(el_tx::ClipboardWrite w) {
        clipboard::service::Write out;
        out.content = clipboard::content::ClipboardContent::from(std::move(w.text));
        if (w.html)
            out.content = std::move(out.content).with_html(base::SecretString(*w.html));
        // A copy out of a protected field, or one that expires, is a secret.
        out.concealed = w.flag == 2 || w.delay.has_value();
        if (w.delay)
            out.expiry = std::chrono::seconds(w.delay->secs) + std::chrono::nanoseconds(w.delay->nanos);
        return out;
    }

    static constexpr std::string_view NO_FILE_DIALOG = "No file dialog is available on this computer";

    // Ends the dialog that waits to be shown with a failure; true when there was one.
    bool fail_pending_dialog(std::string_view message) {
        auto& dialogs = core_.records.file_dialogs;
        if (!dialogs.pending || dialogs.pending->presented)
            return false;
        const std::uint64_t id = dialogs.pending->id;
        dialogs.pending.reset();
        auto result = std::make_shared<runtime::DialogResult>();
        result->tag = 1;
        result->error = std::string(message);
        core_.actions.push(runtime::action::FileDialogResult{std::move(result), id});
        return true;
    }

    runtime::Runtime<S>& rt_;
    runtime::RuntimeCore& core_;
    runtime::window_state::Activation activation_;
    Hooks<S> hooks_;
    std::unique_ptr<input_time::Scope> scope_; // the event's input time while it is handled
    std::uint64_t frames_ = 0;
    std::optional<std::chrono::steady_clock::time_point> last_press_;
    std::uint32_t clicks_ = 0;
    std::uint8_t window_drag_ = 2;
    std::shared_ptr<clipboard::service::Inbox> inbox_ = std::make_shared<clipboard::service::Inbox>();
};

} // namespace quarn::window::run
