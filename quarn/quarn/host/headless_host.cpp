/*
 * Plays one application window for a tooling run by turning queued commands and scripted events
 * into calls on the runtime port. Each `turn` drains posts, shared requests, handle events and the
 * runtime's own requests in that order, and its answer comes from the last visibility or focus
 * command served. Visibility is held in three places, `shown_`, the runtime and
 * `shared_->visible`, which the constructor, `visibility` and `hide` change together. Geometry
 * lives in `rect_`, in desktop points, and each change of it is passed on to the runtime.
 */
#include "quarn/quarn/host/headless_host.hpp"

#include <cmath>
#include <cstdio>

#include "quarn/quarn/tooling/json.hpp"
#include "quarn/quarn/window/reopen.hpp"

namespace quarn::host {

HeadlessHost::HeadlessHost(HeadlessConfig config, RuntimePort& runtime, app::Handle shared,
                           const tooling::VirtualDesktop& desktop)
    : config_(std::move(config)), rt_(runtime), shared_(std::move(shared)), desktop_(&desktop),
      position_(config_.options.position), size_px_(config_.options.size) {
    // Transparent and undecorated windows have square corners; others report a radius of 10.
    radius_ = config_.options.transparent || config_.options.undecorated ? 0.0f : 10.0f;
    // A provisional rect at the origin: `open_on_desktop` works out the real one from `position_`
    // and `size_px_`.
    rect_ = {0, 0, config_.size.first, config_.size.second};
    shown_ = config_.options.active && config_.show_at_launch;
    rt_.set_visible(shown_);
    shared_->visible.store(shown_);
    if (!shown_)
        rt_.drop_animation_wake();
}

void HeadlessHost::say(std::string_view line) const {
    if (config_.message) {
        config_.message(line);
        return;
    }
    std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
    std::fflush(stderr);
}

void HeadlessHost::open_on_desktop(const tooling::VirtualDesktop& desktop) {
    desktop_ = &desktop;
    const tooling::VirtualDisplay& display = desktop.display_at(position_);
    std::pair<float, float> size{rect_.width, rect_.height};
    // A size given in pixels becomes points by the scale of the display the window opens on: 1600
    // by 1200 at scale 2 opens as 800 by 600. Without one, the size in points stays.
    if (size_px_)
        size = {float(size_px_->first) / display.scale, float(size_px_->second) / display.scale};
    rect_ = desktop.open_at(position_, size);
    fit_runtime();
}

void HeadlessHost::fit_runtime() {
    if (rt_.fits_content())
        rt_.mark_rebuild(false);
    rt_.set_viewport({rect_.width, rect_.height}, rt_.pixel_scale());
    rt_.set_screen_origin({rect_.x, rect_.y});
}

void HeadlessHost::move_to(window::Point origin) {
    // Only the origin changes, so the viewport is left as it is and nothing is laid out again.
    rect_.x = origin.x;
    rect_.y = origin.y;
    rt_.set_screen_origin(origin);
}

void HeadlessHost::place(const window::Placement& placement, double t) {
    const auto [display, frame] = desktop_->place(placement, rect_.width, rect_.height);
    using tooling::json::number_text;
    std::string object = "{\"display\":" + std::to_string(display) + ",\"frame\":[" + number_text(frame.x) +
                         "," + number_text(frame.y) + "," + number_text(frame.width) + "," +
                         number_text(frame.height) + "],\"t\":" + number_text(t) +
                         ",\"window\":" + tooling::json::quoted(config_.name) + "}";
    // The prefix belongs to the printed line alone; `placed_` keeps the bare JSON object for
    // `state_json`.
    const std::string line = "quarn-placed " + object;
    if (config_.print) {
        config_.print(line);
    } else {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    placed_ = std::move(object);
    // The starting position from the options is spent once a placement has decided where the
    // window is.
    position_.reset();
    rect_ = frame;
    fit_runtime();
}

std::pair<bool, bool> HeadlessHost::turn(double t) {
    std::pair<bool, bool> answer{false, false};
    for (auto& post : shared_->take_posts()) {
        app::PostContext cx;
        post(cx);
    }
    // Taken after the posts ran, so what a post asks of the shared handle is served in this same
    // turn.
    app::Requests r = shared_->take_requests();
    if (r.window_move)
        move_to(desktop_->to_points({r.window_move->x, r.window_move->y}));
    // `message` carries a placement. It comes after the plain move, so when both are asked for the
    // placement decides the final rect.
    if (r.message)
        place(*r.message, t);
    if (r.window_request)
        answer = visibility(*r.window_request);
    // Checked after the visibility request: a hidden window asked to show and take focus in one
    // turn is shown by then and answers {true, true}. Focus alone never shows a hidden window.
    if (r.focus && shown_)
        answer = {true, true};
    if (config_.handle) {
        for (auto& ev : config_.handle->take_headless()) {
            using K = window::WakeKind;
            switch (ev.kind) {
            case K::Move:
                if (auto* p = std::get_if<window::WindowPosition>(&ev.payload))
                    move_to(desktop_->to_points({p->x, p->y}));
                break;
            case K::Place:
            case K::PlaceAgain:
            // With no native window to wait for, all three kinds place at once, at this turn's
            // time.
            case K::PlaceLater:
                if (auto* p = std::get_if<window::Placement>(&ev.payload))
                    place(*p, t);
                break;
            case K::Visibility:
                if (auto* v = std::get_if<window::Visibility>(&ev.payload))
                    answer = visibility(*v);
                break;
            case K::Focus:
                if (shown_)
                    answer = {true, true};
                break;
            default:
                break;
            }
        }
    }
    // The runtime's own window actions; callbacks that keep asking are served a few passes.
    for (int pass = 0; pass < REQUEST_PASSES; ++pass) {
        if (rt_.take_request() == RuntimeRequest::Close)
            close();
        // Read again on each pass, because the close just above may have hidden the window. A
        // hidden window can't present a menu or dialog, so those waiting are ended rather than
        // left pending.
        if (shown_) {
            rt_.open_pending_popup();
        } else {
            drop_popups();
            if (rt_.dialog_pending())
                rt_.fail_dialog(HIDDEN_DIALOG);
        }
        // The body runs at least once; requests still left after the last pass keep `busy` true
        // and wait for the next turn.
        if (!rt_.requests_pending())
            break;
    }
    return answer;
}

bool HeadlessHost::busy() const {
    return shared_->has_pending() || rt_.requests_pending() ||
           (config_.handle && config_.handle->headless_pending());
}

bool HeadlessHost::families_behind(std::uint64_t generation) const {
    // Work that hasn't run yet counts as behind whatever the generation, since its effects aren't
    // in it.
    if (rt_.work_pending() || rt_.actions_queued() || rt_.handler_requests() || rt_.drag_ends_waiting())
        return true;
    return rt_.families_behind(generation);
}

void HeadlessHost::inject(const window::WindowEvent& e) {
    using K = window::WindowEvent::Kind;
    switch (e.kind) {
    case K::Focused:
    case K::Unfocused:
        rt_.set_window_active(e.kind == K::Focused);
        break;
    case K::ModifiersChanged:
        rt_.modifiers_changed(e.modifiers);
        break;
    case K::PointerMoved:
        rt_.pointer_moved(e.x, e.y);
        break;
    case K::PointerLeft:
        rt_.pointer_left();
        break;
    case K::Button:
        if (e.button == 1)
            e.pressed ? rt_.primary_down(e.x, e.y) : rt_.primary_up(e.x, e.y);
        else if (e.button == 3)
            e.pressed ? rt_.secondary_down(e.x, e.y) : rt_.secondary_up(e.x, e.y);
        else
            rt_.other_button(e.button, e.pressed);
        break;
    case K::Wheel:
        rt_.wheel(e.dx, e.dy, e.pixel_delta, 1);
        break;
    case K::Key:
        if (e.key)
            rt_.key(*e.key);
        break;
    case K::Text:
        rt_.text(e.text.view());
        break;
    case K::Composition:
        rt_.composition(e.text.view(), composition_caret(e));
        break;
    default:
        break;
    }
}

window::HostStatus HeadlessHost::status() const {
    return {last_activation_, !closed_ && !config_.panel, shown_, false, config_.keeps_alive};
}

bool HeadlessHost::reopen_hook(bool some_shown) {
    // False means either that no callback could run or that it declined. Once it has run, a
    // rebuild is marked whatever it answered, as it may have changed state.
    if (closed_ || !config_.on_reopen)
        return false;
    const bool handled = config_.on_reopen(some_shown);
    rt_.mark_rebuild(false);
    return handled;
}

// Showing a window that is already visible changes nothing but still answers true first. The
// second value is true for Activate, and for Show only when the window is a launcher. A closed
// window can't be shown again.
std::pair<bool, bool> HeadlessHost::visibility(const window::Visibility& command) {
    using K = window::Visibility::Kind;
    switch (command.kind) {
    case K::Activate:
    case K::Show:
        if (closed_)
            return {false, false};
        if (!shown_) {
            if (!config_.launcher)
                rt_.mark_rebuild(false);
            shown_ = true;
            rt_.set_visible(true);
            shared_->visible.store(true);
        }
        return {true, command.kind == K::Activate ? true : config_.launcher};
    case K::Hide:
        hide();
        return {false, false};
    case K::Close:
        close();
        return {false, false};
    }
    return {false, false};
}

void HeadlessHost::hide() {
    if (!shown_)
        return;
    // `fetch_add` returns the count before the addition, so a counter at 4 stores 5 here. The
    // counter is shared, so a larger number means a later hide; the early return above keeps a
    // repeated hide from taking a new one.
    last_activation_ = window::HIDES.fetch_add(1) + 1;
    drop_popups();
    rt_.drain_dialogs();
    rt_.pointer_left();
    shown_ = false;
    rt_.set_visible(false);
    rt_.drop_animation_wake();
    shared_->visible.store(false);
}

void HeadlessHost::close() {
    // With `hide_on_close`, closing a hidden window does nothing, and the close hook doesn't run a
    // second time.
    if (closed_ || (!shown_ && config_.hide_on_close))
        return;
    rt_.run_close_hook();
    rt_.mark_rebuild(false);
    if (shown_)
        hide();
    // `closed_` stays false here, so a later Show can bring the window back.
    if (config_.hide_on_close)
        return;
    // `hide` was skipped if the window was already hidden, so its menus and dialogs are ended
    // here.
    drop_popups();
    rt_.drain_dialogs();
    closed_ = true;
}

void HeadlessHost::drop_popups() {
    // Finishing a menu with no item can run a callback that queues another, hence the bound on
    // passes. Whatever outlasts it is reported and discarded.
    for (int pass = 0; pass < POPUP_PASSES && rt_.popups_queued() > 0; ++pass)
        rt_.finish_popup(std::nullopt);
    if (const std::size_t left = rt_.popups_queued(); left > 0) {
        say("quarn: pop-up menu callbacks kept asking for menus while their window went away; dropping " +
            std::to_string(left));
        rt_.drop_popups();
    }
}

bool HeadlessHost::finish_popup(std::optional<std::string> item) { return rt_.finish_popup(std::move(item)); }

std::string HeadlessHost::state_json() const {
    tooling::WindowState s = rt_.window_state();
    s.placed = placed_;
    return tooling::window_state_json(s);
}

} // namespace quarn::host
