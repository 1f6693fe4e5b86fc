/*
 * Keeps the state that decides when a window is revealed, when its shadow is redrawn and whether
 * it presents inside a transaction. FirstFrame tracks deadlines and retries up to the reveal,
 * while ShapeShadow moves from RedrawWanted to Waiting on a present and back to Idle once the
 * log's watermark reaches its target. Win ties these to the surface, the link and the platform;
 * its three transaction setters each change one vote and share apply_transaction.
 */
#include "quarn/quarn/window/win.hpp"

#include <algorithm>

namespace quarn::window::win {

void FirstFrame::opened(Instant at) {
    *this = FirstFrame{};
    ready_deadline = at + READY_DEADLINE;
}

Instant FirstFrame::prepare(Instant now) {
    poll_at = now;
    give_up_at = now + REVEAL_TIMER;
    return give_up_at;
}

bool FirstFrame::request_reveal(bool pending_work, bool already_visible, Instant now) {
    if (already_visible)
        return true;
    // Pending work makes an earlier ready frame stale, so readiness has to be earned again before
    // the reveal.
    if (pending_work)
        ready = false;
    else if (ready)
        return true;
    reveal_requested = true;
    // Only the first request starts the timer; repeated requests don't push give_up_at further
    // away.
    if (!poll_at)
        prepare(now);
    return false;
}

std::optional<Instant> FirstFrame::missed(Instant now, Duration& interval) {
    ready = false;
    if (poll_at)
        return std::nullopt;
    const Instant at = now + interval;
    // The wait returned uses the old interval and the caller keeps the doubled one: 16 ms now,
    // then 32 ms, up to BACKOFF_MAX.
    interval = std::min<Duration>(interval * 2, pacing::BACKOFF_MAX);
    return at;
}

void FirstFrame::skipped(Instant at) {
    if (revealed)
        return;
    // A skip can only bring the deadline forward, never put it off.
    ready_deadline = ready_deadline ? std::min(*ready_deadline, at) : at;
}

bool FirstFrame::ready_due(Instant now) const {
    return !revealed && ready_deadline && now >= *ready_deadline;
}

std::optional<Instant> FirstFrame::ready_deadline_now() const {
    return revealed ? std::nullopt : ready_deadline;
}

void ShapeShadow::presented() {
    if (state == RedrawWanted) {
        // The target is the count of drawables handed out so far, so the watermark reaches it only
        // after this frame's image.
        target = log->handed_out();
        set_state(Waiting);
    }
}

void ShapeShadow::turn(const std::function<void()>& invalidate) {
    if (state == Waiting && log->watermark() >= target) {
        invalidate();
        set_state(Idle);
    }
}

Win::Win(Kind k, std::unique_ptr<gpu::Surface> s, WinNative* native)
    : kind(k), surface(std::move(s)), native_(native) {}

void Win::stop_pacing() {
    if (link)
        link->stop();
    transaction.pacing = false;
    apply_transaction();
}

void Win::present_with_transaction(bool on) {
    transaction.pacing = on;
    apply_transaction();
}

void Win::set_material_request(bool on) {
    transaction.materials = on;
    apply_transaction();
}

void Win::set_live_resize(bool on) {
    transaction.live_resize = on;
    apply_transaction();
}

void Win::apply_transaction() {
    // recompute gives a value only when the combined vote flips: clearing pacing while materials
    // is still set writes nothing.
    if (auto apply = transaction.recompute(); apply && native_)
        native_->write_presents_with_transaction(*apply);
}

display_link::Pacing Win::pacing_state(bool frames_wanted) const {
    return display_link::pacing(link ? &*link : nullptr, frames_wanted);
}

std::optional<Instant> Win::next_tick(Instant now) const {
    if (!link || !link->running())
        return std::nullopt;
    return now + std::chrono::nanoseconds(link->period_ns());
}

bool Win::resize_surface(std::uint32_t width, std::uint32_t height) {
    // A side of 0 becomes 1 before the comparison, so repeated 0 by 0 requests configure the
    // surface at most once.
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    gpu::SurfaceConfig config = surface->config();
    if (config.width == width && config.height == height)
        return false;
    config.width = width;
    config.height = height;
    surface->configure(config);
    if (alpha)
        alpha->resize(width, height);
    if (shadow)
        shadow->set_state(ShapeShadow::RedrawWanted);
    return true;
}

void Win::hide() {
    if (shadow)
        shadow->set_state(ShapeShadow::Idle);
    if (native_)
        native_->hide();
}

void Win::show(bool focus) {
    if (shadow) {
        if (shadow->state == ShapeShadow::Idle) {
            // With a drawable already seen, the shadow waits for that one; with seen at 0 there is
            // nothing to wait for, so a redraw is requested.
            shadow->state = shadow->seen ? ShapeShadow::Waiting : ShapeShadow::RedrawWanted;
            shadow->target = shadow->seen;
        }
        shadow->log->set_wake_on_present(true);
        // If the awaited image was already shown, no later present need come to wake the loop, so
        // it is woken here to let turn() finish.
        if (shadow->state == ShapeShadow::Waiting && shadow->log->watermark() >= shadow->target && native_)
            native_->wake();
    }
    if (native_)
        native_->show(focus);
}

void Win::focus() {
    if (native_)
        native_->focus();
}

void Win::presented_ok() {
    miss_backoff = MISS_BACKOFF;
    first_frame_retry = FIRST_FRAME_RETRY;
}

} // namespace quarn::window::win
