#pragma once
// What the window host asks of its runtime, answered by a `Runtime<S>`: the adapter between
// the host, which knows no state type, and the runtime of one window.

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/hash.hpp"
#include "base/json/write.hpp"
#include "quarn/quarn/clipboard/memory.hpp"
#include "quarn/quarn/clipboard/service.hpp"
#include "quarn/quarn/el/live.hpp"
#include "quarn/quarn/file_dialog/chooser.hpp"
#include "quarn/quarn/file_dialog/portal.hpp"
#include "quarn/quarn/fn_key/fn_key.hpp"
#include "quarn/quarn/host/drag_out.hpp"
#include "quarn/quarn/host/input.hpp"
#include "quarn/quarn/host/port.hpp"
#include "quarn/quarn/keys/map_key.hpp"
#include "quarn/quarn/native_menu/match.hpp"
#include "quarn/quarn/native_menu/registry.hpp"
#include "quarn/quarn/native_menu/standard.hpp"
#include "quarn/quarn/popup_menu/presenter.hpp"
#include "quarn/quarn/popup_menu/tip.hpp"
#include "quarn/quarn/portal/bus.hpp"
#include "quarn/quarn/preferences/preferences.hpp"
#include "quarn/quarn/runtime/build/tooltip.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/drop.hpp"
#include "quarn/quarn/runtime/frame/file_dialogs.hpp"
#include "quarn/quarn/runtime/frame/popups.hpp"
#include "quarn/quarn/runtime/frame/runtime.hpp"
#include "quarn/quarn/runtime/frame/viewport.hpp"
#include "quarn/quarn/runtime/frame/wake.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/hit/layout_read.hpp"
#include "quarn/quarn/runtime/input/action.hpp"
#include "quarn/quarn/runtime/input/input_time.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"
#include "quarn/quarn/runtime/keyboard/text_press.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/pointer/window_state.hpp"
#include "quarn/quarn/runtime/scroll/gestures.hpp"
#include "quarn/quarn/secure_input/secure_input.hpp"
#include "quarn/quarn/shortcuts/service.hpp"

namespace quarn::host {

// The application's hooks that run with its state.
template <class S>
struct Hooks {
    std::function<void(S&)> on_close;
    std::function<void(S&, bool active)> on_focus;
    // Asked on a primary press (points) that no window-drag element took: whether the press
    // moves the window, is the title bar's double click, or neither.
    std::function<WindowDrag(const S&, float x, float y, std::uint32_t clicks)> window_drag;
    // Offered each key press before the runtime queues it; true when the program used the key,
    // which then goes no further.
    std::function<bool(S&, const edit::keys::KeyEvent&, el_tx::Tx&)> on_key;
};

// The queued actions a hidden window's handlers take at once rather than when it shows: window
// focus, key input, file drags, key presses and releases, and file-dialog results.
inline bool urgent(const runtime::action::Action& action) {
    namespace a = runtime::action;
    return a::is<a::WindowFocus, a::KeyInput, a::FileDrag, a::KeyPress, a::KeyRelease, a::FileDialogResult>(
        action);
}

template <class S>
class RuntimeAdapter final : public RuntimePort {
  public:
    RuntimeAdapter(runtime::Runtime<S>& rt, Hooks<S> hooks)
        : rt_(rt), core_(rt.core()), hooks_(std::move(hooks)) {
        key_window_.can_close = true;
        key_window_.can_minimise = true;
        key_window_.send = [this](const window::keys::KeyInput& k) { window_key(k); };
    }
    ~RuntimeAdapter() override {
        if (native_menu::on_main_thread() && native_menu::bar().key_window == &key_window_)
            native_menu::bar().key_window = nullptr;
    }
    RuntimeAdapter(const RuntimeAdapter&) = delete;
    RuntimeAdapter& operator=(const RuntimeAdapter&) = delete;

    // The program's menus in the menu bar for as long as this window lives; the standard
    // menus come with the first window. Picks wake the window through `wake`.
    void attach_menus(const std::shared_ptr<native_menu::Registry>& registry, std::function<void()> wake,
                      bool force_standard) {
        if (!native_menu::on_main_thread())
            return;
        native_menu::ensure();
        native_menu::install(force_standard);
        presenter_.emplace(wake);
        registry->set_waker(std::move(wake));
        registry_ = registry;
        menus_.emplace(native_menu::Menus::install(registry, false));
    }

    // A tooling run's hold on the program's menus: validated and picked from scripts, shown
    // nowhere.
    void attach_menus_headless(const std::shared_ptr<native_menu::Registry>& registry) {
        registry_ = registry;
        menus_.emplace(native_menu::Menus::install(registry, true));
    }

    // The program's global shortcuts, held for as long as this window lives. A press wakes the
    // window through `wake`; its handler runs with the state on the window's services pump.
    void attach_shortcuts(const std::shared_ptr<shortcuts::service::Service>& service,
                          std::function<void()> wake, bool headless) {
        shortcut_service_ = service;
        shortcut_guard_.emplace(shortcuts::service::register_app_shortcuts(
            service, wake, headless, false,
            [presses = shortcut_presses_, wake](std::uint32_t id, std::optional<std::string> text) {
                presses->push(id, std::move(text));
                if (wake)
                    wake();
            }));
    }

    runtime::RuntimeCore& core() { return core_; }

    bool work_pending() const override { return runtime::needs_frame(core_); }
    bool settle_work() const override { return runtime::needs_frame(core_) || !core_.actions.empty(); }
    bool actions_queued() const override { return !core_.actions.empty(); }
    bool urgent_actions_queued() const override {
        for (const auto& entry : core_.actions.entries())
            if (urgent(entry.action))
                return true;
        return false;
    }
    bool handler_requests() const override { return runtime::has_phase_requests(core_.tx); }
    bool drag_ends_waiting() const override {
        return core_.pending_drag_end.has_value() || !core_.shared_events->empty();
    }
    bool fits_content() const override { return core_.options.follow_content; }
    std::uint64_t frames() const override { return frames_; }
    void mark_rebuild(bool) override { core_.state_changed = true; }

    bool frame(double dt, double rest) override {
        ++frames_;
        const bool again = rt_.frame_split(rest, dt);
        follow_secure_input();
        return again;
    }
    bool tick_timers() override { return runtime::tick_timers(core_); }
    void schedule_wakes() override { runtime::schedule_wakes(core_); }
    bool take_wake_request() override { return false; }
    void drop_animation_wake() override { core_.scene_wake.reset(); }

    std::optional<window::Instant> next_wake() const override {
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
               std::chrono::duration_cast<window::Instant::duration>(std::chrono::duration<double>(*at));
    }
    std::optional<window::Instant> frame_time() const override {
        if (!core_.clock_origin)
            return std::nullopt;
        return *core_.clock_origin + std::chrono::duration_cast<window::Instant::duration>(
                                         std::chrono::duration<double>(core_.time));
    }
    double clock_seconds() const override { return core_.time; }

    // Where the clipboard service's answers to this window's pastes arrive, and what it calls
    // to wake the window for them.
    // The file chooser's answers wake it the same way.
    void connect_clipboard(std::function<void()> wake) {
        services_wake_ = wake;
        inbox_->connect(std::move(wake));
    }

    // The runtime's copies go to the desktop's clipboard; a paste asked for a field reads it.
    // With the platform's service the answer comes back later, through the inbox; a run without
    // one (headless, tooling) has a clipboard in memory, whose answer is taken at once.
    void pump_clipboard() override {
        auto& records = core_.records;
        clipboard::service::Service* service = clipboard::service::installed();
        if (!service)
            service = &clipboard::memory_clipboard();
        if (std::exchange(records.clipboard_clear, false))
            service->clear();
        if (records.clipboard) {
            service->write(clipboard_write(std::move(*records.clipboard)));
            records.clipboard.reset();
        }
        offer_primary(*service);
        bool asked = false;
        if (records.paste_target) {
            clipboard::service::ReadTarget target;
            target.field = std::move(records.paste_target->field);
            target.copy_class = copy_class(target.field);
            records.paste_target.reset();
            service->read(std::move(target), inbox_);
            asked = true;
        }
        // Handlers' own reads, in the order they asked.
        for (const std::uint64_t id : std::exchange(records.clipboard_reads.pending, {})) {
            service->read(clipboard::service::ReadTarget::for_request(id), inbox_);
            asked = true;
        }
        // A clipboard in memory has answered already.
        if (asked)
            take_wake_message();
    }
    // The native window exists: drags of files over it reach this runtime.
    void window_created(std::uint64_t native_number) {
        native_number_ = native_number;
        if (auto* service = clipboard::service::installed())
            service->accept_drops(native_number, inbox_);
    }
    // Answers to pastes become paste actions for the place each was asked for; drops become
    // file drags at their point.
    bool take_wake_message() override {
        std::vector<clipboard::service::Answer> answers = inbox_->take();
        for (auto& a : answers) {
            if (a.target.request) {
                auto answer = a.failure
                                  ? std::make_shared<const el_tx::ClipboardAnswer>(std::move(*a.failure))
                                  : std::make_shared<const el_tx::ClipboardAnswer>(std::move(a.content));
                core_.actions.push(runtime::action::RequestResult{std::move(answer), *a.target.request});
                continue;
            }
            std::optional<std::optional<std::string>> place(std::move(a.target.field));
            core_.actions.push(runtime::action::Paste{std::move(a.content.text), std::move(a.content.html),
                                                      std::move(place)});
        }
        std::vector<clipboard::service::DropEvent> drops = inbox_->take_drops();
        const float scale = core_.pixel_scale > 0 ? core_.pixel_scale : 1.0f;
        for (auto& d : drops) {
            namespace drop = runtime::drop_dispatch;
            using K = clipboard::service::DropEvent::Kind;
            const drop::Point at = std::array<float, 2>{d.x / scale, d.y / scale};
            switch (d.kind) {
            case K::Enter:
                drop::file_drag_enter(core_, std::move(d.paths), at);
                break;
            case K::Move:
                drop::drop_hover(core_, at);
                break;
            case K::Drop:
                drop::file_drop(core_, std::move(d.paths), at);
                break;
            case K::Exit:
                drop::file_drag_leave(core_);
                break;
            }
        }
        // Drags out of the window that ended: each becomes its element's drag end next frame.
        std::vector<std::pair<std::string, std::uint8_t>> ends = inbox_->take_drag_ends();
        for (auto& [key, outcome] : ends)
            core_.shared_events->push_back(runtime::action::DragEndRecord{std::move(key), outcome});
        return !answers.empty() || !drops.empty() || !ends.empty();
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
        runtime::pointer::set_window_active(core_, activation_, active, hook);
        if (active)
            focus_menus();
        follow_secure_input();
    }
    void secure_input_off() override { secure_input_.set(false); }
    bool secure_input_on() const { return secure_input_.on(); }

    // The window tracks the Fn key (`WindowSpec::fn_key`): its states wait here until the
    // window's next step.
    void track_fn_key() { fn_key_.emplace(); }
    fn_key::FnKey* fn_key() { return fn_key_ ? &*fn_key_ : nullptr; }

    std::optional<std::string> take_title() override {
        auto& t = core_.records.title;
        if (!std::exchange(t.changed, false) || !t.pending)
            return std::nullopt;
        return t.pending;
    }
    host::RuntimeRequest take_request() override {
        const std::uint8_t r = std::exchange(core_.records.window_request, el_tx::WINDOW_NONE);
        if (std::exchange(quit_, false))
            return host::RuntimeRequest::Quit;
        return r == el_tx::WINDOW_CLOSE ? host::RuntimeRequest::Close
               : r == 1                 ? host::RuntimeRequest::Quit
                                        : host::RuntimeRequest::None;
    }
    bool take_minimise() override {
        const bool asked = std::exchange(core_.records.minimise, false);
        return std::exchange(minimise_, false) || asked;
    }
    bool requests_pending() const override {
        return core_.records.window_request != el_tx::WINDOW_NONE || quit_ || minimise_ ||
               core_.records.minimise;
    }
    // A handler's request first; a window fitted to its content takes the fit's next.
    std::optional<host::FrameRequest> take_frame_request() override {
        auto& r = core_.records.frame_request;
        if (r.kind == el_tx::FrameKind::None)
            return take_content_fit();
        host::FrameRequest out;
        if (r.kind != el_tx::FrameKind::KeepSize && r.width > 0 && r.height > 0)
            out.size = window::SizePt{r.width, r.height};
        out.centre = r.center != 0;
        if (r.animate)
            out.spring = window::FrameSpring{window::FrameSpring::Kind::Spring, r.duration, r.bounce};
        r = {};
        return out;
    }
    bool run_close_hook() override {
        if (!hooks_.on_close)
            return false;
        rt_.set_state([&](S& s) { hooks_.on_close(s); });
        return true;
    }

    void set_viewport(window::SizePt size, float scale) override {
        const bool laying_out = core_.state_changed;
        if (runtime::set_viewport(core_, size.first, size.second, scale) && !laying_out)
            core_.resize_pending = true;
    }
    void resized(window::SizePt size, float scale) override {
        runtime::on_window_resized(core_, size.first, size.second, scale);
    }
    void set_transparent(bool) override {}
    // Elements that hear of their rect on the screen are told at once when the window moves.
    bool set_screen_origin(window::Point origin) override {
        origin_ = origin;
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
    bool pointer_moved(float x, float y) override {
        const bool changed = host::pointer_moved(core_, x, y);
        begin_drag_out();
        return changed;
    }
    bool pointer_left() override { return host::pointer_left(core_); }
    bool pointer_inside() const override { return core_.pointer.inside; }
    void set_double_click_interval(double seconds) override { core_.press.double_click_interval = seconds; }
    bool primary_down(float x, float y) override {
        const bool changed = runtime::pointer::on_primary_down(core_, x, y);
        window_drag_ = std::exchange(core_.press.window_drag_request, WindowDrag::None);
        if (window_drag_ == WindowDrag::None && hooks_.window_drag) {
            const auto now = std::chrono::steady_clock::now();
            const std::chrono::duration<double> interval(core_.press.double_click_interval);
            clicks_ = last_press_ && now - *last_press_ < interval ? clicks_ + 1 : 1;
            last_press_ = now;
            window_drag_ = hooks_.window_drag(rt_.state(), x, y, clicks_);
        }
        return changed;
    }
    bool primary_up(float x, float y) override {
        const bool changed = runtime::pointer::on_primary_up(core_, x, y);
        begin_drag_out();
        return changed;
    }
    bool secondary_down(float x, float y) override {
        return runtime::pointer::on_secondary_down(core_, x, y);
    }
    bool secondary_up(float x, float y) override { return runtime::pointer::on_secondary_up(core_, x, y); }
    bool other_button(std::uint8_t button, bool pressed) override {
        if (button == 2 && pressed)
            paste_primary();
        return host::button(core_, button, pressed);
    }
    std::pair<std::uint8_t, std::uint32_t> cursor() const override {
        return {runtime::pointer::cursor_at_pointer(core_).tag, 0};
    }
    std::vector<window::help::Region> help_regions() const override {
        std::vector<window::help::Region> out;
        if (!core_.options.help_mode)
            return out;
        for (runtime::build::HelpLabel& label : runtime::build::help_labels(core_))
            for (const auto& piece : label.pieces)
                out.push_back({piece, label.text});
        return out;
    }
    std::vector<window::panel::Region> hit_regions() const override {
        std::vector<window::panel::Region> out;
        out.reserve(core_.paint.hit_list.size());
        for (const runtime::HitEntry& h : core_.paint.hit_list)
            if (h.rect[2] > h.rect[0] && h.rect[3] > h.rect[1])
                out.push_back({h.rect[0], h.rect[1], h.rect[2], h.rect[3]});
        return out;
    }
    std::optional<window::help::Picture> tip_picture(std::string_view text) override {
        popup_menu::TipPicture p =
            popup_menu::paint_tip(*core_.text, text, core_.options.dark, core_.pixel_scale);
        return window::help::Picture{p.width, p.height, std::move(p.rgba)};
    }
    cursor::Cursor pointer_cursor() const override { return runtime::pointer::cursor_at_pointer(core_); }
    WindowDrag take_window_drag() override { return std::exchange(window_drag_, WindowDrag::None); }
    bool wheel(float dx, float dy, bool, std::uint8_t phase) override {
        return host::wheel(core_, dx, dy, phase);
    }
    bool gesture(bool rotation, float value, float x, float y, std::uint8_t phase) override {
        const el::TrackpadGesture g{value, el::PointF{x, y}, phase};
        return rotation ? runtime::scroll::on_rotation_gesture(core_, g)
                        : runtime::scroll::on_pinch_gesture(core_, g);
    }
    // A press meets the menu bar's key equivalents before the window maps it.
    bool key(const window::keys::KeyInput& k) override {
        focus_menus();
        if (k.pressed && !routing_) {
            if (native_menu::Entry* hit = native_menu::match_press(k))
                return menu_key(*hit, k);
            // F10 alone opens the menu bar, unless an item claimed it above.
            const auto& m = k.modifiers;
            if (k.code == window::keys::Code::F10 && m.empty()) {
                if (!k.repeat)
                    open_menu_bar();
                return true;
            }
        }
        return window_key(k);
    }
    // Picks the menus queued, run with the state; and the registry applied when it changed.
    bool poll_services() override {
        const bool closed = (presenter_ && presenter_->poll(popups_)) | take_chooser_answer() | take_fn_key();
        const bool pressed = run_shortcuts();
        if (menus_)
            menus_->sync();
        std::shared_ptr<native_menu::Registry> registry = registry_.lock();
        if (!registry)
            return closed || pressed;
        bool ran = pressed;
        for (const native_menu::PostedPick& pick : registry->take_picks()) {
            ran = true;
            rt_.run_handler([&](S& s, el_tx::Tx& tx) {
                return native_menu::run_pick(registry_, pick, native_menu::StateRef::of(s), tx);
            });
        }
        if (ran && menus_)
            menus_->sync();
        return ran || closed;
    }
    bool text(std::string_view s) override { return host::text(core_, s); }
    bool composition(std::string_view s,
                     std::optional<std::pair<std::uint32_t, std::uint32_t>> caret) override {
        return host::composition(core_, s, caret);
    }
    bool modifiers_changed(window::keys::Modifiers m) override { return host::modifiers(core_, m); }
    void modifiers_at_press(window::keys::Modifiers m) override { host::modifiers_at_press(core_, m); }
    // The caret as the last frame drew it.
    std::optional<window::Rect> text_input_rect() const override {
        const auto& r = core_.focus.caret_rect;
        if (!r)
            return std::nullopt;
        return window::Rect{(*r)[0], (*r)[1], (*r)[2], (*r)[3]};
    }
    float pixel_scale() const override { return core_.pixel_scale; }

    std::size_t popups_queued() const override { return core_.popups.size(); }
    bool finish_popup(std::optional<std::string> id) override {
        // A script answers the front menu whether or not the presenter shows it.
        popups_.showing_ = !core_.popups.empty();
        if (presenter_)
            presenter_->stop();
        return !popups_.finish(std::move(id));
    }
    void drop_popups() override { popups_.drop_all(); }
    bool present_popups(bool shown, bool) override {
        if (!presenter_)
            return false;
        popup_menu::Host host;
        host.origin_x = origin_.x;
        host.origin_y = origin_.y;
        host.scale = core_.pixel_scale;
        host.dark = core_.options.dark;
        host.text = core_.text.get();
        host.redraw = popup_redraw_;
        return presenter_->present(popups_, shown ? &host : nullptr, true);
    }
    void set_popup_redraw(std::function<void()> redraw) override { popup_redraw_ = std::move(redraw); }
    void stop_interactions() override {
        if (presenter_)
            presenter_->stop_all(popups_);
        portal_dialog_.reset(); // closes the portal's dialog
        asked_dialog_.reset();
        chooser_.reset();
        runtime::drain_file_dialogs(core_);
    }
    bool answer_dialog(std::optional<std::vector<std::string>> paths) override {
        return !runtime::answer_file_dialog(core_, std::move(paths));
    }
    void drain_dialogs() override { runtime::drain_file_dialogs(core_); }
    bool dialog_pending() const override { return core_.records.file_dialogs.pending.has_value(); }
    // The desktop portal's dialog when the session has a bus, else the desktop's chooser as a
    // child: either shows the dialog asked for while the window goes on drawing, and its answer
    // comes back through the services wake. With neither the dialog ends cancelled.
    bool present_dialogs(bool) override {
        if (chooser_ || portal_dialog_)
            return false;
        const std::optional<runtime::PendingDialog> taken = runtime::take_pending_file_dialog(core_);
        if (!taken)
            return false;
        file_dialog::Pending dialog;
        if (const auto* asked = static_cast<const file_dialog::Pending*>(taken->description.get()))
            dialog = *asked;
        dialog.kind = taken->kind;
        if (portal::Bus::session_configured()) {
            portal_dialog_ = file_dialog::PortalDialog::start(
                portal::Bus::session(), dialog, file_dialog::x11_parent(native_number_), services_wake_);
            asked_dialog_ = std::move(dialog);
            return false;
        }
        return start_chooser(dialog);
    }
    void fail_dialog(std::string_view message) override { fail_pending_dialog(message); }
    void set_title_insets(float leading, float trailing) override {
        if (core_.options.chrome_inset == leading && core_.options.chrome_trailing_inset == trailing)
            return;
        core_.options.chrome_inset = leading;
        core_.options.chrome_trailing_inset = trailing;
        core_.state_changed = true;
    }
    // The look the program gives its window ("dark" or "light"); none follows the desktop's.
    void force_look(std::optional<std::string> look) { forced_look_ = std::move(look); }
    // The look a window that follows the desktop takes while the desktop states none.
    void set_unstated_look(bool dark) { unstated_dark_ = dark; }
    // The desktop's settings as last told: light or dark (unless the program chose), the accent
    // and its focus rings, and reduced motion. Each change rebuilds the window's views.
    bool follow_desktop() override {
        const preferences::Desktop desktop = preferences::current();
        bool changed = runtime::pointer::set_system_accent(core_, desktop.accent.value_or(accent::DEFAULTS));
        const bool dark = preferences::window_dark(forced_look_, desktop.dark, unstated_dark_);
        if (dark != core_.options.dark) {
            core_.options.dark = dark;
            changed = true;
        }
        if (desktop.reduced_motion != core_.options.system_reduced_motion) {
            core_.options.system_reduced_motion = desktop.reduced_motion;
            core_.options.reduced_motion = desktop.reduced_motion;
            changed = true;
        }
        core_.keys.full_keyboard_access = preferences::full_keyboard_access();
        if (changed)
            core_.state_changed = true;
        return changed;
    }
    void start_event_log() override { core_.log_events = true; }
    std::uint8_t background_is_dark() const override {
        return runtime::root_background_is_dark(core_, false);
    }
    std::optional<std::string> pick_menu(std::string_view key) override {
        const std::shared_ptr<native_menu::Registry> registry = registry_.lock();
        if (!registry)
            return "no menu item " + std::string(key);
        if (auto picked = native_menu::Menus::dispatch_pick(registry, key, false, 0); !picked)
            return picked.error().message();
        (void)poll_services();
        return std::nullopt;
    }
    std::optional<std::string> press_shortcut(std::uint8_t key, std::uint8_t mods) override {
        const std::shared_ptr<shortcuts::service::Service> service = shortcut_service_.lock();
        if (!service)
            return shortcuts::ShortcutError::of(shortcuts::ShortcutError::Kind::AppNotRunning).message();
        if (auto pressed = service->client->call(key, mods); !pressed)
            return pressed.error().message();
        (void)run_shortcuts();
        return std::nullopt;
    }
    tooling::WindowState window_state() const override {
        tooling::WindowState s;
        s.popup_menu = popup_state_json();
        s.title = core_.records.title.pending;
        s.animating = core_.flags.another_frame;
        s.dark = core_.options.dark;
        s.reduced_motion = core_.options.reduced_motion;
        s.time_scale = core_.time_scale;
        return s;
    }

  private:
    // The front pop-up menu for tooling: its menu's JSON, with whether it is open, what it is
    // anchored to and how many wait behind it.
    std::optional<std::string> popup_state_json() const {
        if (core_.popups.empty() || !core_.popups.front())
            return std::nullopt;
        const popup_menu::Request& front = *core_.popups.front();
        std::string out = front.menu.to_json();
        out.pop_back(); // the closing brace: three more members follow
        out += ",\"anchor\":{";
        if (front.anchor.point) {
            out += "\"x\":";
            base::json::append_number(out, double(front.anchor.point->first));
            out += ",\"y\":";
            base::json::append_number(out, double(front.anchor.point->second));
        } else {
            out += "\"key\":";
            base::json::append_string(out, front.anchor.key);
        }
        out += "},\"open\":";
        out += popups_.showing_ ? "true" : "false";
        out += ",\"queued\":";
        base::json::append_integer(out, std::uint64_t(core_.popups.size() - 1));
        out += "}";
        return out;
    }

    // Requests other threads made of the shortcut engine, then the presses that came in: each
    // runs its chord's handler with the press's text in the context.
    bool run_shortcuts() {
        if (!shortcut_guard_)
            return false;
        shortcut_guard_->drain();
        const std::shared_ptr<shortcuts::service::Service> service = shortcut_service_.lock();
        bool ran = false;
        for (shortcuts::service::Press& p : shortcut_presses_->take()) {
            const shortcuts::service::Handler handler = service ? service->handler_of(p.id) : nullptr;
            if (!handler)
                continue;
            ran = true;
            rt_.run_handler([&](S&, el_tx::Tx& tx) {
                tx.shortcut_text = std::move(p.text);
                handler(core_.state, tx);
                tx.shortcut_text.reset();
                return true;
            });
        }
        return ran;
    }

    // The focused field's selected text becomes the primary selection, as X11 programs expect
    // of a selection; a protected field's never does.
    void offer_primary(clipboard::service::Service& service) {
        const std::optional<std::size_t> focused = runtime::keys::focused_input(core_);
        const edit::TextEdit* e = focused ? runtime::keys::edit_of(core_, *focused) : nullptr;
        if (!e || e->secure || e->anchor == e->focus)
            return;
        // The text is hashed only when the selection moved or the text changed length.
        const std::array<std::uint64_t, 4> mark{*focused, e->anchor, e->focus, e->text().size()};
        if (mark == primary_mark_)
            return;
        primary_mark_ = mark;
        const std::string_view selected = e->selected();
        const std::uint64_t hash = base::fnv1a64(selected);
        if (selected.empty() || hash == primary_hash_)
            return;
        primary_hash_ = hash;
        clipboard::service::Write w;
        w.selection = clipboard::service::Selection::Primary;
        w.content = clipboard::content::ClipboardContent::from(base::SecretString(selected));
        service.write(std::move(w));
    }
    // A middle press over a text field pastes the primary selection there, as plain text.
    void paste_primary() {
        auto* service = clipboard::service::installed();
        const std::optional<std::size_t> at = runtime::hit::hit_at(core_, core_.pointer.x, core_.pointer.y);
        if (!service || !at || !runtime::keys::edit_of(core_, *at))
            return;
        std::string path(core_.nodes[*at].path.view());
        runtime::focus::set_focus(core_, path, false);
        clipboard::service::ReadTarget target;
        target.selection = clipboard::service::Selection::Primary;
        target.field = std::move(path);
        service->read(std::move(target), inbox_);
    }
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
    // A drag-out the runtime started goes to the platform at once, while the button is still
    // held; its end comes back through the inbox. Without a platform it ends, not dropped.
    void begin_drag_out() {
        std::optional<runtime::DragOutRequest> r = runtime::pointer::take_drag_out(core_);
        if (!r)
            return;
        auto* service = clipboard::service::installed();
        if (!service || !native_number_) {
            core_.shared_events->push_back(runtime::action::DragEndRecord{std::move(r->key), 3});
            return;
        }
        const float scale = core_.pixel_scale > 0 ? core_.pixel_scale : 1.0f;
        service->drag_out(
            host::drag_out_of(*r, *native_number_, scale),
            [inbox = inbox_, key = r->key](std::uint8_t outcome) { inbox->deliver_drag_end(key, outcome); });
    }
    static clipboard::service::Write clipboard_write(el_tx::ClipboardWrite w) {
        clipboard::service::Write out;
        // A handler that wants to see what became of its copy (on the clipboard, cleared when
        // its time was up, gone when something replaced it) gives it a status to share.
        out.status = clipboard::service::status_of(w.handle);
        out.content = clipboard::content::ClipboardContent::from(std::move(w.text));
        if (w.html)
            out.content = std::move(out.content).with_html(base::SecretString(*w.html));
        if (w.image)
            out.content = std::move(out.content).with_image(std::move(*w.image));
        out.content.files = std::move(w.files);
        // A copy out of a protected field, or one that expires, is a secret.
        out.concealed = w.flag == 2 || w.delay.has_value();
        if (w.delay)
            out.expiry = std::chrono::seconds(w.delay->secs) + std::chrono::nanoseconds(w.delay->nanos);
        return out;
    }

    // The runtime's pop-up requests as the presenter takes them: the front one shows.
    struct Popups final : popup_menu::Queue {
        explicit Popups(RuntimeAdapter& h) : host(h) {}
        RuntimeAdapter& host;
        bool showing_ = false;

        runtime::RuntimeCore& core() const { return host.core_; }
        bool showing() const override { return showing_; }
        bool front_waits_for_layout() const override {
            return !core().popups.empty() && !core().popups.front()->anchor.point && core().state_changed;
        }
        std::optional<popup_menu::Show> take(bool& taken) override {
            taken = !showing_ && !core().popups.empty();
            if (!taken)
                return std::nullopt;
            showing_ = true;
            if (!core().popups.front())
                return std::nullopt;
            base::Result<popup_menu::Show> show = runtime::front_popup_show(core());
            if (!show) {
                std::fprintf(stderr, "quarn: pop-up menu: %s\n", show.error().message.c_str());
                return std::nullopt;
            }
            return std::move(show).value();
        }
        std::optional<std::string> finish(std::optional<std::string> id) override {
            if (!showing_ || core().popups.empty())
                return std::string("no pop-up menu is open");
            std::optional<std::string> error = runtime::finish_popup_menu(core(), std::move(id));
            if (!error)
                showing_ = false;
            return error;
        }
        std::size_t queued() const override { return core().popups.size() - (showing_ ? 1 : 0); }
        void drop_all() override {
            core().popups.clear();
            showing_ = false;
        }
    };

    // The menu bar as a pop-up at the content's top-left corner, top-level menus as submenus;
    // a pick does what the item does from its key.
    void open_menu_bar() {
        if (!native_menu::on_main_thread() || !native_menu::bar().main)
            return;
        auto entries = std::make_shared<std::vector<std::shared_ptr<native_menu::Entry>>>();
        popup_menu::PopupMenu menu;
        for (const auto& top : native_menu::bar().main->items)
            if (top->submenu)
                if (auto items = menu_bar_items(*top->submenu, *entries); !items.empty())
                    menu.items.push_back(
                        popup_menu::PopupMenu::Item::submenu_of(top->title, std::move(items)));
        if (menu.items.empty())
            return;
        popup_menu::Request request{std::move(menu), popup_menu::PopupAnchor::at(0, 0), {}, nullptr};
        request.completion = [this, entries](std::optional<std::string_view> id) {
            if (!id)
                return;
            const std::size_t n = std::stoul(std::string(*id));
            if (n < entries->size())
                menu_pick(*(*entries)[n]);
        };
        core_.popups.push_back(base::make_rc<popup_menu::Request>(std::move(request)));
    }

    static std::vector<popup_menu::PopupMenu::Item>
    menu_bar_items(const native_menu::Menu& menu, std::vector<std::shared_ptr<native_menu::Entry>>& entries) {
        using native_menu::Role;
        using Item = popup_menu::PopupMenu::Item;
        std::vector<Item> out;
        for (const auto& e : menu.items) {
            if (e->separator) {
                if (!out.empty() && !out.back().separator)
                    out.push_back(Item::separator_item());
                continue;
            }
            // The desktop has no about panel, services, or other programs to hide here.
            if (e->role == Role::About || e->role == Role::Services || e->role == Role::HideOthers ||
                e->role == Role::ShowAll)
                continue;
            if (e->submenu) {
                if (auto sub = menu_bar_items(*e->submenu, entries); !sub.empty())
                    out.push_back(Item::submenu_of(e->title, std::move(sub)));
                continue;
            }
            if (e->role == Role::None)
                continue;
            Item i = Item::make(std::to_string(entries.size()), e->title);
            i.enabled = e->enabled;
            i.checked = e->checked;
            i.shortcut = native_menu::shortcut_of(*e);
            entries.push_back(e);
            out.push_back(std::move(i));
        }
        while (!out.empty() && out.back().separator)
            out.pop_back();
        return out;
    }

    // What a menu item does, picked from the menu bar or matched by a press (`k`): a program
    // item runs, a standard item acts through the window; Hide and Quit act on the program.
    // About, Services, Hide Others and Show All have nothing to do here: false.
    bool run_menu_item(native_menu::Entry& e, const window::keys::KeyInput* k) {
        using native_menu::Role;
        switch (e.role) {
        case Role::Program:
            if (e.target)
                native_menu::choose(*e.target, k);
            return true;
        case Role::Standard:
            native_menu::perform_action(e.row, k);
            return true;
        case Role::Hide:
            minimise_ = true;
            return true;
        case Role::Quit:
            quit_ = true;
            return true;
        default:
            return false;
        }
    }
    void menu_pick(native_menu::Entry& e) { (void)run_menu_item(e, nullptr); }

    // This window has the keyboard: the menus act on it.
    void focus_menus() {
        if (native_menu::on_main_thread())
            native_menu::bar().key_window = &key_window_;
    }

    // A press an item matched: an item with nothing to do here lets the press through.
    bool menu_key(native_menu::Entry& hit, const window::keys::KeyInput& k) {
        return run_menu_item(hit, &k) || window_key(k);
    }

    // The window's own key path, with the record a menu parked for this press. The runtime
    // carries it out after the press's handlers declined it (in the press's frame); a press it
    // can't take that way carries it out here.
    bool window_key(const window::keys::KeyInput& k) {
        const bool was_routing = std::exchange(routing_, true);
        std::optional<edit::keys::KeyEvent> event;
        runtime::action::MenuCommand command;
        if (k.pressed) {
            event = window::keys::map_key(k.logical, k.modifiers);
            if (event)
                if (std::optional<native_menu::PendingKey> record = native_menu::take_unhandled(&*event))
                    command = menu_command(std::move(*record));
        }
        bool changed = false;
        if (hooks_.on_key && event &&
            rt_.run_handler([&](S& s, el_tx::Tx& tx) { return hooks_.on_key(s, *event, tx); })) {
            changed = true; // the program used the press: the menu's part is dropped
        } else {
            changed = host::key(core_, k, &command);
            if (command.kind != runtime::action::MenuCommand::Kind::None)
                changed = carry_out(command, k.repeat) || changed;
        }
        routing_ = was_routing;
        return changed;
    }

    static runtime::action::MenuCommand menu_command(native_menu::PendingKey record) {
        using Kind = native_menu::PendingKey::Kind;
        using Command = runtime::action::MenuCommand::Kind;
        runtime::action::MenuCommand c;
        c.kind = record.kind == Kind::Close      ? Command::CloseWindow
                 : record.kind == Kind::Minimise ? Command::Minimise
                                                 : Command::Item;
        c.action = std::move(record.pick);
        return c;
    }

    // The menu's command for a press the runtime could not queue it with. A window command is
    // not repeated by a held key.
    bool carry_out(const runtime::action::MenuCommand& command, bool repeat) {
        using Kind = runtime::action::MenuCommand::Kind;
        if (repeat && command.kind != Kind::Item)
            return false;
        switch (command.kind) {
        case Kind::CloseWindow:
            return rt_.run_handler([](S&, el_tx::Tx& tx) {
                tx.close_window();
                return true;
            });
        case Kind::Minimise:
            minimise_ = true;
            return true;
        case Kind::Item:
            if (command.action)
                (*command.action)();
            return false;
        default:
            return false;
        }
    }

    // The height the content asked for, at the viewport's width: instant, or with the layout's
    // spring.
    std::optional<host::FrameRequest> take_content_fit() {
        runtime::WindowSizeRequest& fit = core_.options.window_size;
        if (!fit.pending)
            return std::nullopt;
        host::FrameRequest out;
        out.size = window::SizePt{fit.width, fit.height};
        out.spring = fit.animate
                         ? window::FrameSpring{window::FrameSpring::Kind::Spring, fit.duration, fit.bounce}
                         : window::FrameSpring{};
        fit = {};
        return out;
    }

    // Secure entry is on exactly while a protected field has the keyboard in the active window.
    void follow_secure_input() {
        const std::optional<std::size_t> focused = runtime::keys::focused_input(core_);
        const edit::TextEdit* e = focused ? runtime::keys::edit_of(core_, *focused) : nullptr;
        secure_input_.set(e && e->secure && activation_.active.value_or(false));
    }

    // Each queued state of the Fn key, in order; true when one asked for a frame.
    bool take_fn_key() {
        if (!fn_key_)
            return false;
        bool changed = false;
        for (const bool pressed : fn_key_->take())
            changed = host::fn_key(core_, pressed) || changed;
        return changed;
    }

    // zenity shows `dialog`; true when the dialog ended at once (there is no zenity).
    bool start_chooser(const file_dialog::Pending& dialog) {
        auto started = file_dialog::Chooser::start(dialog, services_wake_);
        if (started.ok()) {
            chooser_ = std::move(*started);
            return false;
        }
        if (started.error().code == base::Code::NotFound) {
            static std::once_flag told;
            std::call_once(told, [] {
                std::fprintf(stderr,
                             "quarn: no file dialog: neither xdg-desktop-portal nor zenity is available\n");
            });
        } else {
            std::fprintf(stderr, "quarn: no file dialog: %s\n", started.error().message.c_str());
        }
        (void)runtime::answer_file_dialog(core_, std::nullopt);
        return true;
    }

    // The portal's dialog ended: its path, or nothing for a cancel or a failure (which is
    // printed). A session without a portal hands the dialog to zenity.
    bool take_portal_answer() {
        if (!portal_dialog_)
            return false;
        std::optional<file_dialog::PortalOutcome> outcome = portal_dialog_->take();
        if (!outcome)
            return false;
        portal_dialog_.reset();
        const file_dialog::Pending dialog = std::move(*asked_dialog_);
        asked_dialog_.reset();
        using K = file_dialog::PortalOutcome::Kind;
        if (outcome->kind == K::NoPortal)
            return start_chooser(dialog);
        if (outcome->kind == K::Failed)
            std::fprintf(stderr, "quarn: file dialog: %s\n", outcome->error.c_str());
        std::optional<std::vector<std::string>> paths;
        if (outcome->kind == K::Chosen)
            paths.emplace(1, std::move(outcome->path));
        return !runtime::answer_file_dialog(core_, std::move(paths));
    }

    // The chooser ended: its path (or its cancel) goes to the handler that asked.
    bool take_chooser_answer() {
        if (take_portal_answer())
            return true;
        if (!chooser_)
            return false;
        std::optional<std::optional<std::string>> answer = chooser_->take();
        if (!answer)
            return false;
        chooser_.reset();
        std::optional<std::vector<std::string>> paths;
        if (*answer)
            paths.emplace(1, std::move(**answer));
        return !runtime::answer_file_dialog(core_, std::move(paths));
    }
    // Ends the dialog that waits to be shown with a failure; true when there was one.
    bool fail_pending_dialog(std::string_view message) {
        const auto& pending = core_.records.file_dialogs.pending;
        const bool waiting = pending && !pending->presented;
        runtime::fail_file_dialog(core_, message);
        return waiting;
    }

    runtime::Runtime<S>& rt_;
    runtime::RuntimeCore& core_;
    runtime::pointer::Activation activation_;
    Hooks<S> hooks_;
    std::unique_ptr<input_time::Scope> scope_; // the event's input time while it is handled
    std::uint64_t frames_ = 0;
    std::optional<std::chrono::steady_clock::time_point> last_press_;
    std::uint32_t clicks_ = 0;
    WindowDrag window_drag_ = WindowDrag::None;
    std::shared_ptr<clipboard::service::Inbox> inbox_ = std::make_shared<clipboard::service::Inbox>();
    std::optional<std::uint64_t> native_number_;
    native_menu::KeyWindow key_window_;
    std::optional<native_menu::Menus> menus_;
    std::weak_ptr<native_menu::Registry> registry_;
    bool routing_ = false; // a press is on the window's key path: no second menu match
    Popups popups_{*this};
    std::optional<popup_menu::Presenter> presenter_;
    std::function<void()> services_wake_;
    std::optional<std::string> forced_look_;
    bool unstated_dark_ = true;
    std::unique_ptr<file_dialog::PortalDialog> portal_dialog_; // the portal's dialog being shown
    std::optional<file_dialog::Pending> asked_dialog_;         // what it shows, for zenity without a portal
    std::unique_ptr<file_dialog::Chooser> chooser_;            // zenity's dialog being shown
    std::weak_ptr<shortcuts::service::Service> shortcut_service_;
    std::shared_ptr<shortcuts::service::Presses> shortcut_presses_ =
        std::make_shared<shortcuts::service::Presses>();
    std::optional<shortcuts::service::Guard> shortcut_guard_; // released first: the chords go with the window
    secure_input::SecureInput secure_input_{secure_input::x11_backend()};
    std::optional<fn_key::FnKey> fn_key_;
    window::Point origin_{0, 0};
    bool quit_ = false;
    bool minimise_ = false;
    std::function<void()> popup_redraw_;
    std::array<std::uint64_t, 4> primary_mark_{};
    std::uint64_t primary_hash_ = 0;
};

} // namespace quarn::host
