#pragma once
// The shared application record: how threads other than the UI thread, and start-up code that
// runs before any window exists, talk to the running application. Requests are state, not a
// queue (a flag recorded twice is one request, a value keeps the last write); only posted
// closures are kept, in order. No waker and no closure ever runs under one of its locks.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/once.hpp"
#include "quarn/quarn/native_menu/registry.hpp"
#include "quarn/quarn/shortcuts/service.hpp"
#include "quarn/quarn/waker/waker.hpp"
#include "quarn/quarn/window/placement.hpp"
#include "quarn/quarn/window/visibility.hpp"
#include "quarn/quarn/window/wake_event.hpp"

namespace quarn::app {

// What a posted closure runs against on the UI thread. It says whether it changed anything.
struct PostContext {
    bool changed = false;
};

using Post = base::Once<void(PostContext&)>;

struct Requests {
    std::vector<Post> posts;
    std::optional<window::Visibility> window_request;
    std::optional<window::Placement> message;
    std::optional<window::WindowPosition> window_move;
    bool focus = false;
    bool second_window = false;
    bool quit = false;
    bool redraw = false;
    std::optional<bool> dock_icon; // show (true) or hide the application's Dock presence
};

class Shared {
  public:
    // Calls the installed waker, if any, after releasing the waker lock.
    void wake() const;
    // Replaces the waker and wakes once, so requests recorded before the window existed are seen.
    void set_waker(waker::Waker waker);

    void post(Post closure);
    // The UI thread's own post: no wake.
    void push_post(Post closure);
    void request_quit();
    void request_visible(bool show);
    void request_redraw();
    void request_window(window::Visibility v);
    void request_focus();
    void request_move(window::WindowPosition p);
    void request_placement(window::Placement p);
    void request_dock_icon(bool show);

    std::vector<Post> take_posts();
    // A request the window host must act on; quit, redraw and the Dock request alone don't count.
    bool has_pending() const;
    Requests take_requests();
    // Runs the posts in order against `cx` (outside the lock), then takes the requests.
    Requests drain(PostContext& cx);
    std::optional<window::Placement> take_queued();

    void set_launch_error(std::string text);
    void clear_launch_error();
    std::optional<std::string> launch_error() const;

    std::atomic<bool> visible{false};
    std::atomic<bool> quit_flag{false};
    // The program's menu items: the menu bar's and the tray icon's.
    const std::shared_ptr<native_menu::Registry> menus = std::make_shared<native_menu::Registry>();
    // The program's global shortcuts: registered by each window as it starts.
    const std::shared_ptr<shortcuts::service::Service> shortcuts =
        std::make_shared<shortcuts::service::Service>();

  private:
    // Records a request under the request lock, then wakes outside it.
    template <class F>
    void record(F&& change) {
        {
            std::lock_guard lock(requests_mutex_);
            change(requests_);
        }
        wake();
    }

    mutable std::mutex requests_mutex_;
    Requests requests_;
    mutable std::mutex waker_mutex_;
    waker::Waker waker_;
    mutable std::mutex error_mutex_;
    std::optional<std::string> launch_error_;
};

// A counted reference to the shared record; clones share it.
class Handle {
  public:
    Handle() : shared_(std::make_shared<Shared>()) {}

    Shared& shared() const { return *shared_; }
    Shared* operator->() const { return shared_.get(); }
    long use_count() const { return shared_.use_count(); }

    // Posts a closure taking a PostContext&, or none.
    template <class F>
    void post(F&& f) const {
        if constexpr (std::is_invocable_v<std::decay_t<F>&, PostContext&>)
            shared_->post(Post(std::forward<F>(f)));
        else
            shared_->post(Post([g = std::forward<F>(f)](PostContext&) mutable { g(); }));
    }
    void request_quit() const { shared_->request_quit(); }
    void request_visible(bool show) const { shared_->request_visible(show); }
    void request_redraw() const { shared_->request_redraw(); }
    void wake() const { shared_->wake(); }
    // Adds one of the program's menu items; before the loop starts, or from the UI thread.
    void add_menu_item(native_menu::MenuItem item) const { shared_->menus->add(std::move(item)); }

  private:
    std::shared_ptr<Shared> shared_;
};

} // namespace quarn::app
