/*
 * Sits between a native window and the runtime core: pointer, key, focus and resize events go in,
 * and clipboard work, file dialogs, pop-up menus, title changes and frame requests come out. Most
 * of the state lives in the shared core, while the adapter keeps the host side of it, such as the
 * menu bar link, open dialogs and the quit and minimise flags. Outside answers arrive between
 * frames: take_wake_message turns the clipboard inbox into queued actions, and poll_services
 * collects menu picks, shortcut presses, Fn key changes and dialog answers. The window reads
 * requests through take methods that clear what they return, so a request is acted on once.
 */
#include "quarn/quarn/host/runtime_adapter.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/hash.hpp"
#include "base/json/write.hpp"
#include "quarn/quarn/clipboard/memory.hpp"
#include "quarn/quarn/el/live.hpp"
#include "quarn/quarn/host/drag_out.hpp"
#include "quarn/quarn/host/input.hpp"
#include "quarn/quarn/keys/map_key.hpp"
#include "quarn/quarn/native_menu/match.hpp"
#include "quarn/quarn/popup_menu/tip.hpp"
#include "quarn/quarn/portal/bus.hpp"
#include "quarn/quarn/preferences/preferences.hpp"
#include "quarn/quarn/runtime/build/tooltip.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/drop.hpp"
#include "quarn/quarn/runtime/frame/file_dialogs.hpp"
#include "quarn/quarn/runtime/frame/popups.hpp"
#include "quarn/quarn/runtime/frame/viewport.hpp"
#include "quarn/quarn/runtime/frame/wake.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/hit/layout_read.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"
#include "quarn/quarn/runtime/keyboard/text_press.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/scroll/gestures.hpp"

namespace quarn::host {

// Picks out the action kinds that urgent_actions_queued reports. Anything else in the queue, such
// as a paste or a clipboard request result, shows up only in actions_queued.
bool urgent(const runtime::action::Action& action) {
    namespace a = runtime::action;
    return a::is<a::WindowFocus, a::KeyInput, a::FileDrag, a::KeyPress, a::KeyRelease, a::FileDialogResult>(
        action);
}

// Presents the core's pop-up list as the queue the presenter works on. The front request stays in
// the core's list while its menu is open, and showing_ is what tells an open front from a waiting
// one.
struct CoreAdapter::Popups final : popup_menu::Queue {
    explicit Popups(CoreAdapter& h) : host(h) {}
    CoreAdapter& host;
    bool showing_ = false;

    runtime::RuntimeCore& core() const { return host.core_; }
    bool showing() const override { return showing_; }
    // An anchor without a point is tied to an element by key, and while state_changed is set that
    // element may still move, so the menu has to wait for the next layout.
    bool front_waits_for_layout() const override {
        return !core().popups.empty() && !core().popups.front()->anchor.point && core().state_changed;
    }
    // The flag and the result answer different questions. If taken is true and the result is
    // empty, the front was claimed but cannot be shown, and the caller still has to finish it.
    std::optional<popup_menu::Show> take(bool& taken) override {
        taken = !showing_ && !core().popups.empty();
        if (!taken)
            return std::nullopt;
        // Set before the checks below, so that finish accepts an answer for a front that turned
        // out to have nothing to show.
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
    // Returns an error text, or nothing on success. When the runtime refuses the id, showing_
    // stays true, so the same menu can still be answered.
    std::optional<std::string> finish(std::optional<std::string> id) override {
        if (!showing_ || core().popups.empty())
            return std::string("no pop-up menu is open");
        std::optional<std::string> error = runtime::finish_popup_menu(core(), std::move(id));
        if (!error)
            showing_ = false;
        return error;
    }
    // Counts only the menus still waiting: with three in the list and the front one open, this
    // gives 2.
    std::size_t queued() const override { return core().popups.size() - (showing_ ? 1 : 0); }
    // The list and the flag have to be reset together, because showing_ left true over an empty
    // list would make the unsigned subtraction in queued wrap round.
    void drop_all() override {
        core().popups.clear();
        showing_ = false;
    }
};

// The menu bar can hold the address of key_window_, and its send callback captures this, so the
// adapter must stay at one address. Keys sent back through it enter at window_key, past the menu
// matching in key.
CoreAdapter::CoreAdapter(runtime::RuntimeCore& core) : core_(core), popups_(std::make_unique<Popups>(*this)) {
    key_window_.can_close = true;
    key_window_.can_minimise = true;
    key_window_.send = [this](const quarn::keys::KeyInput& k) { window_key(k); };
}

// The bar keeps a plain pointer, which would dangle after this object is gone. It is cleared only
// if it still points here, since another window's adapter may have replaced it.
CoreAdapter::~CoreAdapter() {
    if (native_menu::on_main_thread() && native_menu::bar().key_window == &key_window_)
        native_menu::bar().key_window = nullptr;
}

// Off the main thread this returns before touching anything, so no presenter is made and
// present_popups keeps returning false.
void CoreAdapter::attach_menus(const std::shared_ptr<native_menu::Registry>& registry,
                               std::function<void()> wake, bool force_standard) {
    if (!native_menu::on_main_thread())
        return;
    native_menu::ensure();
    native_menu::install(force_standard);
    // The presenter gets a copy of wake first, because the next line moves the callback into the
    // registry.
    presenter_.emplace(wake);
    registry->set_waker(std::move(wake));
    registry_ = registry;
    menus_.emplace(native_menu::Menus::install(registry, false));
}

// Makes no presenter, so queued pop-ups are never drawn and wait for finish_popup to answer them.
// The picks still run through poll_services.
void CoreAdapter::attach_menus_headless(const std::shared_ptr<native_menu::Registry>& registry) {
    registry_ = registry;
    menus_.emplace(native_menu::Menus::install(registry, true));
}

// Connects the shortcut service without running handlers from its callback. A press is only stored
// with its id and text, then wake is called, and run_shortcuts looks up and runs the handler
// later.
void CoreAdapter::attach_shortcuts(const std::shared_ptr<shortcuts::service::Service>& service,
                                   std::function<void()> wake, bool headless) {
    shortcut_service_ = service;
    // The callback captures the press queue and the wake function instead of this, so delivering a
    // press does not touch the adapter.
    shortcut_guard_.emplace(shortcuts::service::register_app_shortcuts(
        service, wake, headless, false,
        [presses = shortcut_presses_, wake](std::uint32_t id, std::optional<std::string> text) {
            presses->push(id, std::move(text));
            if (wake)
                wake();
        }));
}

runtime::RuntimeCore& CoreAdapter::core() { return core_; }

bool CoreAdapter::work_pending() const { return runtime::needs_frame(core_); }

// Wider than work_pending: actions that are queued but have not yet caused a frame also count as
// unsettled.
bool CoreAdapter::settle_work() const { return runtime::needs_frame(core_) || !core_.actions.empty(); }

bool CoreAdapter::actions_queued() const { return !core_.actions.empty(); }

bool CoreAdapter::urgent_actions_queued() const {
    for (const auto& entry : core_.actions.entries())
        if (urgent(entry.action))
            return true;
    return false;
}

bool CoreAdapter::handler_requests() const { return runtime::has_phase_requests(core_.tx); }

// Drag ends can wait in two places: the pointer state's own pending end, and the shared events,
// where take_wake_message and begin_drag_out put theirs.
bool CoreAdapter::drag_ends_waiting() const {
    return core_.pointer.pending_drag_end.has_value() || !core_.shared_events->empty();
}

bool CoreAdapter::fits_content() const { return core_.options.follow_content; }

std::uint64_t CoreAdapter::frames() const { return frames_; }

void CoreAdapter::mark_rebuild(bool) { core_.state_changed = true; }

// Secure input is followed after the step, so that it matches the focus and field state the step
// left behind, not those from before it.
bool CoreAdapter::frame(double dt, double rest) {
    ++frames_;
    const bool again = step(dt, rest);
    follow_secure_input();
    return again;
}

bool CoreAdapter::tick_timers() { return runtime::tick_timers(core_); }

void CoreAdapter::schedule_wakes() { runtime::schedule_wakes(core_); }

bool CoreAdapter::take_wake_request() { return false; }

void CoreAdapter::drop_animation_wake() { core_.scene_wake.reset(); }

std::optional<window::Instant> CoreAdapter::next_wake() const {
    if (!core_.clock_origin)
        return std::nullopt;
    std::optional<double> at;
    // Only the first timer is looked at, which relies on the list keeping its soonest deadline in
    // front.
    if (!core_.timers.empty())
        at = core_.timers.front();
    if (core_.scene_wake && (!at || core_.scene_wake->deadline < *at))
        at = core_.scene_wake->deadline;
    if (!at)
        return std::nullopt;
    return *core_.clock_origin +
           std::chrono::duration_cast<window::Instant::duration>(std::chrono::duration<double>(*at));
}

std::optional<window::Instant> CoreAdapter::frame_time() const {
    if (!core_.clock_origin)
        return std::nullopt;
    return *core_.clock_origin +
           std::chrono::duration_cast<window::Instant::duration>(std::chrono::duration<double>(core_.time));
}

double CoreAdapter::clock_seconds() const { return core_.time; }

// Keeps a copy of wake before moving it into the inbox: the portal dialog and the chooser are
// started later and use the same callback to announce their answers.
void CoreAdapter::connect_clipboard(std::function<void()> wake) {
    services_wake_ = wake;
    inbox_->connect(std::move(wake));
}

// Carries out the clipboard work recorded in the core, in a fixed order: clear, write, offer the
// selection, then read. A copy recorded along with a clear therefore survives it, and a paste
// recorded along with a copy reads the new content.
void CoreAdapter::pump_clipboard() {
    auto& records = core_.records;
    clipboard::service::Service* service = clipboard::service::installed();
    // Without an installed service the clipboard in memory stands in, so copy and paste still work
    // inside the program.
    if (!service)
        service = &clipboard::memory_clipboard();
    // The exchange resets the flag as it is read, so one request does not clear the clipboard
    // again on the next pump.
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
        // Worked out from the focus at the time of asking, since the answer may arrive after the
        // focus has moved.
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

// The number is kept because drags out of the window and the portal dialog's parent both need it.
// Files dropped on the window go to the same inbox as clipboard answers.
void CoreAdapter::window_created(std::uint64_t native_number) {
    native_number_ = native_number;
    if (auto* service = clipboard::service::installed())
        service->accept_drops(native_number, inbox_);
}

// Empties the inbox into the core: clipboard answers become actions, drops go to the drop
// dispatcher, and finished drags become shared events. Returns true if at least one of the three
// had something in it.
bool CoreAdapter::take_wake_message() {
    std::vector<clipboard::service::Answer> answers = inbox_->take();
    for (auto& a : answers) {
        // An answer carrying a request id belongs to a handler's own read and goes back under that
        // id, as a failure or as content. The others are pastes meant for a field.
        if (a.target.request) {
            auto answer = a.failure ? std::make_shared<const el_tx::ClipboardAnswer>(std::move(*a.failure))
                                    : std::make_shared<const el_tx::ClipboardAnswer>(std::move(a.content));
            core_.actions.push(runtime::action::RequestResult{std::move(answer), *a.target.request});
            continue;
        }
        // The outer optional is filled even when the target names no field, in which case only the
        // inner one is empty.
        std::optional<std::optional<std::string>> place(std::move(a.target.field));
        core_.actions.push(
            runtime::action::Paste{std::move(a.content.text), std::move(a.content.html), std::move(place)});
    }
    std::vector<clipboard::service::DropEvent> drops = inbox_->take_drops();
    // Drop positions are divided by the pixel scale to get the core's coordinates: at scale 2, a
    // drop at 300, 120 lands at 150, 60. A scale that is not positive counts as 1, which avoids
    // dividing by zero.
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
    // The loops above move out of the elements but leave the vectors their length, so these checks
    // still tell what arrived.
    return !answers.empty() || !drops.empty() || !ends.empty();
}

void CoreAdapter::set_visible(bool visible) {
    if (core_.live.wake)
        live::Wake::visible(*core_.live.wake, visible);
}

// A hidden window may not be told of a key release or of the pointer leaving, so both are reported
// here to keep modifiers and hover from sticking.
void CoreAdapter::window_hidden() {
    modifiers_changed({});
    pointer_left();
}

// Menu commands follow the active window, so becoming active also claims the menu bar. Secure
// input is followed last because it reads the activation state that the runtime call is handed to
// update.
void CoreAdapter::set_window_active(bool active) {
    const std::function<void(bool)> hook = focus_hook();
    runtime::pointer::set_window_active(core_, activation_, active, hook);
    if (active)
        focus_menus();
    follow_secure_input();
}

void CoreAdapter::secure_input_off() { secure_input_.set(false); }

bool CoreAdapter::secure_input_on() const { return secure_input_.on(); }

void CoreAdapter::track_fn_key() { fn_key_.emplace(); }

fn_key::FnKey* CoreAdapter::fn_key() { return fn_key_ ? &*fn_key_ : nullptr; }

// Only the changed mark is cleared. The title itself stays in pending, where window_state reads it
// later.
std::optional<std::string> CoreAdapter::take_title() {
    auto& t = core_.records.title;
    if (!std::exchange(t.changed, false) || !t.pending)
        return std::nullopt;
    return t.pending;
}

// Both sources are cleared before one is chosen. When the adapter's own quit wins, a close
// recorded alongside it is dropped and does not turn up on the next call.
host::RuntimeRequest CoreAdapter::take_request() {
    const std::uint8_t r = std::exchange(core_.records.window_request, el_tx::WINDOW_NONE);
    if (std::exchange(quit_, false))
        return host::RuntimeRequest::Quit;
    return r == el_tx::WINDOW_CLOSE ? host::RuntimeRequest::Close
           : r == 1                 ? host::RuntimeRequest::Quit
                                    : host::RuntimeRequest::None;
}

// The core's flag is read into a local first, because || would skip the second exchange when the
// first is true and leave a request behind to minimise the window again.
bool CoreAdapter::take_minimise() {
    const bool asked = std::exchange(core_.records.minimise, false);
    return std::exchange(minimise_, false) || asked;
}

bool CoreAdapter::requests_pending() const {
    return core_.records.window_request != el_tx::WINDOW_NONE || quit_ || minimise_ || core_.records.minimise;
}

// A request made explicitly goes ahead of a content fit, which stays pending until a call finds no
// explicit one.
std::optional<host::FrameRequest> CoreAdapter::take_frame_request() {
    auto& r = core_.records.frame_request;
    if (r.kind == el_tx::FrameKind::None)
        return take_content_fit();
    host::FrameRequest out;
    // The size is left unset for KeepSize and whenever a side is zero or negative, so a request
    // for 0 by 400 can still centre the window but does not resize it.
    if (r.kind != el_tx::FrameKind::KeepSize && r.width > 0 && r.height > 0)
        out.size = window::SizePt{r.width, r.height};
    out.centre = r.center != 0;
    if (r.animate)
        out.spring = window::FrameSpring{window::FrameSpring::Kind::Spring, r.duration, r.bounce};
    r = {};
    return out;
}

void CoreAdapter::set_viewport(window::SizePt size, float scale) {
    // Read before the call, so that a rebuild the call itself asks for is not mistaken for one
    // already due. If a rebuild was due, it covers the new size and resize_pending is not needed.
    const bool laying_out = core_.state_changed;
    if (runtime::set_viewport(core_, size.first, size.second, scale) && !laying_out)
        core_.resize_pending = true;
}

void CoreAdapter::resized(window::SizePt size, float scale) {
    runtime::on_window_resized(core_, size.first, size.second, scale);
}

void CoreAdapter::set_transparent(bool) {}

// The origin is also kept here because present_popups hands it to the presenter when placing menus
// on the screen.
bool CoreAdapter::set_screen_origin(window::Point origin) {
    origin_ = origin;
    return runtime::layout_read::set_screen_origin(core_, origin.x, origin.y);
}

void CoreAdapter::invalidate_glyphs() {}

// Returns true when the text system switched fonts. Every text node then loses its cached text and
// is marked for measuring again; nodes without text are left alone.
bool CoreAdapter::follow_fonts() {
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

// Opens a time scope for the event being handled, which lasts until end_input or the next
// begin_input.
void CoreAdapter::begin_input(std::uint64_t event_ms) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    // The clock reading is passed twice, in milliseconds and as seconds with a nanosecond rest:
    // 2,500,000,000 ns becomes 2500 and the pair 2 and 500,000,000.
    const input_time::Instant at = for_window_event(event_ms, std::uint64_t(ns / 1'000'000),
                                                    {ns / 1'000'000'000, std::uint32_t(ns % 1'000'000'000)});
    // The old scope is closed before the new one is built. With the second reset alone, the new
    // scope would open first and the old one would close after it, out of order.
    scope_.reset();
    scope_.reset(new input_time::Scope(input_time::scope(at)));
}

void CoreAdapter::end_input() { scope_.reset(); }

// Moving the pointer can leave a drag-out request in the core, so it is collected right after the
// move and not at the next frame.
bool CoreAdapter::pointer_moved(float x, float y) {
    const bool changed = host::pointer_moved(core_, x, y);
    begin_drag_out();
    return changed;
}

bool CoreAdapter::pointer_left() { return host::pointer_left(core_); }

bool CoreAdapter::pointer_inside() const { return core_.pointer.inside; }

void CoreAdapter::set_double_click_interval(double seconds) {
    core_.pointer.press.double_click_interval = seconds;
}

// The runtime sees the press first. Only if it asks for no window drag is the window drag hook
// consulted, and the result waits in window_drag_ for take_window_drag.
bool CoreAdapter::primary_down(float x, float y) {
    const bool changed = runtime::pointer::on_primary_down(core_, x, y);
    window_drag_ = std::exchange(core_.pointer.press.window_drag_request, WindowDrag::None);
    if (window_drag_ == WindowDrag::None && has_window_drag_hook()) {
        const auto now = std::chrono::steady_clock::now();
        const std::chrono::duration<double> interval(core_.pointer.press.double_click_interval);
        // Each press is compared with the one before it, not with the first of the series. With an
        // interval of 0.5 s, presses at 0, 0.3 and 0.6 s count 1, 2 and 3, and one at 1.5 s starts
        // again at 1.
        clicks_ = last_press_ && now - *last_press_ < interval ? clicks_ + 1 : 1;
        last_press_ = now;
        window_drag_ = window_drag_hook(x, y, clicks_);
    }
    return changed;
}

bool CoreAdapter::primary_up(float x, float y) {
    const bool changed = runtime::pointer::on_primary_up(core_, x, y);
    begin_drag_out();
    return changed;
}

bool CoreAdapter::secondary_down(float x, float y) {
    return runtime::pointer::on_secondary_down(core_, x, y);
}

bool CoreAdapter::secondary_up(float x, float y) { return runtime::pointer::on_secondary_up(core_, x, y); }

// The primary selection is pasted on the press of button 2, and the runtime still receives the
// press afterwards.
bool CoreAdapter::other_button(std::uint8_t button, bool pressed) {
    if (button == 2 && pressed)
        paste_primary();
    return host::button(core_, button, pressed);
}

std::pair<std::uint8_t, std::uint32_t> CoreAdapter::cursor() const {
    return {runtime::pointer::cursor_at_pointer(core_).tag, 0};
}

// A label made of several pieces gives one region for each piece, all with the same text. Outside
// help mode the list is empty and the labels are not built.
std::vector<window::help::Region> CoreAdapter::help_regions() const {
    std::vector<window::help::Region> out;
    if (!core_.options.help_mode)
        return out;
    for (runtime::build::HelpLabel& label : runtime::build::help_labels(core_))
        for (const auto& piece : label.pieces)
            out.push_back({piece, label.text});
    return out;
}

// Turns position and size into corner coordinates: a rectangle at 10, 20 measuring 30 by 40
// becomes 10, 20, 40, 60. Empty rectangles are left out because the pointer cannot hit them.
std::vector<window::panel::Region> CoreAdapter::hit_regions() const {
    std::vector<window::panel::Region> out;
    out.reserve(core_.hit.list.size());
    for (const runtime::HitEntry& h : core_.hit.list)
        if (!h.rect.empty())
            out.push_back({h.rect.x, h.rect.y, h.rect.right(), h.rect.bottom()});
    return out;
}

// Needs the core's text system to exist, since it is dereferenced without a check. The picture is
// painted at the current pixel scale.
std::optional<window::help::Picture> CoreAdapter::tip_picture(std::string_view text) {
    popup_menu::TipPicture p =
        popup_menu::paint_tip(*core_.text, text, core_.options.dark, core_.pixel_scale);
    return window::help::Picture{p.width, p.height, std::move(p.rgba)};
}

cursor::Cursor CoreAdapter::pointer_cursor() const { return runtime::pointer::cursor_at_pointer(core_); }

WindowDrag CoreAdapter::take_window_drag() { return std::exchange(window_drag_, WindowDrag::None); }

bool CoreAdapter::wheel(float dx, float dy, bool, std::uint8_t phase) {
    return host::wheel(core_, dx, dy, phase);
}

bool CoreAdapter::gesture(bool rotation, float value, float x, float y, std::uint8_t phase) {
    const el::TrackpadGesture g{value, el::PointF{x, y}, phase};
    return rotation ? runtime::scroll::on_rotation_gesture(core_, g)
                    : runtime::scroll::on_pinch_gesture(core_, g);
}

// Gives the menus the first chance at a press and passes the rest to window_key. The menu bar is
// pointed at this window first, so that a matched item acts on the right one.
bool CoreAdapter::key(const quarn::keys::KeyInput& k) {
    focus_menus();
    // While routing_ is set, a key is already on its way through window_key. Matching it against
    // the menus again could send it round in a loop.
    if (k.pressed && !routing_) {
        if (native_menu::Entry* hit = native_menu::match_press(k))
            return menu_key(*hit, k);
        // F10 alone opens the menu bar, unless an item claimed it above.
        const auto& m = k.modifiers;
        if (k.code == quarn::keys::Code::F10 && m.empty()) {
            // A held F10 is still consumed, but its repeats do not queue another menu.
            if (!k.repeat)
                open_menu_bar();
            return true;
        }
    }
    return window_key(k);
}

// Returns true when a menu, shortcut, dialog or Fn key change calls for more work. Picks and
// shortcuts run their handlers here, outside the callbacks that reported them.
bool CoreAdapter::poll_services() {
    // The single | is needed: || would stop at the first true, and a dialog answer or Fn key
    // change would stay uncollected until a later poll.
    const bool closed = (presenter_ && presenter_->poll(*popups_)) | take_chooser_answer() | take_fn_key();
    const bool pressed = run_shortcuts();
    if (menus_)
        menus_->sync();
    std::shared_ptr<native_menu::Registry> registry = registry_.lock();
    if (!registry)
        return closed || pressed;
    bool ran = pressed;
    for (const native_menu::PostedPick& pick : registry->take_picks()) {
        ran = true;
        run_handler([&](native_menu::StateRef s, el_tx::Tx& tx) {
            return native_menu::run_pick(registry_, pick, s, tx);
        });
    }
    // Handlers may have changed what the menus display, so the menus are brought up to date once
    // more, after the last of them has run.
    if (ran && menus_)
        menus_->sync();
    return ran || closed;
}

bool CoreAdapter::text(std::string_view s) { return host::text(core_, s); }

bool CoreAdapter::composition(std::string_view s,
                              std::optional<std::pair<std::uint32_t, std::uint32_t>> caret) {
    return host::composition(core_, s, caret);
}

bool CoreAdapter::modifiers_changed(quarn::keys::Modifiers m) { return host::modifiers(core_, m); }

void CoreAdapter::modifiers_at_press(quarn::keys::Modifiers m) { host::modifiers_at_press(core_, m); }

std::optional<window::Rect> CoreAdapter::text_input_rect() const {
    const auto& r = core_.focus.caret_rect;
    if (!r)
        return std::nullopt;
    return window::Rect{(*r)[0], (*r)[1], (*r)[2], (*r)[3]};
}

float CoreAdapter::pixel_scale() const { return core_.pixel_scale; }

std::size_t CoreAdapter::popups_queued() const { return core_.popups.size(); }

// Returns true when the answer was accepted. With an empty queue showing_ becomes false, finish
// returns its error text, and the result is false.
bool CoreAdapter::finish_popup(std::optional<std::string> id) {
    // A script answers the front menu whether or not the presenter shows it.
    popups_->showing_ = !core_.popups.empty();
    if (presenter_)
        presenter_->stop();
    return !popups_->finish(std::move(id));
}

void CoreAdapter::drop_popups() { popups_->drop_all(); }

// The host description is rebuilt on every call, so the presenter works with the current origin,
// scale and look. When the window is not shown it gets a null host instead.
bool CoreAdapter::present_popups(bool shown, bool) {
    if (!presenter_)
        return false;
    popup_menu::Host host;
    host.origin_x = origin_.x;
    host.origin_y = origin_.y;
    host.scale = core_.pixel_scale;
    host.dark = core_.options.dark;
    host.text = core_.text.get();
    host.redraw = popup_redraw_;
    return presenter_->present(*popups_, shown ? &host : nullptr, true);
}

void CoreAdapter::set_popup_redraw(std::function<void()> redraw) { popup_redraw_ = std::move(redraw); }

// Open menus and dialogs are dropped before the runtime's dialog requests are drained, so that no
// answer arrives afterwards for a request already settled.
void CoreAdapter::stop_interactions() {
    if (presenter_)
        presenter_->stop_all(*popups_);
    portal_dialog_.reset(); // closes the portal's dialog
    asked_dialog_.reset();
    chooser_.reset();
    runtime::drain_file_dialogs(core_);
}

bool CoreAdapter::answer_dialog(std::optional<std::vector<std::string>> paths) {
    return !runtime::answer_file_dialog(core_, std::move(paths));
}

void CoreAdapter::drain_dialogs() { runtime::drain_file_dialogs(core_); }

bool CoreAdapter::dialog_pending() const { return core_.records.file_dialogs.pending.has_value(); }

// Opens at most one dialog at a time; a new request stays in the core until the current dialog is
// gone. True comes back only when no dialog could be started and the request was answered at once.
bool CoreAdapter::present_dialogs(bool) {
    if (chooser_ || portal_dialog_)
        return false;
    const std::optional<runtime::PendingDialog> taken = runtime::take_pending_file_dialog(core_);
    if (!taken)
        return false;
    file_dialog::Pending dialog;
    // The description has lost its type on the way here, so the cast relies on whoever queued the
    // request having stored a file_dialog::Pending. A null description leaves the defaults in
    // place.
    if (const auto* asked = static_cast<const file_dialog::Pending*>(taken->description.get()))
        dialog = *asked;
    dialog.kind = taken->kind;
    // With a session bus the portal is tried first and answers later. Without one the chooser is
    // started directly.
    if (portal::Bus::session_configured()) {
        portal_dialog_ = file_dialog::PortalDialog::start(
            portal::Bus::session(), dialog, file_dialog::x11_parent(native_number_), services_wake_);
        // Kept until the portal answers, because take_portal_answer needs the same request to
        // start the chooser if it turns out that there is no portal. The move has to follow the
        // start call, which still reads dialog.
        asked_dialog_ = std::move(dialog);
        return false;
    }
    return start_chooser(dialog);
}

void CoreAdapter::fail_dialog(std::string_view message) { fail_pending_dialog(message); }

void CoreAdapter::set_title_insets(float leading, float trailing) {
    // Without this early return, repeated calls with the same insets would each ask for a rebuild.
    if (core_.options.chrome_inset == leading && core_.options.chrome_trailing_inset == trailing)
        return;
    core_.options.chrome_inset = leading;
    core_.options.chrome_trailing_inset = trailing;
    core_.state_changed = true;
}

void CoreAdapter::force_look(std::optional<std::string> look) { forced_look_ = std::move(look); }

void CoreAdapter::set_unstated_look(bool dark) { unstated_dark_ = dark; }

// Copies the desktop's accent, look and motion settings into the core, and asks for a rebuild only
// if one of them differs. Full keyboard access is refreshed too, but does not count as a change.
bool CoreAdapter::follow_desktop() {
    const preferences::Desktop desktop = preferences::current();
    bool changed = runtime::pointer::set_system_accent(core_, desktop.accent.value_or(accent::DEFAULTS));
    const bool dark = preferences::window_dark(forced_look_, desktop.dark, unstated_dark_);
    if (dark != core_.options.dark) {
        core_.options.dark = dark;
        changed = true;
    }
    // Compared with the last desktop value and not with reduced_motion itself, so a different
    // reduced_motion set elsewhere lasts until the desktop's own setting changes.
    if (desktop.reduced_motion != core_.options.system_reduced_motion) {
        core_.options.system_reduced_motion = desktop.reduced_motion;
        core_.options.reduced_motion = desktop.reduced_motion;
        changed = true;
    }
    core_.keyboard.keys.full_keyboard_access = preferences::full_keyboard_access();
    if (changed)
        core_.state_changed = true;
    return changed;
}

void CoreAdapter::start_event_log() { core_.log_events = true; }

std::uint8_t CoreAdapter::background_is_dark() const {
    return runtime::root_background_is_dark(core_, false);
}

// Returns an error text, or nothing on success. Polling right after the dispatch runs the posted
// pick's handler before this returns, so a caller can look at its effects straight away.
std::optional<std::string> CoreAdapter::pick_menu(std::string_view key) {
    const std::shared_ptr<native_menu::Registry> registry = registry_.lock();
    if (!registry)
        return "no menu item " + std::string(key);
    if (auto picked = native_menu::Menus::dispatch_pick(registry, key, false, 0); !picked)
        return picked.error().message();
    (void)poll_services();
    return std::nullopt;
}

// Follows the same pattern as pick_menu: the press goes through the service's client, and
// run_shortcuts then handles it before the call returns.
std::optional<std::string> CoreAdapter::press_shortcut(const shortcuts::parse::Shortcut& chord) {
    const std::shared_ptr<shortcuts::service::Service> service = shortcut_service_.lock();
    if (!service)
        return shortcuts::ShortcutError::of(shortcuts::ShortcutError::Kind::AppNotRunning).message();
    if (auto pressed = service->client->call(chord); !pressed)
        return pressed.error().message();
    (void)run_shortcuts();
    return std::nullopt;
}

tooling::WindowState CoreAdapter::window_state() const {
    tooling::WindowState s;
    s.popup_menu = popup_state_json();
    s.title = core_.records.title.pending;
    s.animating = core_.flags.another_frame;
    s.dark = core_.options.dark;
    s.reduced_motion = core_.options.reduced_motion;
    s.time_scale = core_.time_scale;
    return s;
}

// Describes the front menu. With two requests queued, the front one open and anchored at a point,
// the text ends in "anchor":{"x":10,"y":20},"open":true,"queued":1}.
std::optional<std::string> CoreAdapter::popup_state_json() const {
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
    out += popups_->showing_ ? "true" : "false";
    out += ",\"queued\":";
    // Counts the requests behind the front one whether or not it is open, unlike Popups::queued.
    // The emptiness check at the top keeps this from going below zero.
    base::json::append_integer(out, std::uint64_t(core_.popups.size() - 1));
    out += "}";
    return out;
}

// Runs the handlers of presses stored since the last call, and returns true if at least one ran.
// Presses whose id has no handler, or whose service is gone, are discarded.
bool CoreAdapter::run_shortcuts() {
    if (!shortcut_guard_)
        return false;
    shortcut_guard_->drain();
    const std::shared_ptr<shortcuts::service::Service> service = shortcut_service_.lock();
    bool ran = false;
    for (shortcuts::service::Press& p : shortcut_presses_->take()) {
        // Held in a local for the length of the call, so the function object lives on even if the
        // handler changes its own registration.
        const shortcuts::service::Handler handler = service ? service->handler_of(p.id) : nullptr;
        if (!handler)
            continue;
        ran = true;
        run_handler([&](native_menu::StateRef, el_tx::Tx& tx) {
            // The text belongs to this one press. It is removed again after the handler, so that
            // nothing using the same transaction later takes it for its own.
            tx.shortcut_text = std::move(p.text);
            handler(core_.state, tx);
            tx.shortcut_text.reset();
            return true;
        });
    }
    return ran;
}

// Offers selected text as the primary selection. Secure fields are never offered, and a bare
// caret, where anchor equals focus, leaves the last offer standing.
void CoreAdapter::offer_primary(clipboard::service::Service& service) {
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
    // A new mark can still cover the same text, for example when an equal word is selected
    // elsewhere. The hash then stops it from being written again.
    if (selected.empty() || hash == primary_hash_)
        return;
    primary_hash_ = hash;
    clipboard::service::Write w;
    w.selection = clipboard::service::Selection::Primary;
    w.content = clipboard::content::ClipboardContent::from(base::SecretString(selected));
    service.write(std::move(w));
}

// Uses the last pointer position and does nothing unless an editable field lies there. The field
// gets the focus at once, while the text comes later through the inbox as a paste for that path.
void CoreAdapter::paste_primary() {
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

// Gives 2 for a rich field and 1 for a plain one. A read without a field, a field that is not the
// focused one, and a secure field all give 0.
std::uint8_t CoreAdapter::copy_class(const std::optional<std::string>& field) const {
    const std::optional<std::size_t> focused = runtime::keys::focused_input(core_);
    if (!field || !focused || core_.focus.key != field)
        return 0;
    const el::BoundInput* input = core_.nodes[*focused].input.get();
    if (!input || input->edit.secure)
        return 0;
    return input->edit.rich ? 2 : 1;
}

void CoreAdapter::begin_drag_out() {
    std::optional<runtime::DragOutRequest> r = runtime::pointer::take_drag_out(core_);
    if (!r)
        return;
    auto* service = clipboard::service::installed();
    if (!service || !native_number_) {
        // With no service or no native window the drag cannot start. An end is queued at once, so
        // that the element which began the drag is still told that it is over.
        core_.shared_events->push_back(runtime::action::DragEndRecord{std::move(r->key), 3});
        return;
    }
    const float scale = core_.pixel_scale > 0 ? core_.pixel_scale : 1.0f;
    // The callback keeps the inbox and a copy of the key, not the adapter. The outcome therefore
    // travels through the inbox and take_wake_message like any other answer.
    service->drag_out(
        host::drag_out_of(*r, *native_number_, scale),
        [inbox = inbox_, key = r->key](std::uint8_t outcome) { inbox->deliver_drag_end(key, outcome); });
}

clipboard::service::Write CoreAdapter::clipboard_write(el_tx::ClipboardWrite w) {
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
    // Seconds and nanoseconds are added into one duration: 30 and 500,000,000 give 30.5 seconds.
    // Without a delay the expiry is left unset.
    if (w.delay)
        out.expiry = std::chrono::seconds(w.delay->secs) + std::chrono::nanoseconds(w.delay->nanos);
    return out;
}

// Shows the menu bar as a pop-up menu, with each top-level title as a submenu. The request is only
// queued here, and present_popups displays it.
void CoreAdapter::open_menu_bar() {
    if (!native_menu::on_main_thread() || !native_menu::bar().main)
        return;
    auto entries = std::make_shared<std::vector<std::shared_ptr<native_menu::Entry>>>();
    popup_menu::PopupMenu menu;
    // Top-level items without a submenu, or whose submenu has nothing usable in it, are left out.
    // If that leaves no items, no pop-up is queued.
    for (const auto& top : native_menu::bar().main->items)
        if (top->submenu)
            if (auto items = menu_bar_items(*top->submenu, *entries); !items.empty())
                menu.items.push_back(popup_menu::PopupMenu::Item::submenu_of(top->title, std::move(items)));
    if (menu.items.empty())
        return;
    popup_menu::Request request{std::move(menu), popup_menu::PopupAnchor::at(0, 0), {}, nullptr};
    // The callback shares ownership of entries, which keeps the menu entries alive until the
    // pop-up is answered. An empty id means that it was closed without a choice.
    request.completion = [this, entries](std::optional<std::string_view> id) {
        if (!id)
            return;
        // The id is the decimal index that menu_bar_items assigned, so "4" stands for the fifth
        // entry collected.
        const std::size_t n = std::stoul(std::string(*id));
        if (n < entries->size())
            menu_pick(*(*entries)[n]);
    };
    core_.popups.push_back(base::make_rc<popup_menu::Request>(std::move(request)));
}

// Converts one menu and, by recursion, its submenus. All levels append to the same entries list,
// so ids run on across them: if a submenu uses 0 and 1, the next item outside it gets 2.
std::vector<popup_menu::PopupMenu::Item>
CoreAdapter::menu_bar_items(const native_menu::Menu& menu,
                            std::vector<std::shared_ptr<native_menu::Entry>>& entries) {
    using native_menu::Role;
    using Item = popup_menu::PopupMenu::Item;
    std::vector<Item> out;
    for (const auto& e : menu.items) {
        if (e->separator) {
            // Skipped items could leave separators at the top or side by side, so one is added
            // only after a real item. The loop at the end removes any left at the bottom.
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
        // Checked after the submenu branch, so that a parent item without a role of its own still
        // keeps its children.
        if (e->role == Role::None)
            continue;
        // The id has to be taken before the entry is pushed, while the size of the list still
        // equals the index the entry will get.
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

// Returns false when the role has no action here, and menu_key then passes the key on to the
// window. The key pointer is null when the item was picked from a pop-up instead of by a press.
bool CoreAdapter::run_menu_item(native_menu::Entry& e, const quarn::keys::KeyInput* k) {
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
        // Hiding and quitting only set flags, which the window collects through take_minimise and
        // take_request.
        minimise_ = true;
        return true;
    case Role::Quit:
        quit_ = true;
        return true;
    default:
        return false;
    }
}

void CoreAdapter::menu_pick(native_menu::Entry& e) { (void)run_menu_item(e, nullptr); }

void CoreAdapter::focus_menus() {
    if (native_menu::on_main_thread())
        native_menu::bar().key_window = &key_window_;
}

bool CoreAdapter::menu_key(native_menu::Entry& hit, const quarn::keys::KeyInput& k) {
    return run_menu_item(hit, &k) || window_key(k);
}

// Delivers a key to the program, bypassing the menus. The old value of routing_ is saved and
// restored, so a nested call does not end the guard of the outer one.
bool CoreAdapter::window_key(const quarn::keys::KeyInput& k) {
    const bool was_routing = std::exchange(routing_, true);
    std::optional<quarn::keys::KeyEvent> event;
    runtime::action::MenuCommand command;
    if (k.pressed) {
        event = quarn::keys::map_key(k.logical, k.modifiers);
        // A record left by the menus for this press becomes a command to go with it. Releases skip
        // this block, so they carry neither an event nor a command.
        if (event)
            if (std::optional<native_menu::PendingKey> record = native_menu::take_unhandled(&*event))
                command = menu_command(std::move(*record));
    }
    bool changed = false;
    if (has_key_hook() && event && key_hook(*event)) {
        changed = true; // the program used the press: the menu's part is dropped
    } else {
        // The command is passed by address and its kind is read only afterwards, so what host::key
        // leaves in it decides whether carry_out runs.
        changed = host::key(core_, k, &command);
        if (command.kind != runtime::action::MenuCommand::Kind::None)
            changed = carry_out(command, k.repeat) || changed;
    }
    routing_ = was_routing;
    return changed;
}

// Any kind other than Close or Minimise becomes an Item command, and the stored pick is moved
// along in every case.
runtime::action::MenuCommand CoreAdapter::menu_command(native_menu::PendingKey record) {
    using Kind = native_menu::PendingKey::Kind;
    using Command = runtime::action::MenuCommand::Kind;
    runtime::action::MenuCommand c;
    c.kind = record.kind == Kind::Close      ? Command::CloseWindow
             : record.kind == Kind::Minimise ? Command::Minimise
                                             : Command::Item;
    c.action = std::move(record.pick);
    return c;
}

bool CoreAdapter::carry_out(const runtime::action::MenuCommand& command, bool repeat) {
    using Kind = runtime::action::MenuCommand::Kind;
    // Holding the keys down closes or minimises the window once, while a menu item fires again on
    // each repeat.
    if (repeat && command.kind != Kind::Item)
        return false;
    switch (command.kind) {
    case Kind::CloseWindow:
        // Closing goes through run_handler, so it is recorded in a transaction just as if a
        // handler of the program had asked for it.
        return run_handler([](native_menu::StateRef, el_tx::Tx& tx) {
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

// Hands over a pending content size once. The spring is filled in either way, with a default one
// when nothing is animated, whereas take_frame_request leaves it unset in that case.
std::optional<host::FrameRequest> CoreAdapter::take_content_fit() {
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

// Secure input is on only while a secure field has the focus and the window is active. Activity
// that is not yet known counts as inactive.
void CoreAdapter::follow_secure_input() {
    const std::optional<std::size_t> focused = runtime::keys::focused_input(core_);
    const edit::TextEdit* e = focused ? runtime::keys::edit_of(core_, *focused) : nullptr;
    secure_input_.set(e && e->secure && activation_.active.value_or(false));
}

bool CoreAdapter::take_fn_key() {
    if (!fn_key_)
        return false;
    bool changed = false;
    for (const bool pressed : fn_key_->take())
        changed = host::fn_key(core_, pressed) || changed;
    return changed;
}

// Returns false when the chooser is running and its answer will come through take_chooser_answer.
// On failure the request is answered with no paths, so that it does not stay open, and the result
// is true.
bool CoreAdapter::start_chooser(const file_dialog::Pending& dialog) {
    auto started = file_dialog::Chooser::start(dialog, services_wake_);
    if (started.ok()) {
        chooser_ = std::move(*started);
        return false;
    }
    // A missing dialog program is reported once per process, since each later request would fail
    // the same way. Other errors are printed every time.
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

bool CoreAdapter::take_portal_answer() {
    if (!portal_dialog_)
        return false;
    std::optional<file_dialog::PortalOutcome> outcome = portal_dialog_->take();
    if (!outcome)
        return false;
    portal_dialog_.reset();
    // Relies on asked_dialog_ being set whenever portal_dialog_ is. present_dialogs fills both
    // together, and stop_interactions clears both.
    const file_dialog::Pending dialog = std::move(*asked_dialog_);
    asked_dialog_.reset();
    using K = file_dialog::PortalOutcome::Kind;
    // portal_dialog_ is already cleared at this point, so the chooser takes over as the only open
    // dialog for the same request.
    if (outcome->kind == K::NoPortal)
        return start_chooser(dialog);
    if (outcome->kind == K::Failed)
        std::fprintf(stderr, "quarn: file dialog: %s\n", outcome->error.c_str());
    // Stays empty unless a file was chosen, so a failed or cancelled dialog still answers the
    // request. A chosen path becomes a list of one.
    std::optional<std::vector<std::string>> paths;
    if (outcome->kind == K::Chosen)
        paths.emplace(1, std::move(outcome->path));
    return !runtime::answer_file_dialog(core_, std::move(paths));
}

bool CoreAdapter::take_chooser_answer() {
    if (take_portal_answer())
        return true;
    if (!chooser_)
        return false;
    // Two levels of optional: an empty outer one means the chooser is still open, and an empty
    // inner one means that it closed without a choice.
    std::optional<std::optional<std::string>> answer = chooser_->take();
    if (!answer)
        return false;
    chooser_.reset();
    std::optional<std::vector<std::string>> paths;
    if (*answer)
        paths.emplace(1, std::move(**answer));
    return !runtime::answer_file_dialog(core_, std::move(paths));
}

bool CoreAdapter::fail_pending_dialog(std::string_view message) {
    const auto& pending = core_.records.file_dialogs.pending;
    // pending refers to the core's own record, so this must be read before the call below can
    // change it. It is true only for a request that has not been presented yet.
    const bool waiting = pending && !pending->presented;
    runtime::fail_file_dialog(core_, message);
    return waiting;
}

} // namespace quarn::host
