#include "quarn/quarn/app/shared.hpp"

namespace quarn::app {

void Shared::wake() const {
    window::WindowWaker waker;
    {
        std::lock_guard lock(waker_mutex_);
        waker = waker_;
    }
    if (waker && *waker)
        (*waker)();
}

void Shared::set_waker(window::WindowWaker waker) {
    window::WindowWaker old;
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
    quit_flag.store(true, std::memory_order_release);
    {
        std::lock_guard lock(requests_mutex_);
        requests_.quit = true;
    }
    wake();
}

void Shared::request_visible(bool show) {
    {
        std::lock_guard lock(requests_mutex_);
        requests_.dock_icon = show;
    }
    wake();
}

void Shared::request_redraw() {
    {
        std::lock_guard lock(requests_mutex_);
        requests_.redraw = true;
    }
    wake();
}

void Shared::request_window(window::Visibility v) {
    {
        std::lock_guard lock(requests_mutex_);
        requests_.window_request = std::move(v);
    }
    wake();
}

void Shared::request_focus() {
    {
        std::lock_guard lock(requests_mutex_);
        requests_.focus = true;
    }
    wake();
}

void Shared::request_move(window::WindowPosition p) {
    {
        std::lock_guard lock(requests_mutex_);
        requests_.window_move = p;
    }
    wake();
}

void Shared::request_placement(window::Placement p) {
    {
        std::lock_guard lock(requests_mutex_);
        requests_.message = p;
    }
    wake();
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

std::optional<std::string> Shared::launch_error() const {
    std::lock_guard lock(error_mutex_);
    return launch_error_;
}

} // namespace quarn::app
