/*
 * Keeps the state that other threads leave for the UI thread behind three separate locks: one for
 * requests and posted closures, one for the waker, one for the launch error. Recording a request
 * takes the request lock, writes, lets go and then wakes. The receiving side empties the record by
 * swapping it with a fresh one, so each request is handed out once.
 */
#include "quarn/quarn/app/shared.hpp"

namespace quarn::app {

void Shared::wake() const {
    waker::Waker waker;
    {
        // The copy shares ownership, so the waker stays alive through the call below even if
        // `set_waker` replaces it meanwhile. The old waker can therefore still run once after
        // being replaced.
        std::lock_guard lock(waker_mutex_);
        waker = waker_;
    }
    if (waker && *waker)
        (*waker)();
}

void Shared::set_waker(waker::Waker waker) {
    waker::Waker old;
    {
        std::lock_guard lock(waker_mutex_);
        old = std::exchange(waker_, std::move(waker));
    }
    old.reset(); // released outside the lock: its captures may take locks of their own
    wake();
}

void Shared::post(Post closure) {
    push_post(std::move(closure));
    wake();
}

void Shared::push_post(Post closure) {
    std::lock_guard lock(requests_mutex_);
    requests_.posts.push_back(std::move(closure));
}

void Shared::request_quit() {
    // Set before `record` wakes anyone, and readable without the lock. `take_requests` resets only
    // the `quit` in the record, so this flag stays up.
    quit_flag.store(true, std::memory_order_release);
    record([](Requests& r) { r.quit = true; });
}

void Shared::request_visible(bool show) {
    record([show](Requests& r) { r.dock_icon = show; });
}

void Shared::request_redraw() {
    record([](Requests& r) { r.redraw = true; });
}

void Shared::request_window(window::Visibility v) {
    record([&v](Requests& r) { r.window_request = std::move(v); });
}

void Shared::request_focus() {
    record([](Requests& r) { r.focus = true; });
}

void Shared::request_move(window::WindowPosition p) {
    record([p](Requests& r) { r.window_move = p; });
}

void Shared::request_placement(window::Placement p) {
    record([&p](Requests& r) { r.message = p; });
}

void Shared::request_dock_icon(bool show) {
    record([show](Requests& r) { r.dock_icon = show; });
}

std::vector<Post> Shared::take_posts() {
    std::lock_guard lock(requests_mutex_);
    return std::exchange(requests_.posts, {});
}

bool Shared::has_pending() const {
    std::lock_guard lock(requests_mutex_);
    const auto& r = requests_;
    return r.window_request || r.focus || r.second_window || r.window_move || r.message || !r.posts.empty();
}

Requests Shared::take_requests() {
    std::lock_guard lock(requests_mutex_);
    return std::exchange(requests_, Requests{});
}

Requests Shared::drain(PostContext& cx) {
    // Posts added while these run land in the now empty list and come back in the returned
    // `posts`, so the caller has to run them. Plain requests made by a post are in the result too.
    for (auto& post : take_posts())
        post(cx);
    return take_requests();
}

std::optional<window::Placement> Shared::take_queued() {
    std::lock_guard lock(requests_mutex_);
    return std::exchange(requests_.message, std::nullopt);
}

void Shared::set_launch_error(std::string text) {
    std::lock_guard lock(error_mutex_);
    launch_error_ = std::move(text);
}

void Shared::clear_launch_error() {
    std::lock_guard lock(error_mutex_);
    launch_error_.reset();
}

std::optional<std::string> Shared::launch_error() const {
    std::lock_guard lock(error_mutex_);
    return launch_error_;
}

} // namespace quarn::app
