/*
 * Drives one native window for the runtime: the event loop calls in with turns, wakes, window
 * events and steps, and the host turns them into runtime input, frames and window changes. Input
 * reaches rt_, a change there asks for a redraw, and the redraw event leads to draw() and the
 * frame drawer; apply_requests() then carries out what the handlers asked for. native_, win_ and
 * gpu_ are set together in create_window() and dropped together in release(), so a hidden window
 * may have none of them while the runtime lives on. The work of a window off screen goes through
 * advance(), which runs the runtime without drawing. resume() has to come first, because wakes
 * before it are dropped. publish() ends the loop-facing paths so that other holders of shared_
 * read the current visibility.
 */
#include "quarn/quarn/host/window_host.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/timeline.hpp"
#include "quarn/quarn/app/app_icon.hpp"
#include "quarn/quarn/ready_signal/ready_signal.hpp"
#include "quarn/quarn/video/player.hpp"
#include "quarn/quarn/window/reopen.hpp"
#include "quarn/quarn/window/surface_choice.hpp"

namespace quarn::host {

using namespace std::chrono_literals;
using window::Instant;

// Holds a wake back until one 60 Hz frame has passed since the last frame. With the last frame at
// 100 ms, a wake at 105 ms moves to 116.667 ms, while one at 130 ms stays. No wake gives no
// deadline, and without an earlier frame the wake is used as it is.
std::optional<Instant> frame_deadline(std::optional<Instant> wake, std::optional<Instant> frame_time) {
    if (!wake || !frame_time)
        return wake;
    return std::max(*wake, *frame_time + std::chrono::nanoseconds(16'667'000));
}

// A size in the options wins over the `size` argument, and pixel_size tells the window system
// which of the two it got: options of 800 by 600 give 800, 600 and true. create_window()
// overwrites the level, panel and visibility afterwards, and the position when one was set at run
// time.
window::WindowAttrs window_attrs(const window::WindowOptions& o, const std::string& title,
                                 std::optional<window::SizePt> app_min, bool active, window::SizePt size) {
    window::WindowAttrs a;
    a.title = title;
    const auto min = window::min_inner_size(o, app_min);
    a.min_width = min.first;
    a.min_height = min.second;
    a.max_size = o.max_size;
    a.width = o.size ? float(o.size->first) : size.first;
    a.height = o.size ? float(o.size->second) : size.second;
    a.pixel_size = o.size.has_value();
    a.vulkan = true;
    a.position = o.position;
    a.transparent = o.transparent;
    a.undecorated = o.undecorated;
    a.resizable = o.resizable;
    a.level = o.level;
    a.click_through = o.click_through;
    a.corner_radius = o.corner_radius;
    a.circular_corners = o.circular_corners;
    a.active = active;
    return a;
}

// The options give only the starting level; a Level wake replaces level_, and create_window()
// reads level_, so a window made again keeps the latest one. The drawer may be null, in which case
// draw() just counts the frame as presented.
WindowHost::WindowHost(HostConfig config, RuntimePort& runtime, app::Handle shared, FrameDrawer* drawer)
    : config_(std::move(config)), rt_(runtime), shared_(std::move(shared)), drawer_(drawer),
      level_(config_.options.level) {
    if (config_.title_buttons)
        buttons_.emplace(config_.title_buttons->first, config_.title_buttons->second);
}

WindowHost::~WindowHost() {
    // The window's pacing state points at the native window: it goes first.
    win_.reset();
    native_.reset();
}

// A closed host, or one whose window was released, reads as not visible whatever visible_ still
// says.
void WindowHost::publish() { shared_->visible.store(!closed_ && native_ && visible_); }

// Sets needs_draw_ along with the native request. Code that wants the same frame put on screen
// again goes round this method, so that the flag stays clear, as the Exposed event and the popup
// redraw do.
void WindowHost::request_redraw() {
    if (!native_)
        return;
    needs_draw_ = true;
    native_->request_redraw();
}

// Runs the runtime without drawing and tells whether something may have changed. With no queued
// action and no waiting drag end it only ticks the timers. Otherwise it runs one frame, and a
// second when the first reports a change, and returns true even when neither did.
bool WindowHost::advance() {
    if (!rt_.actions_queued() && !rt_.drag_ends_waiting())
        return rt_.tick_timers();
    bool changed = rt_.frame(0, 0);
    if (changed)
        rt_.frame(0, 0);
    return true;
}

// The bookkeeping after a window has gone on screen; callers show win_ first. Setting `revealed`
// takes the first-frame poll out of next_deadline(). Readiness is signalled here only if a first
// frame is ready; otherwise it follows from first_frame_presented() or from the deadline in
// step().
void WindowHost::mark_shown() {
    visible_ = true;
    occluded_ = false;
    rt_.set_visible(true);
    live_visible_ = true;
    if (win_)
        win_->first_frame.revealed = true;
    if (native_)
        emit("shown", native_->native_number());
    signal_ready();
}

void WindowHost::signal_ready() {
    if (visible_ && win_ && win_->first_frame.ready)
        signal_ready_now();
}

// The exchange latches the signal for the life of the host, so a window that is released and
// created again doesn't report ready a second time.
void WindowHost::signal_ready_now() {
    if (std::exchange(ready_signalled_, true))
        return;
    if (config_.on_ready && native_)
        config_.on_ready(app::WindowCreated{config_.key, native_->native_number()});
    // Only the process's first call writes the file.
    ready_signal::ready();
}

// ---- the host table -------------------------------------------------------------------

void WindowHost::turn(window::EventLoop& loop, const window::StartCause& cause) {
    // One reading of the clock serves the whole turn, so that every deadline below is compared
    // with the same instant. The steps up to the cause check run on each turn; the runtime's
    // timers after it run only when the wait wasn't cut short by an event.
    const Instant now = loop.now();
    // create_window() leaves the generation at NO_ICON_YET, so this holds for a new window as well
    // as after the program changes its icon. Waiting for `drawn` keeps the icon from delaying the
    // first frame.
    if (native_ && (!win_ || win_->first_frame.drawn) && icon_generation_ != app::app_icon_generation())
        apply_icon(*native_);
    if (win_) {
        auto& ff = win_->first_frame;
        // While the first frame is late, each poll asks for another redraw and sets the next poll
        // FIRST_FRAME_RETRY later. Once give_up_at is reached the polling ends: a ready frame
        // reveals the window, and without one the launch error is set.
        if (ff.poll_at && now >= *ff.poll_at) {
            if (now < ff.give_up_at) {
                ff.poll_at = now + window::win::FIRST_FRAME_RETRY;
                request_redraw();
            } else {
                ff.poll_at.reset();
                // Nothing waits any more: a deadline left behind would wake the loop for ever.
                ff.ready_deadline.reset();
                if (ff.ready)
                    reveal(loop);
                else
                    shared_->set_launch_error(FIRST_FRAME_LATE);
            }
        }
    }
    // Once the settling time is over the window counts as uncovered again, and the redraw makes up
    // for the frames held back further down.
    if (settle_deadline_ && now >= *settle_deadline_) {
        settle_deadline_.reset();
        occluded_ = false;
        if (config_.launcher || visible_)
            request_redraw();
    }
    if (win_ && !visible_ && win_->hidden.take_due(now))
        request_redraw();
    if (tips_.poll(now))
        apply_tip();
    if (cause.kind == window::StartCause::Kind::WaitCancelled || cause.kind == window::StartCause::Kind::Init)
        return;
    // next_deadline() uses the same frame_deadline() call, so the loop wakes at an instant this
    // test accepts. Comparing a different time here would make the loop wake early, find nothing
    // due and wake again at once.
    auto due = frame_deadline(rt_.next_wake(), rt_.frame_time());
    if (!due || *due > now)
        return;
    // Off screen the timers still run, and what they ask for is applied here because no draw will
    // do it. A launcher is also drawn while hidden, so a change there can lead to a redraw.
    if (!native_ || !visible_) {
        const bool changed = advance();
        rt_.pump_clipboard();
        apply_requests(loop);
        if (config_.launcher && changed && native_ && (visible_ || win_->hidden.changed(now)))
            request_redraw();
        return;
    }
    const bool first_frame_polling = win_ && win_->first_frame.poll_at;
    // A covered or still settling window advances its timers without drawing. Polling for the
    // first frame overrides the settling wait, since the window can't be revealed without that
    // frame; it doesn't override being covered.
    if ((!config_.launcher && occluded_) || (settle_deadline_ && !first_frame_polling)) {
        advance();
        return;
    }
    needs_draw_ = true;
    request_redraw();
}

// Gives the earliest instant at which this host has something to do, or nothing, when only an
// event can bring work. Each call to `earliest` can only move the result forward: from none, 40 ms
// gives 40, then 25 gives 25, and an empty time leaves 25.
std::optional<Instant> WindowHost::next_deadline(Instant now) {
    std::optional<Instant> out = frame_deadline(rt_.next_wake(), rt_.frame_time());
    auto earliest = [&](std::optional<Instant> t) {
        if (t && (!out || *t < *out))
            out = t;
    };
    // The poll counts only while a reveal is waiting for the frame. A window already on screen, or
    // one nobody has asked to show, doesn't wake the loop for it.
    if (win_ && !win_->first_frame.revealed && win_->first_frame.reveal_requested)
        earliest(win_->first_frame.poll_at);
    // The step signals readiness at the deadline when no frame was ready by then.
    if (win_ && !ready_signalled_)
        earliest(win_->first_frame.ready_deadline_now());
    if (win_ && !visible_)
        earliest(win_->hidden.deadline());
    // Work pending in a visible window is looked at again within about a frame, even when no timer
    // is set.
    if (native_ && visible_ && rt_.work_pending())
        earliest(now + 16ms);
    // Set by skip_frame() when the surface gave no image; it lets the loop come back without an
    // event.
    earliest(retry_at_);
    if (native_ && visible_)
        earliest(tips_.deadline());
    return out;
}

// Runs its body once. resumed_ is set only after the window is made, because create_window() and
// activate() read it: during launch the options decide whether the window is active, and from then
// on a plain window is created active and given focus.
void WindowHost::resume(window::EventLoop& loop) {
    if (resumed_)
        return;
    // Work posted before the loop started runs before the window is made, so the window is created
    // after whatever it changed.
    for (auto& post : shared_->take_posts()) {
        app::PostContext cx;
        post(cx);
    }
    if (config_.launcher) {
        create_window(loop, std::nullopt, false);
        if (config_.show_at_launch && config_.options.active)
            show(loop);
    } else if (config_.show_at_launch) {
        activate(loop, std::nullopt);
    }
    resumed_ = true;
    // Videos play for real from the first window on; until then they show posters.
    video::enable_playback();
    pump_services(loop, false);
    publish();
}

// A wake that arrives before resume() is dropped. Posts and requests queued in shared_ survive
// that, since resume() pumps them itself. The payload is tested with get_if in the cases that use
// one, so a wake carrying another type changes nothing.
void WindowHost::wake(window::EventLoop& loop, window::WakeEvent ev) {
    using K = window::WakeKind;
    if (!resumed_)
        return;
    if (ev.kind != K::Draw && native_)
        needs_draw_ = false;
    switch (ev.kind) {
    case K::Draw:
        // The display link's tick: a frame the window's own pacing asked for.
        needs_draw_ = true;
        if (native_ && win_)
            draw(loop);
        apply_requests(loop);
        break;
    case K::Services:
        pump_services(loop, true);
        break;
    case K::LiveData:
        // Nothing is drawn for live data while the window is hidden or covered; becoming visible
        // again asks for its own redraw.
        if (live_visible_ && visible_ && !occluded_ && rt_.work_pending())
            request_redraw();
        break;
    case K::Place:
    case K::PlaceAgain:
    case K::PlaceLater:
        if (auto* p = std::get_if<window::Placement>(&ev.payload))
            set_placement(loop, *p);
        break;
    case K::Visibility:
        if (auto* v = std::get_if<window::Visibility>(&ev.payload))
            set_visibility(loop, *v);
        apply_requests(loop);
        break;
    case K::Focus:
        if (native_) {
            if (native_->minimised())
                native_->restore();
            win_->focus();
        }
        break;
    case K::Move:
        if (auto* p = std::get_if<window::WindowPosition>(&ev.payload))
            set_position(loop, *p);
        break;
    case K::Level:
        if (auto* b = std::get_if<std::uint8_t>(&ev.payload)) {
            // The level travels as an unsigned byte and is read back as signed, so 255 becomes -1.
            // It is stored even without a window, for create_window() to apply later.
            level_ = std::int8_t(*b);
            if (native_)
                native_->set_level(level_);
        }
        break;
    case K::Appearance:
        rt_.follow_desktop();
        if (native_ && visible_)
            request_redraw();
        apply_requests(loop);
        break;
    case K::Reopen:
        break;
    }
    publish();
}

void WindowHost::window_event(window::EventLoop& loop, window::WindowId id, const window::WindowEvent& e) {
    using K = window::WindowEvent::Kind;
    // Events of a window that is gone are dropped; a close still closes a released window.
    if (e.kind != K::CloseRequested && (!native_ || !owns(id))) {
        publish();
        return;
    }
    // Clears the mark left by an earlier request; a handler below that needs a frame sets it again
    // through request_redraw(). A redraw event leaves it alone, because the mark belongs to the
    // very request being served.
    if (e.kind != K::RedrawRequested)
        needs_draw_ = false;
    switch (e.kind) {
    case K::CloseRequested:
        close(loop);
        apply_requests(loop);
        break;
    case K::Resized:
        resized(e.a, e.b);
        break;
    case K::Moved:
        if (native_)
            refresh_origin();
        break;
    case K::Focused:
    case K::Unfocused:
        // A window that shows only once its first frame is ready has no focus to speak of.
        if (config_.launcher && win_ && !win_->first_frame.ready)
            break;
        rt_.set_window_active(e.kind == K::Focused);
        if (buttons_ && buttons_->set_active(e.kind == K::Focused))
            request_redraw();
        // Text input follows the focus: the input method sends nothing to a window without it.
        native_->set_ime(e.kind == K::Focused);
        apply_requests(loop);
        if (rt_.work_pending())
            request_redraw();
        break;
    case K::RedrawRequested:
        draw(loop);
        apply_requests(loop);
        break;
    case K::Exposed:
        // Pixels another window covered (a menu that closed, without a compositor) are gone:
        // the next frame is drawn whole, even when nothing in it changed.
        if (native_)
            native_->request_redraw();
        break;
    case K::ScaleChanged:
        // The surface takes the new pixel size before the viewport is derived from it. A window
        // that reports a zero size keeps its old surface and viewport.
        if (win_) {
            const auto [w, h] = native_->inner_size_px();
            if (w && h)
                win_->resize_surface(w, h);
            set_viewport_from_window();
            refresh_origin();
            request_redraw();
        }
        break;
    case K::Occluded:
        // `pressed` carries whether the window is covered. A launcher ignores these events.
        if (!config_.launcher) {
            occluded_ = e.pressed;
            settle_deadline_.reset();
            if (win_)
                win_->miss_backoff = window::win::MISS_BACKOFF;
            live_visible_ = visible_ && !occluded_;
            rt_.set_visible(live_visible_);
            // Animation, secure input and pacing all stop while nobody can see the window.
            // Uncovering marks a rebuild before the redraw, because the runtime was told it was
            // invisible and its last frame may be out of date.
            if (occluded_) {
                rt_.drop_animation_wake();
                rt_.secure_input_off();
                if (win_)
                    win_->stop_pacing();
                suspended_ = true;
            } else {
                rt_.mark_rebuild(true);
                request_redraw();
            }
        }
        break;
    default:
        if (native_ && win_)
            input_event(loop, e);
        break;
    }
    publish();
}

// Takes device pixels. Updates visibility first, then the surface, and then tells the runtime
// either just the new viewport or, through rt_.resized(), that somebody else resized the window. A
// zero or negative side means there is nothing to see, and the last viewport is kept for when the
// window comes back.
void WindowHost::resized(std::int32_t width, std::int32_t height) {
    const bool empty = width <= 0 || height <= 0;
    if (empty && win_)
        win_->set_live_resize(false);
    if (!win_)
        return;
    // Falling back to 1 keeps the divisions below from dividing by zero when the window has no
    // scale yet.
    const float scale = native_->scale() > 0 ? native_->scale() : 1.0f;
    const bool was_live = live_visible_;
    live_visible_ = visible_ && !empty && !occluded_;
    rt_.set_visible(live_visible_);
    if (live_visible_ && !was_live)
        rt_.mark_rebuild(true);
    if (!live_visible_)
        rt_.drop_animation_wake();
    if (empty) {
        // Nothing of the window can be seen: no pacing, no secure input, timers wait.
        rt_.secure_input_off();
        win_->stop_pacing();
        suspended_ = true;
        return;
    }
    // refresh_origin() overwrites origin_, so the old value has to be copied before the call. An
    // origin unknown before or after counts as a move.
    const auto before = origin_;
    refresh_origin();
    const bool moved = !before || !origin_ || before->x != origin_->x || before->y != origin_->y;
    // When neither the surface, the logical size nor the scale changed there is nothing to lay
    // out, and a redraw is due only if the window has just become visible or has moved.
    const bool surface = win_->resize_surface(std::uint32_t(width), std::uint32_t(height));
    const window::SizePt logical{float(width) / scale, float(height) / scale};
    if (!surface && logical == viewport_ && scale == viewport_scale_) {
        if ((live_visible_ && !was_live) || moved)
            request_redraw();
        return;
    }
    viewport_ = logical;
    viewport_scale_ = scale;
    // The expected size is good for one changed size, whether it matches or not. Left in place, it
    // could later make a user's resize look like the framework's own.
    const auto expected = std::exchange(expected_size_, std::nullopt);
    // One point of slack absorbs rounding between points and device pixels: 800.5 matches an
    // expected 800, and 802 doesn't.
    const auto near = [&](window::SizePt s) {
        return std::abs(logical.first - s.first) <= 1 && std::abs(logical.second - s.second) <= 1;
    };
    // A size the framework asked for itself (or passed through while it animates the frame)
    // only needs the new viewport; any other size is the user's (or the window manager's)
    // resize, which ends the frame animation: it must not drag the window back.
    const auto step = std::find_if(animated_sizes_.begin(), animated_sizes_.end(), near);
    const bool animated = step != animated_sizes_.end();
    // Reports may skip steps, so everything up to and including the match is dropped. With 300,
    // 320 and 340 waiting, a report of 320 leaves only 340.
    if (animated)
        animated_sizes_.erase(animated_sizes_.begin(), step + 1);
    if (animated || (expected && near(*expected))) {
        rt_.set_viewport(logical, scale);
    } else {
        anim_.reset();
        animated_sizes_.clear();
        rt_.resized(logical, scale);
    }
    request_redraw();
}

// Adopts the native window's present size as the viewport and notes it in animated_sizes_, so that
// resized() recognises the report of that size when it arrives. The list is trimmed from the front
// and holds at most eight steps.
void WindowHost::set_viewport_to_window() {
    if (!native_)
        return;
    set_viewport_from_window();
    // Reports of older steps that never came are not waited for.
    if (animated_sizes_.size() >= 8)
        animated_sizes_.erase(animated_sizes_.begin());
    animated_sizes_.push_back(viewport_);
}

// Translates one event from device pixels to points and hands it to the runtime between
// begin_input() and end_input(). Cursor and redraw follow once the runtime is done, and a title
// button's action comes last.
void WindowHost::input_event(window::EventLoop& loop, const window::WindowEvent& e) {
    using K = window::WindowEvent::Kind;
    const float scale = native_->scale() > 0 ? native_->scale() : 1.0f;
    rt_.begin_input(e.time_ms);
    bool changed = false;
    switch (e.kind) {
    case K::PointerMoved:
        // Kept for apply_cursor() below, which prefers the resize cursor while the pointer is over
        // the border.
        edge_ = border_at(e.x / scale, e.y / scale);
        changed = rt_.pointer_moved(e.x / scale, e.y / scale);
        if (tips_.pointer(e.x / scale, e.y / scale, loop.now()))
            apply_tip();
        // Only ever sets `changed`, so that a button with no news doesn't cancel the change the
        // runtime has just reported.
        if (buttons_ && buttons_->move(e.x / scale, e.y / scale))
            changed = true;
        break;
    case K::PointerLeft:
        edge_ = window::resize_border::Edge::Off;
        changed = rt_.pointer_left();
        if (tips_.leave())
            apply_tip();
        if (buttons_ && buttons_->leave())
            changed = true;
        break;
    case K::Button:
        if (e.pressed && tips_.press())
            apply_tip();
        changed = button(loop, e, scale);
        break;
    // At scale 2 a pixel delta of 30 scrolls 15 points, while three wheel lines scroll 120 points
    // at any scale.
    case K::Wheel: {
        // A line is 40 points; pixel deltas are device pixels.
        const float k = e.pixel_delta ? 1.0f / scale : 40.0f;
        if (rt_.pointer_inside())
            changed = rt_.wheel(e.dx * k, e.dy * k, e.pixel_delta, 1);
        break;
    }
    // Clamping the phase before the cast matters for negative values: -1 becomes 0, where the bare
    // cast would give 255.
    case K::Pinch:
    case K::Rotation:
        // Gestures reach the runtime only over the window, as the pointer does.
        if (rt_.pointer_inside())
            changed = rt_.gesture(e.kind == K::Rotation, e.dx, e.x / scale, e.y / scale,
                                  static_cast<std::uint8_t>(std::clamp(e.a, 0, 2)));
        break;
    case K::Key:
        // Keys another program typed into the window through the server are not the user's.
        if (e.key && !e.synthetic)
            changed = rt_.key(*e.key);
        break;
    case K::Text:
        changed = rt_.text(e.text.view());
        break;
    case K::Composition:
        changed = rt_.composition(e.text.view(), composition_caret(e));
        break;
    case K::ModifiersChanged:
        modifiers_ = e.modifiers;
        changed = rt_.modifiers_changed(e.modifiers);
        break;
    default:
        break;
    }
    rt_.end_input();
    apply_cursor();
    // Buttons and keys redraw even when the runtime reports no change; the other kinds redraw only
    // for a change.
    if (changed || e.kind == K::Button || e.kind == K::Key)
        request_redraw();
    // Runs after all other use of the window, because closing may release native_ and win_. The
    // exchange empties the stored action, so the next event can't repeat it.
    if (const auto b = std::exchange(button_action_, std::nullopt))
        title_button_action(loop, *b);
}

// Takes points, like viewport_. The resize border exists only where the host draws its own title
// buttons on an undecorated, resizable window; in full screen or maximised there is no edge to
// pull, and each of these cases answers Off.
window::resize_border::Edge WindowHost::border_at(float x, float y) const {
    if (!config_.title_buttons || !config_.options.undecorated || !config_.options.resizable || !native_ ||
        native_->full_screen() || native_->maximised())
        return window::resize_border::Edge::Off;
    return window::resize_border::at(viewport_.first, viewport_.second, x, y);
}

bool WindowHost::border_button(const window::WindowEvent& e, float x, float y) {
    if (e.button != 1)
        return false;
    // A release belongs to the border only if its press did. Returning and clearing the mark
    // together keeps the content from getting a release without a press, and leaves the next
    // release to the content.
    if (!e.pressed)
        return std::exchange(border_press_, false);
    const window::resize_border::Edge edge = border_at(x, y);
    if (edge == window::resize_border::Edge::Off)
        return false;
    // The manager takes the pointer from here; the content never hears of the press.
    border_press_ = true;
    native_->begin_resize(edge);
    return true;
}

// Only presses are refused in full screen. A release still goes to the buttons, so a press taken
// just before the change can finish. The resulting action is stored for input_event() to run after
// the input has ended.
bool WindowHost::title_button(const window::WindowEvent& e, float x, float y) {
    if (!buttons_ || e.button != 1)
        return false;
    // A window in full screen shows no title bar: its content has the whole window.
    if (e.pressed)
        return !native_->full_screen() && buttons_->press(x, y);
    const auto r = buttons_->release(x, y);
    button_action_ = r.action;
    return r.taken;
}

// Runs after a drawn frame, since layout may have moved or removed the help regions. The early
// return needs both lists empty: when the regions have gone but a tip list is still held, the sync
// has to run to clear it.
void WindowHost::sync_tips(Instant now) {
    if (!native_)
        return;
    const std::vector<window::help::Region> regions = rt_.help_regions();
    if (regions.empty() && tips_.tips().shown().empty())
        return;
    if (tips_.sync(regions, native_->scale() > 0 ? native_->scale() : 1.0f, now))
        apply_tip();
}

void WindowHost::sync_panel_regions() {
    if (native_ && config_.panel && config_.panel_input == window::panel::InputMode::Regions)
        native_->set_panel_regions(rt_.hit_regions());
}

// Brings the native tip in line with tips_. Nothing showing, or no picture from the runtime for
// the text, hides it. Positions are kept in points and rounded to device pixels only here.
void WindowHost::apply_tip() {
    if (!native_)
        return;
    const auto& showing = tips_.showing();
    std::optional<window::help::Picture> picture;
    if (showing)
        picture = rt_.tip_picture(showing->text);
    if (!picture) {
        native_->hide_tip();
        return;
    }
    // Below the pointer's resting place, clear of the pointer's own picture.
    const float s = native_->scale() > 0 ? native_->scale() : 1.0f;
    native_->show_tip(*picture, std::int32_t(std::lround(showing->x * s)),
                      std::int32_t(std::lround((showing->y + TIP_BELOW_POINTER) * s)));
}

void WindowHost::title_button_action(window::EventLoop& loop, window::title_buttons::Button b) {
    using B = window::title_buttons::Button;
    if (!native_)
        return;
    switch (b) {
    case B::Close:
        // As the desktop's own close: the program's close hook runs, then the window goes.
        close(loop);
        apply_requests(loop);
        break;
    case B::Minimise:
        native_->minimise();
        break;
    case B::Zoom:
        native_->zoom();
        break;
    }
}

// Sends the caret's rectangle, scaled to device pixels, only when it differs from the last one
// sent. Losing the text field leaves ime_rect_ as it was, so returning to the same place sends
// nothing new.
void WindowHost::apply_ime_rect() {
    if (!native_)
        return;
    const std::optional<window::Rect> r = rt_.text_input_rect();
    if (!r || r == ime_rect_)
        return;
    ime_rect_ = r;
    const float s = rt_.pixel_scale();
    native_->set_ime_rect({r->x * s, r->y * s, r->width * s, r->height * s});
}

// The resize border wins over the cursor the content wants. cursor_ compares the choice with what
// it knows and returns a value only when the native cursor has to be set.
void WindowHost::apply_cursor() {
    if (!native_)
        return;
    cursor::Cursor c = edge_ != window::resize_border::Edge::Off
                           ? cursor::Cursor::of(window::resize_border::cursor_of(edge_))
                           : rt_.pointer_cursor();
    // Only the window with the keyboard may hide the pointer.
    if (c.tag == cursor::Cursor::Hidden && !native_->has_focus())
        c = cursor::Cursor::of(cursor::Cursor::Arrow);
    if (const std::optional<cursor::Cursor> set = cursor_.apply(c, rt_.pointer_inside(), native_->scale()))
        native_->set_cursor(*set);
}

// The title buttons are asked before the resize border, so a press that both could take goes to
// the button. What neither takes is sent to the content, and only while the runtime has the
// pointer inside.
bool WindowHost::button(window::EventLoop& loop, const window::WindowEvent& e, float scale) {
    const float x = e.x / scale, y = e.y / scale;
    // The buttons and the border lie over the content: a press on them never reaches it.
    if (title_button(e, x, y) || border_button(e, x, y))
        return true;
    const bool inside = rt_.pointer_inside();
    bool changed = false;
    switch (e.button) {
    case 1:
        if (e.pressed) {
            // Control-click is the secondary click of one-button habits; on this platform
            // Control is the Super key (the modifiers arrive already swapped).
            control_click_ = modifiers_.control();
            if (!inside)
                break;
            // The desktop's interval is set before the press is delivered, so that this press is
            // already counted with it.
            rt_.set_double_click_interval(loop.double_click_interval());
            changed = control_click_ ? rt_.secondary_down(x, y) : rt_.primary_down(x, y);
            if (!control_click_) {
                // The press handler decides whether this press drags the window, so the request is
                // taken straight after it, while the button is still down.
                rt_.modifiers_at_press(modifiers_);
                window_drag(loop, rt_.take_window_drag());
            }
        } else {
            // The kind of click was fixed at the press. Letting go of Control before the button
            // still ends a secondary click, so the runtime gets a matching pair.
            if (inside)
                changed = control_click_ ? rt_.secondary_up(x, y) : rt_.primary_up(x, y);
            control_click_ = false;
        }
        break;
    case 3:
        if (inside)
            changed = e.pressed ? rt_.secondary_down(x, y) : rt_.secondary_up(x, y);
        break;
    default:
        if (inside)
            changed = rt_.other_button(e.button, e.pressed);
        break;
    }
    return changed;
}

void WindowHost::window_drag(window::EventLoop&, WindowDrag request) {
    if (!native_)
        return;
    if (request == WindowDrag::Move)
        native_->begin_drag();
    else if (request == WindowDrag::TitleBarAction)
        native_->title_bar_action();
}

// Reveals a window whose frame has become ready, or signals readiness when the deadline passes
// without one, and then runs urgent work that a window off screen has no frame for.
bool WindowHost::step(window::EventLoop& loop) {
    const Instant now = loop.now();
    if (rt_.follow_fonts())
        request_redraw();
    if (win_) {
        auto& ff = win_->first_frame;
        // A window waiting for its first frame shows once that frame is ready.
        if (ff.reveal_requested && ff.ready && !ff.revealed)
            reveal(loop);
        else if (!ready_signalled_ && ff.ready_due(now))
            signal_ready_now();
    }
    // A window still waiting for its first frame counts as showing, so a dialog asked for during
    // launch waits for the reveal; without such a reveal pending, a hidden window's dialog fails.
    const bool showing = native_ && (visible_ || (win_ && win_->first_frame.reveal_requested));
    if (!showing && rt_.dialog_pending())
        rt_.fail_dialog(HIDDEN_DIALOG);
    // Window focus, keys, file drags and dialog results reach a hidden window's handlers now;
    // a launcher-style window draws hidden and takes them in its own frames.
    const bool hidden = !native_ || (!visible_ && !config_.launcher);
    if (resumed_ && !closed_ && hidden && rt_.urgent_actions_queued()) {
        advance();
        rt_.pump_clipboard();
        apply_requests(loop);
    }
    return false;
}

// Ends a window that is still open when the program exits. One that is closed, was never made or
// is merely hidden by hide_on_close is passed over. closed_ is set before the hook, so a second
// call finds nothing to do and publish() reports the window as gone.
void WindowHost::close_at_exit() {
    if (closed_ || !native_ || (!visible_ && config_.hide_on_close))
        return;
    closed_ = true;
    rt_.run_close_hook();
    rt_.pump_clipboard();
    shutdown();
}

void WindowHost::shutdown() {
    rt_.stop_interactions();
    publish();
}

// visible_ stays true while a window is minimised, so the two are separated here: a minimised
// window is reported as minimised and not as shown. A panel is excluded from the second value even
// while open.
window::HostStatus WindowHost::status() const {
    const bool mini = native_ && visible_ && native_->minimised();
    return {last_activation_, !closed_ && !config_.panel, native_ && visible_ && !mini, mini,
            config_.keeps_alive};
}

// Posts the hook like other program work and pumps at once, so the answer is there when this
// returns. The flag is shared with the post, so it lives as long as either side needs it. False
// also stands for having no hook, or being closed or not yet resumed.
bool WindowHost::reopen_hook(window::EventLoop& loop, bool some_shown) {
    if (!resumed_ || closed_ || !config_.on_reopen)
        return false;
    auto handled = std::make_shared<bool>(false);
    auto hook = config_.on_reopen;
    shared_->push_post([handled, hook, some_shown](app::PostContext&) { *handled = hook(some_shown); });
    pump_services(loop, false);
    publish();
    return *handled;
}

void WindowHost::poll_requests(window::EventLoop& loop) {
    if (resumed_ && !closed_ && shared_->has_pending()) {
        pump_services(loop, false);
        publish();
    }
}

// Handlers run by apply_requests() may close or release the window, so it is looked up again
// before being raised.
void WindowHost::reopen(window::EventLoop& loop) {
    if (!resumed_ || closed_)
        return;
    activate(loop, std::nullopt);
    apply_requests(loop);
    if (native_ && visible_)
        native_->raise();
    publish();
}

// ---- visibility -------------------------------------------------------------------------

void WindowHost::reveal(window::EventLoop& loop) {
    if (!win_)
        return;
    win_->first_frame.revealed = true;
    // Taking the request makes a second call harmless: reveal() can be reached from turn(), step()
    // and first_frame_presented(), and only the first of them to find the request shows the
    // window.
    if (!std::exchange(win_->first_frame.reveal_requested, false))
        return;
    win_->show(true);
    mark_shown();
    if (!suspended_)
        request_redraw();
    apply_requests(loop);
    request_redraw();
    publish();
}

// The path for launchers and for windows made by a Show request: create hidden if needed, then
// show at once or wait for a first frame. An existing window is moved to its placement before it
// appears.
void WindowHost::show(window::EventLoop& loop) {
    if (placement_ && native_)
        place_now();
    if (!native_)
        create_window(loop, std::nullopt, false);
    // Read after creation, because creating the window may itself mark a rebuild. Creation can
    // also fail, which the check below catches.
    const bool work = rt_.work_pending();
    if (!native_)
        return;
    win_->hidden = {};
    // A false answer means the frame has to come first. The redraw asked for here produces it, and
    // the reveal follows from first_frame_presented() or step().
    if (!win_->first_frame.request_reveal(work, visible_, loop.now())) {
        request_redraw();
        return;
    }
    if (work && visible_)
        request_redraw();
    if (!visible_) {
        win_->show(true);
        mark_shown();
    }
    if (!suspended_)
        request_redraw();
}

void WindowHost::activate(window::EventLoop& loop, std::optional<std::string> token) {
    (void)token; // X11 activation tokens need no release
    if (config_.launcher) {
        show(loop);
        return;
    }
    if (!native_) {
        create_window(loop, std::nullopt, true);
        if (resumed_ && native_ && visible_)
            win_->focus();
        return;
    }
    // A window coming back is settled before it is placed and shown, so it appears at the size its
    // content wants. Settling has already rebuilt the content, which is why the rebuild marks
    // below are skipped after it.
    bool settled = false;
    if (native_->minimised() || !visible_)
        settled = settle(loop);
    if (placement_)
        place_now();
    if (!visible_) {
        win_->show(false);
        mark_shown();
        suspended_ = true;
        if (!settled)
            rt_.mark_rebuild(true);
    }
    if (native_->minimised()) {
        native_->restore();
        if (!settled)
            rt_.mark_rebuild(true);
    }
    occluded_ = false;
    rt_.set_visible(true);
    live_visible_ = true;
    rt_.schedule_wakes();
    win_->focus();
    request_redraw();
}

void WindowHost::set_visibility(window::EventLoop& loop, const window::Visibility& v) {
    using K = window::Visibility::Kind;
    switch (v.kind) {
    case K::Activate:
        activate(loop, v.token);
        return;
    case K::Hide:
        hide(loop);
        return;
    case K::Close:
        close(loop);
        return;
    case K::Show:
        break;
    }
    if (config_.launcher || !native_) {
        // A window made by this request must still be revealed: it goes the show path, which
        // creates it hidden and shows it once it can (at once, or after its first frame).
        show(loop);
        return;
    }
    // Unlike activate(), a plain Show neither takes the focus nor restores a minimised window.
    bool settled = false;
    if (!visible_)
        settled = settle(loop);
    if (placement_)
        place_now();
    if (!visible_) {
        win_->show(false);
        mark_shown();
        suspended_ = true;
        rt_.schedule_wakes();
    }
    if (!settled)
        rt_.mark_rebuild(true);
    request_redraw();
}

void WindowHost::hide(window::EventLoop& loop) {
    (void)loop;
    // fetch_add returns the old count, so with the counter at 4 this window records 5. The window
    // hidden last therefore holds the highest number, which status() passes on. Hiding one that is
    // already hidden doesn't move it up.
    if (native_ && visible_)
        last_activation_ = window::HIDES.fetch_add(1) + 1;
    leave_screen();
    if (win_)
        win_->set_live_resize(false);
    if (native_)
        native_->set_ime(false);
    rt_.set_visible(false);
    live_visible_ = false;
    rt_.drop_animation_wake();
    rt_.schedule_wakes();
    rt_.stop_interactions();
    rt_.window_hidden();
    if (!win_)
        return;
    const bool was_visible = visible_;
    // Read while the native window exists; release() below destroys it, and the event still needs
    // the number.
    const std::uint64_t number = native_->native_number();
    win_->hide();
    // Release gives up the window and the GPU but not the runtime, so a later show creates a fresh
    // window for the same content. Launchers stay alive because they keep drawing while hidden.
    if (!config_.launcher && config_.release_when_hidden) {
        release();
        emit("released", number);
        return;
    }
    win_->stop_pacing();
    visible_ = false;
    if (was_visible)
        emit("hidden", number);
    settle_deadline_.reset();
    if (config_.launcher)
        request_redraw();
}

// What hiding and closing both do first: no minimise or reveal left pending, and a frame
// already drawn counts as the first one.
void WindowHost::leave_screen() {
    // Called to discard its result: a minimise asked for earlier mustn't catch the window when it
    // is shown again.
    rt_.take_minimise();
    if (tips_.leave())
        apply_tip();
    if (win_) {
        auto& ff = win_->first_frame;
        ff.reveal_requested = false;
        if (ff.drawn) {
            ff.ready = true;
            ff.poll_at.reset();
        }
    }
    parked_ = false;
    rt_.secure_input_off();
}

// win_ refers to the native window and goes before it. The number 0 tells the handle that there is
// no window. Glyphs are invalidated because the next window may come with a different GPU.
void WindowHost::release() {
    if (config_.handle)
        config_.handle->set_window_number(0);
    win_.reset();
    native_.reset();
    gpu_.reset();
    visible_ = false;
    rt_.invalidate_glyphs();
}

void WindowHost::close(window::EventLoop& loop) {
    leave_screen();
    // A window released when hidden is closed all the same: otherwise it could never close.
    const bool released = !native_ && created_once_;
    if (!native_ && !released)
        return;
    // A window that isn't on screen stays hidden when closing means hiding.
    if (!visible_ && config_.hide_on_close)
        return;
    rt_.run_close_hook();
    rt_.pump_clipboard();
    rt_.set_visible(false);
    live_visible_ = false;
    rt_.drop_animation_wake();
    // Read after the close hook, so the hook can turn the close into a quit. Taking it also
    // discards a Close request made by the hook, which would otherwise bring apply_requests() back
    // here.
    const RuntimeRequest request = rt_.take_request();
    if (request == RuntimeRequest::Quit) {
        rt_.stop_interactions();
        loop.exit();
        return;
    }
    if (config_.hide_on_close) {
        hide(loop);
        return;
    }
    rt_.stop_interactions();
    rt_.window_hidden();
    if (win_)
        win_->hide();
    // Reached only when closing doesn't mean hiding. The event carries 0 for a window that had
    // been released before it was closed.
    closed_ = true;
    emit("closed", native_ ? native_->native_number() : 0);
}

// Runs one frame off screen for a window sized by its content and applies the size it asks for, so
// the window doesn't appear at an old size. It needs an earlier frame and unsettled work. True
// tells callers that the content is already rebuilt. Without a native window the new size still
// lands in config_.launch_size, which create_window() reads next.
bool WindowHost::settle(window::EventLoop& loop) {
    if (!rt_.fits_content() || rt_.frames() == 0 || !rt_.settle_work())
        return false;
    rt_.mark_rebuild(true);
    rt_.frame(0, 0);
    rt_.pump_clipboard();
    apply_frame_request(loop, false);
    if (native_ && win_) {
        const auto [w, h] = native_->inner_size_px();
        if (w && h)
            win_->resize_surface(w, h);
        set_viewport_from_window();
    }
    return true;
}

void WindowHost::apply_requests(window::EventLoop& loop) {
    if (auto title = rt_.take_title()) {
        title_ = *title;
        if (native_)
            native_->set_title(*title);
    }
    // Carrying out one request can raise others, through a close hook or a popup for instance, so
    // the list is gone through again until it is empty. Eight passes bound the loop when handlers
    // keep asking; what remains waits for the next call.
    for (int pass = 0; pass < 8; ++pass) {
        const bool minimise = rt_.take_minimise();
        const RuntimeRequest request = rt_.take_request();
        if (request == RuntimeRequest::Close) {
            close(loop);
        } else if (request == RuntimeRequest::Quit) {
            rt_.stop_interactions();
            loop.exit();
        } else if (minimise && native_ && visible_ && !config_.panel && !config_.launcher &&
                   (!config_.options.undecorated || config_.title_buttons)) {
            // A window drawing its own title bar has a minimise button of its own: Hide
            // minimises it too.
            native_->minimise();
        }
        if (closed_ || loop.exiting()) {
            rt_.stop_interactions();
            return;
        }
        const bool shown = native_ && visible_;
        // A window on screen keeps its frame request for the drawing path. Hidden or covered
        // windows get no such draw, so the request is applied here without animation.
        if (!shown || occluded_)
            apply_frame_request(loop, false);
        if (rt_.present_popups(shown, shown && !occluded_) && shown)
            request_redraw();
        if (shown && rt_.present_dialogs(true))
            request_redraw();
        if (!rt_.requests_pending())
            return;
    }
}

// ---- services, parking, skipped frames -----------------------------------------------------

void WindowHost::pump_services(window::EventLoop& loop, bool services_wake) {
    // Gathers posts, service results and requests first, applies them in a fixed order, and at the
    // end either asks for a frame or lets the runtime schedule its wakes.
    const Instant now = loop.now();
    // Taken before the posts run, so that handler requests already pending can be told from those
    // the posts raise.
    const bool busy = rt_.handler_requests();
    const bool was_shown = native_ && visible_;
    const bool message = rt_.take_wake_message();
    const bool polled = rt_.poll_services();
    app::PostContext cx;
    auto posts = shared_->take_posts();
    const bool ran = !posts.empty();
    for (auto& post : posts)
        post(cx);
    app::Requests r = shared_->take_requests();

    const bool delivered = message || polled || cx.changed;
    const bool drag = rt_.drag_ends_waiting();
    // Decides whether the pump brought anything worth a frame. A Services wake that only ran a
    // post changing nothing is not enough: `ran` blocks the wake from counting, and the frame then
    // depends on the request flags and on new handler requests.
    bool frame = delivered || drag;
    if (!frame && !ran)
        frame = services_wake || busy;
    if (!frame)
        frame = r.redraw || r.window_request || r.focus || r.second_window || r.window_move || r.message;
    if (!frame)
        frame = !busy && rt_.handler_requests();

    rt_.pump_clipboard();
    // The coming frame answers the wake request, so it is taken here to avoid a second one for the
    // same work.
    if (services_wake && frame)
        rt_.take_wake_request();
    if (r.quit) {
        rt_.stop_interactions();
        loop.exit();
        return;
    }
    if (r.dock_icon)
        if (auto* ws = loop.window_system())
            ws->set_dock_icon(*r.dock_icon);

    bool hidden_branch = false;
    // With no window on screen there is no draw to run timers or apply requests, so both happen
    // now. hidden_branch later keeps last_rule from scheduling the wakes a second time.
    if (services_wake && frame && !loop.exiting() && !(native_ && visible_)) {
        hidden_branch = true;
        const bool timers = rt_.tick_timers();
        rt_.pump_clipboard();
        apply_requests(loop);
        if (config_.launcher && timers && win_ &&
            (rt_.actions_queued() || rt_.drag_ends_waiting() || win_->first_frame.poll_at ||
             win_->hidden.changed(now)))
            request_redraw();
    }

    // Order matters here. A placement is applied after a position and replaces it, both come
    // before visibility so the window appears where it belongs, and focus comes last because the
    // visibility request may just have created the window.
    if (r.window_move)
        set_position(loop, *r.window_move);
    if (r.message)
        set_placement(loop, *r.message);
    if (r.window_request)
        set_visibility(loop, *r.window_request);
    if (r.focus && native_) {
        if (native_->minimised())
            native_->restore();
        win_->focus();
    }
    second_window_ = second_window_ || r.second_window;
    apply_requests(loop);

    const bool actions = rt_.actions_queued();
    // Catches work that turned up only while the requests were being applied, after `frame` was
    // decided.
    const bool work = !frame && (actions || (!busy && rt_.handler_requests()));
    auto last_rule = [&] {
        if (!hidden_branch)
            rt_.schedule_wakes();
    };
    if (!native_ || closed_ || loop.exiting()) {
        last_rule();
        return;
    }
    const bool shown = visible_;
    const bool wanted = frame || work;
    if (!config_.launcher) {
        if (shown && wanted) {
            // The surface of a parked window was reported covered, so the work is run without
            // drawing.
            if (parked_) {
                park(loop);
                apply_requests(loop);
            } else {
                request_redraw();
            }
        } else {
            last_rule();
        }
    } else if (shown) {
        // was_shown keeps a launcher that this very call brought on screen from drawing again for
        // the request flags alone.
        if (wanted && (work || delivered || drag || was_shown))
            request_redraw();
        else
            last_rule();
    } else {
        // A hidden launcher draws only when there is something to act on, or when its hidden frame
        // has changed; otherwise the wakes are scheduled and it stays idle.
        const bool due =
            actions || rt_.drag_ends_waiting() || win_->first_frame.poll_at || win_->hidden.changed(now);
        if ((work || delivered || drag) && due)
            request_redraw();
        else if (!hidden_branch)
            last_rule();
    }
}

void WindowHost::park(window::EventLoop& loop) {
    if (!native_)
        return;
    win_->stop_pacing();
    win_->first_frame.skipped(loop.now());
    win_->present_with_transaction(false);
    win_->set_live_resize(false);
    // Nothing will step the animation while the window is parked, so the frame jumps to its target
    // instead of stopping halfway.
    if (anim_) {
        const auto& t = anim_->target;
        native_->set_frame({t[0], t[1], t[2], t[3]});
        anim_.reset();
    }
    refresh_origin();
    if (visible_) {
        rt_.set_visible(false);
        advance();
        rt_.pump_clipboard();
    }
}

// Handles a frame that found no surface image. A covered window is parked, which makes later pumps
// run without drawing. Handlers and timers still get their turn: if the frame never ran, advance()
// stands in for it.
void WindowHost::skip_frame(window::EventLoop& loop, gpu::Missed kind, bool frame_ran) {
    if (!native_)
        return;
    const Instant now = loop.now();
    if (kind == gpu::Missed::Occluded) {
        parked_ = true;
        win_->first_frame.skipped(now);
        win_->set_live_resize(false);
        rt_.set_visible(false);
        rt_.secure_input_off();
    }
    // When a retry time is given, pacing stops and next_deadline() brings the loop back instead.
    retry_at_ = window::pacing::retry(kind, win_->link.has_value(), now, win_->miss_backoff);
    if (retry_at_)
        win_->stop_pacing();
    if (!frame_ran)
        advance();
    rt_.pump_clipboard();
}

// ---- size, position, placement ------------------------------------------------------------

void WindowHost::apply_frame_request(window::EventLoop& loop, bool animate) {
    auto request = rt_.take_frame_request();
    if (!request)
        return;
    std::optional<window::SizePt> content;
    if (request->size) {
        // A window fitted to its content has no default minimum height: the content decides.
        content = rt_.fits_content()
                      ? window::fit_content(*request->size, request->size->second, config_.options,
                                            config_.min_size)
                      : window::clamp_content_size(*request->size, config_.options, config_.min_size);
        // Saved before the window check, so a request made while no window exists decides the size
        // of the next one. Clearing run_size matters because create_window() prefers it to
        // launch_size.
        config_.launch_size = *content;
        config_.run_size.reset();
    }
    if (!native_)
        return;
    auto geometry = native_->geometry();
    if (!geometry)
        return;
    window::Rect current = geometry->frame;
    // A request made during an animation builds on where the window is heading, not on the halfway
    // frame it happens to have.
    if (anim_) {
        const auto& t = anim_->target;
        current = {t[0], t[1], t[2], t[3]};
    }
    std::optional<window::SizePt> outer;
    if (content)
        outer = native_->outer_size(content->first, content->second);
    const window::Rect target = window::request_frame(current, geometry->visible, outer, request->centre);
    const window::Frame4 snapped =
        window::snap({target.x, target.y, target.width, target.height}, geometry->scale);
    if (!animate) {
        anim_.reset();
        // Noted before the frame is set, so that resized() takes the resulting report for the
        // framework's own.
        if (content)
            expected_size_ = content;
        native_->set_frame({snapped[0], snapped[1], snapped[2], snapped[3]});
        refresh_origin();
        return;
    }
    if (content)
        expected_size_ = content;
    const window::Frame4 now_frame{geometry->frame.x, geometry->frame.y, geometry->frame.width,
                                   geometry->frame.height};
    // The spring comes from the request, else from the animation already running, else it is the
    // default one. The new animation starts at the frame on screen and is handed the old one, if
    // there is one.
    window::FrameSpring spring = request->spring ? *request->spring
                                 : anim_         ? anim_->spring
                                                 : window::FrameSpring{};
    anim_ = window::FrameAnim::retarget(anim_ ? &*anim_ : nullptr, spring, now_frame, snapped,
                                        rt_.clock_seconds());
    (void)loop;
}

// Callers make sure that both native_ and placement_ are set.
void WindowHost::place_now() {
    native_->place(*placement_, viewport_.first, viewport_.second);
    refresh_origin();
}

// A placement and a fixed position exclude each other: setting one clears the other, so the latest
// request wins. Without a window it is kept and applied at creation.
void WindowHost::set_placement(window::EventLoop&, const window::Placement& placement) {
    position_.reset();
    placement_ = placement;
    if (native_)
        place_now();
}

void WindowHost::set_position(window::EventLoop&, window::WindowPosition p) {
    placement_.reset();
    position_ = p;
    if (native_) {
        native_->set_position(p.x, p.y);
        refresh_origin();
    }
}

// Needs native_. An unknown origin keeps the last known one, and an unchanged one ends here, so
// the runtime hears only of real moves and asks for a redraw only if they matter to it.
void WindowHost::refresh_origin() {
    auto o = native_->screen_origin();
    if (!o || (origin_ && origin_->x == o->x && origin_->y == o->y))
        return;
    origin_ = o;
    if (rt_.set_screen_origin(*o))
        request_redraw();
}

// Needs native_. A window of 1500 by 900 pixels at scale 1.5 gives a viewport of 1000 by 600
// points. With a zero side or no scale the last viewport stays.
void WindowHost::set_viewport_from_window() {
    const auto [w, h] = native_->inner_size_px();
    const float scale = native_->scale();
    if (!w || !h || scale <= 0)
        return;
    viewport_ = {float(w) / scale, float(h) / scale};
    viewport_scale_ = scale;
    rt_.set_viewport(viewport_, scale);
}

// ---- creation and drawing -----------------------------------------------------------------

void WindowHost::emit(std::string_view event, std::uint64_t number) {
    if (config_.on_event)
        config_.on_event(event, app::WindowCreated{config_.key, number});
}

void WindowHost::fail(const std::string& text) {
    std::fprintf(stderr, "quarn: could not create the window %s: %s\n", config_.key.c_str(), text.c_str());
    std::fflush(stderr);
    shared_->set_launch_error(text);
}

void WindowHost::apply_icon(window::NativeWindow& native) {
    // Recorded even when there is no icon, so that turn() doesn't try again until the generation
    // changes.
    icon_generation_ = app::app_icon_generation();
    if (auto icon = app::current_app_icon()) {
        native.set_icon(*icon);
        base::timeline::mark("window: icon applied");
    }
}

void WindowHost::create_window(window::EventLoop& loop, std::optional<std::string> token, bool show_flag) {
    (void)token;
    bool settled = false;
    // Has to precede the size below, since settling may store a new launch_size. The first
    // creation skips it, as no frame has run yet.
    if (created_once_)
        settled = settle(loop);
    const window::SizePt size = config_.run_size ? *config_.run_size : config_.launch_size;
    // A launcher is created inactive. Once the loop has resumed other windows are active, and
    // during launch the option decides.
    const bool active = config_.launcher ? false : resumed_ ? true : config_.options.active;
    const std::string title = title_ ? *title_ : config_.name;
    window::WindowAttrs attrs = window_attrs(config_.options, title, config_.min_size, active, size);
    attrs.level = level_;
    attrs.panel = config_.panel;
    attrs.panel_input = config_.panel_input;
    // A plain window is mapped only when the request shows it; a panel shows itself below.
    attrs.visible = show_flag && !config_.panel && !config_.launcher;
    if (position_)
        attrs.position = std::pair{position_->x, position_->y};

    window::WindowSystem* ws = loop.window_system();
    if (!ws)
        return fail("no window system");
    auto made = ws->create(attrs);
    base::timeline::mark("window: created");
    if (!made)
        return fail(made.error().message);
    std::unique_ptr<window::NativeWindow> native = std::move(*made);
    native->set_ime(false);
    // A large icon takes the window system a while to take in: it goes on once the window's
    // first frame is on screen.
    icon_generation_ = NO_ICON_YET;

    // The GPU: the one this host holds, else the shared one when it serves, else a new one.
    const bool transparent = config_.options.transparent;
    std::shared_ptr<window::WindowGpu> gpu;
    std::unique_ptr<window::WindowSurface> surface;
    if (gpu_) {
        auto s = ws->surface_on(*gpu_, *native);
        if (!s)
            return fail(s.error().message);
        gpu = gpu_;
        surface = std::move(*s);
    } else {
        // The shared GPU is held weakly, so it may be gone, and it is used only if it serves this
        // window's surface and transparency. Otherwise the newly set-up GPU becomes the shared one
        // for later windows.
        if (auto shared = ws->shared_gpu.lock()) {
            if (auto s = ws->surface_on(*shared, *native); s && ws->serves(*shared, **s, transparent)) {
                gpu = shared;
                surface = std::move(*s);
            }
        }
        if (!gpu) {
            auto set = ws->set_up_gpu(*native, transparent);
            if (!set)
                return fail(set.error().message);
            gpu = std::move(set->gpu);
            surface = std::move(set->surface);
            ws->shared_gpu = gpu;
        }
    }

    base::timeline::mark("window: gpu ready");
    const window::SurfaceOffer offer = surface->offer();
    const auto choice = window::choose_surface_format(offer.formats, config_.colour);
    if (!choice)
        return fail(NO_PRESENT);
    std::optional<window::translucency::AlphaMode> alpha;
    if (transparent) {
        alpha = window::translucency::alpha_mode(offer.alpha);
        if (!alpha)
            std::fprintf(stderr, "transparency unavailable for %s; using an opaque window\n",
                         config_.key.c_str());
    }
    rt_.set_transparent(alpha.has_value());
    auto [pw, ph] = native->inner_size_px();
    // The surface needs at least one pixel each way, even if the window still reports zero. The
    // last field is 0 for an opaque window and the alpha mode plus one otherwise, so the mode
    // numbered 0 is stored as 1.
    gpu::SurfaceConfig surface_config{choice->format,
                                      std::max(pw, 1u),
                                      std::max(ph, 1u),
                                      gpu::PresentMode::Fifo,
                                      2,
                                      std::uint8_t(alpha ? 1 + int(*alpha) : 0)};
    auto drawable = surface->configure(surface_config, *choice, alpha);
    if (!drawable)
        return fail(drawable.error().message);

    const bool first = !created_once_;
    auto kind = config_.panel ? window::win::Win::Kind::Panel : window::win::Win::Kind::Plain;
    auto win = std::make_unique<window::win::Win>(kind, std::move(*drawable), native.get());
    const Instant now = loop.now();
    win->first_frame.opened(now);
    win->materials.emplace(system_material::mode_from_env());

    // The members are replaced only here, after the last step that can fail, so a failed creation
    // leaves them as they were. The old win_ goes before the native window it refers to.
    win_.reset();
    native_ = std::move(native);
    win_ = std::move(win);
    gpu_ = std::move(gpu);
    created_once_ = true;
    set_viewport_from_window();
    // A plain window's first creation needs no mark. A launcher, or a window created again, gets
    // one unless settle() has just rebuilt the content.
    if (!(first && !config_.launcher) && !settled)
        rt_.mark_rebuild(true);
    suspended_ = true;
    rt_.set_visible(active);
    live_visible_ = active;
    if (!active)
        rt_.drop_animation_wake();
    // `visible` says the window is on screen: only a mapped window is.
    visible_ = attrs.visible || (config_.panel && active);
    occluded_ = false;
    needs_draw_ = false;
    parked_ = false;
    if (visible_)
        win_->first_frame.revealed = true;
    if (config_.launcher)
        win_->first_frame.prepare(now);
    if (placement_)
        place_now();
    else
        refresh_origin();
    if (config_.panel && active)
        win_->show(show_flag);
    // The loop outlives every window of its run.
    rt_.set_popup_redraw([this, at = &loop] {
        if (!native_ || !win_ || !visible_)
            return;
        // Drawn whole: the frame is the same, the pixels on screen are not.
        needs_draw_ = false;
        draw(*at);
    });

    const app::WindowCreated created{config_.key, native_->native_number()};
    if (config_.handle)
        config_.handle->set_window_number(created.native_number);
    // Emptied before the call, so it runs for the first window alone, even if the callback leads
    // back here.
    if (auto once = std::exchange(config_.on_first_created, nullptr))
        once(created);
    if (config_.on_window_created)
        config_.on_window_created(created);
    emit("created", created.native_number);
    if (visible_)
        emit("shown", created.native_number);

    if (!native_)
        return; // a callback closed it
    if (native_->has_focus())
        rt_.set_window_active(true);
    // An active window draws at once instead of waiting for the loop's redraw event. If the frame
    // count didn't move, no frame ran, and a redraw is requested to try again.
    if (active && !rt_.requests_pending() && !closed_ && !config_.panel && !native_->minimised() &&
        !loop.exiting()) {
        const auto frames = rt_.frames();
        draw(loop);
        apply_requests(loop);
        if (rt_.frames() == frames)
            request_redraw();
    } else if (active || config_.launcher) {
        request_redraw();
    }
    shared_->clear_launch_error();
}

// Title insets are set before the frame because the layout depends on them; tips, panel regions,
// cursor and caret are read after it because the frame may have moved them. The frame may also
// release the window, so each of those steps checks native_ for itself.
void WindowHost::draw(window::EventLoop& loop) {
    if (!native_ || !win_)
        return;
    if (drawer_) {
        // The buttons go where the desktop says; full screen shows no title bar, and the
        // content takes their room back.
        if (buttons_) {
            buttons_->arrange(loop.title_button_layout(), viewport_.first);
            const bool full = native_->full_screen();
            rt_.set_title_insets(full ? 0.0f : buttons_->leading_room(),
                                 full ? 0.0f : buttons_->trailing_room());
        }
        drawer_->draw_frame(*this, loop);
        sync_tips(loop.now());
        sync_panel_regions();
        // What the frame moved under the pointer may want another cursor, and the caret
        // another place for the input method's window.
        apply_cursor();
        apply_ime_rect();
        return;
    }
    needs_draw_ = false;
    first_frame_presented(loop);
}

// Reveal comes before the ready signal, because the signal requires visible_, which mark_shown()
// sets. The icon held back at creation can now go on.
void WindowHost::first_frame_presented(window::EventLoop& loop) {
    if (!win_)
        return;
    auto& ff = win_->first_frame;
    ff.drawn = true;
    ff.ready = true;
    if (ff.reveal_requested && !ff.revealed)
        reveal(loop);
    signal_ready();
    if (native_ && icon_generation_ != app::app_icon_generation())
        apply_icon(*native_);
}

} // namespace quarn::host
