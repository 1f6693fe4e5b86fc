/*
 * Starts without a window: `start` builds the state and connects the waker, and the native window
 * is made by `activate`, at `resume` or at a later show or reopen. Wakes, window events and
 * drained requests change whether it shows through `activate`, `hide` and `close`, and the entry
 * point that led there ends with `publish`, which copies the result into the shared record. Wakes,
 * polls and reopens before `resume` are ignored. `closed_` and `shut_down_` are never set back to
 * false.
 */
#pragma once
// The application window host: one native window of an application, driven by the event-loop
// handler through the host table. It owns the application's state, applies what the shared
// record asks for, and fills its window with the clear colour until the renderer presents.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "quarn/quarn/app/app_icon.hpp"
#include "quarn/quarn/app/app_spec.hpp"
#include "quarn/quarn/host/window_host.hpp"
#include "quarn/quarn/window/factory.hpp"
#include "quarn/quarn/window/native.hpp"
#include "quarn/quarn/window/reopen.hpp"

namespace quarn::host {

// The colour a window shows before its first rendered frame.
inline constexpr window::Rgba8 CLEAR_COLOUR{236, 239, 244, 255};

template <class State>
class AppHost {
  public:
    // Takes the spec apart into a host; builds the state with the run's --scene.
    static std::unique_ptr<AppHost> start(app::AppSpec<State>&& spec, std::string key,
                                          window::WindowOptions options, bool keeps_alive,
                                          const window::RunOptions& run, window::CreateContext& cx) {
        // The constructor is private, so `std::make_unique` could not call it.
        auto host = std::unique_ptr<AppHost>(new AppHost());
        host->key_ = std::move(key);
        host->options_ = options;
        host->keeps_alive_ = keeps_alive;
        host->on_close_ = spec.on_close;
        host->on_reopen_ = spec.on_reopen;
        host->on_window_created_ = std::move(spec.on_window_created);
        host->on_ready_ = std::move(spec.on_ready);
        host->show_at_launch_ = spec.show_at_launch;
        host->hide_on_close_ = spec.hide_on_close;
        host->panel_ = spec.overlay.panel;
        host->panel_input_ = spec.overlay.input_mode;
        host->shared_ = spec.shared;
        // Has to come before `launch_state`, which takes the spec by move; the same goes for the
        // fields copied out above.
        if (run.size)
            spec.size = *run.size;
        std::optional<std::string_view> scene;
        if (run.scene)
            scene = *run.scene;
        // Filled on every path out of `start`, which is why the other methods dereference
        // `launch_` unchecked.
        host->launch_.emplace(app::launch_state(std::move(spec), scene));
        // The services wake: requests recorded before the window existed are seen at once.
        window::WakeProxy wake = cx.wake;
        // Copied out so that the waker holds only values: it may be called after `cx` is gone, and
        // it never points at the host.
        std::size_t index = cx.index;
        host->shared_->set_waker(std::make_shared<const std::function<void()>>(
            [wake, index] { wake.send(window::WakeEvent::to(index, window::WakeKind::Services)); }));
        return host;
    }

    // Others may still hold the shared record; without its waker it no longer wakes an index whose
    // host is gone.
    ~AppHost() { shared_->set_waker(nullptr); }

    State& state() { return launch_->state; }

    void turn(window::EventLoop&, const window::StartCause&) {
        if (win_ && icon_generation_ != app::app_icon_generation())
            apply_icon();
    }
    std::optional<window::Instant> next_deadline() { return std::nullopt; }

    // Only the first call acts. Posts run before the window is made; with `show_at_launch_` off,
    // no window is made until something asks for it.
    void resume(window::EventLoop& loop) {
        if (resumed_)
            return;
        run_posts(shared_->take_posts());
        if (show_at_launch_)
            activate(loop);
        resumed_ = true;
        // Services wakes that came before `resumed_` was set were dropped, but their requests
        // stayed in the record and are picked up here.
        pump_services(loop);
        publish();
    }

    void wake(window::EventLoop& loop, window::WakeEvent ev) {
        if (!resumed_)
            return;
        switch (ev.kind) {
        case window::WakeKind::Draw:
            if (win_ && visible_)
                win_->fill(CLEAR_COLOUR);
            break;
        case window::WakeKind::Services:
            pump_services(loop);
            break;
        case window::WakeKind::Visibility:
            if (auto* v = std::get_if<window::Visibility>(&ev.payload))
                set_visibility(loop, *v);
            break;
        case window::WakeKind::Focus:
            if (win_)
                win_->raise();
            break;
        default:
            break;
        }
        publish();
    }

    bool owns(window::WindowId id) { return win_ && win_->id() == id; }

    void window_event(window::EventLoop& loop, window::WindowId, const window::WindowEvent& e) {
        using K = window::WindowEvent::Kind;
        switch (e.kind) {
        case K::CloseRequested:
            // Takes the same path as a close the application asks for, so `hide_on_close_` holds
            // for both.
            set_visibility(loop, {window::Visibility::Kind::Close, {}});
            break;
        case K::Exposed:
        case K::Resized:
        case K::Shown:
            if (win_ && visible_)
                win_->fill(CLEAR_COLOUR);
            break;
        default:
            break;
        }
        publish();
    }

    bool step(window::EventLoop&) { return false; }
    bool closed() { return closed_; }

    // A window that `hide_on_close_` has already put away ends without `on_close_`; one hidden
    // while that option is off still gets the call. The native window itself stays until the host
    // is destroyed.
    void close_at_exit() {
        if (closed_ || !win_ || (!visible_ && hide_on_close_))
            return;
        closed_ = true;
        if (on_close_)
            on_close_(launch_->state);
        shutdown();
    }

    void shutdown() {
        if (shut_down_)
            return;
        shut_down_ = true;
        publish();
    }

    bool keeps_alive() { return keeps_alive_; }

    window::HostStatus status() {
        return {last_activation_, !closed_ && !panel_, win_ && visible_, false, keeps_alive_};
    }

    bool reopen_hook(window::EventLoop& loop, bool some_shown) {
        if (!resumed_ || closed_ || !on_reopen_)
            return false;
        // The hook goes through the post queue, so its answer comes back in a shared flag that the
        // post keeps alive however long it is held. The flag stays false if the hook doesn't run.
        auto handled = std::make_shared<bool>(false);
        auto hook = on_reopen_;
        shared_->push_post([handled, hook, some_shown](app::PostContext&) { *handled = hook(some_shown); });
        pump_services(loop);
        publish();
        return *handled;
    }

    void poll_requests(window::EventLoop& loop) {
        if (resumed_ && !closed_ && shared_->has_pending()) {
            pump_services(loop);
            publish();
        }
    }

    void reopen(window::EventLoop& loop) {
        if (!resumed_ || closed_)
            return;
        activate(loop);
        if (win_)
            win_->raise();
        publish();
    }

    // Applies what the shared record holds: posts, then the requests.
    void pump_services(window::EventLoop& loop) {
        app::PostContext cx;
        app::Requests r = shared_->drain(cx);
        // `r` was taken before these posts run, so a request made by one of them waits for a later
        // drain.
        run_posts(std::move(r.posts));
        // Quit wins over the rest of the batch: with quit, show and focus drained together, the
        // posts have run but the window is neither shown nor raised.
        if (r.quit) {
            shutdown();
            loop.exit();
            return;
        }
        // Before the focus request: with show and focus in one batch and no window yet, this makes
        // the window that is then raised.
        if (r.window_request)
            set_visibility(loop, *r.window_request);
        if (r.focus && win_)
            win_->raise();
        // X11 has no Dock: a Dock request has nothing to change.
    }

  private:
    AppHost() = default;

    void run_posts(std::vector<app::Post> posts) {
        app::PostContext cx;
        for (auto& p : posts)
            p(cx);
    }

    // `activate`, `hide` and `close` don't call this themselves; an entry point that can reach
    // them must, or the record keeps the old visibility.
    void publish() { shared_->visible.store(!closed_ && win_ && visible_); }

    void activate(window::EventLoop& loop) {
        // A failed creation leaves the host as it was, so the next activation tries again.
        if (!win_ && !create(loop))
            return;
        win_->show();
        visible_ = true;
        win_->fill(CLEAR_COLOUR);
        // `on_ready_` is emptied before it is called, so it runs once even if the callback leads
        // back here or the window is shown again later.
        win_->raise();
        // The clear colour is this window's first frame until the renderer presents.
        if (auto ready = std::exchange(on_ready_, nullptr))
            ready(app::WindowCreated{key_, win_->native_number()});
    }

    void set_visibility(window::EventLoop& loop, const window::Visibility& v) {
        using K = window::Visibility::Kind;
        switch (v.kind) {
        case K::Activate:
        case K::Show:
            activate(loop);
            break;
        case K::Hide:
            hide();
            break;
        case K::Close:
            if (hide_on_close_)
                hide();
            else
                close();
            break;
        }
    }

    void hide() {
        if (!win_ || !visible_)
            return;
        win_->hide();
        visible_ = false;
        // `fetch_add` returns the old count: with `HIDES` at 4, it becomes 5 and this host keeps
        // 5. A later hide gets a larger number, and hiding a hidden window takes none.
        last_activation_ = window::HIDES.fetch_add(1) + 1;
    }

    void close() {
        if (closed_)
            return;
        // Set before the callback, so a close from within `on_close_` returns at once. The window
        // still exists during the callback, and the state outlives it.
        closed_ = true;
        if (on_close_)
            on_close_(launch_->state);
        win_.reset();
        visible_ = false;
    }

    bool create(window::EventLoop& loop) {
        window::WindowSystem* ws = loop.window_system();
        if (!ws)
            return false;
        const auto& view = launch_->view;
        // Transparency, click-through, level and outline as the options ask, a panel as the
        // overlay asks; the window is filled on the CPU, not drawn through a GPU surface. With
        // no runtime to draw it, its content has nothing to press: a panel in Regions mode
        // lets every click through.
        window::WindowAttrs attrs =
            window_attrs(options_, std::string(view.name), view.min_size, options_.active, view.size);
        attrs.vulkan = false;
        attrs.panel = panel_;
        attrs.panel_input = panel_input_;
        auto made = ws->create(attrs);
        if (!made) {
            std::fprintf(stderr, "quarn: could not create the window %s: %s\n", key_.c_str(),
                         made.error().message.c_str());
            return false;
        }
        win_ = std::move(*made);
        apply_icon();
        // Runs each time a window is made, before it is shown; `on_ready_` follows after the show.
        if (on_window_created_)
            on_window_created_(app::WindowCreated{key_, win_->native_number()});
        return true;
    }

    void apply_icon() {
        // Noted even when there is no icon, or `turn` would try again on every pass.
        icon_generation_ = app::app_icon_generation();
        if (auto icon = app::current_app_icon())
            win_->set_icon(*icon);
    }

    std::string key_;
    window::WindowOptions options_;
    app::Handle shared_;
    std::optional<app::LaunchState<State>> launch_;
    // Empty before `create` and after `close`. Declared after `launch_`, so it is destroyed before
    // the state.
    std::unique_ptr<window::NativeWindow> win_;
    void (*on_close_)(State&) = nullptr;
    bool (*on_reopen_)(bool) = nullptr;
    std::function<void(const app::WindowCreated&)> on_window_created_;
    std::function<void(const app::WindowCreated&)> on_ready_;
    std::optional<std::uint64_t> last_activation_;
    std::uint64_t icon_generation_ = 0;
    bool show_at_launch_ = true;
    bool hide_on_close_ = false;
    bool panel_ = false;
    window::panel::InputMode panel_input_ = window::panel::InputMode::Legacy;
    bool keeps_alive_ = true;
    bool resumed_ = false;
    bool closed_ = false;
    // True only while `win_` holds a window.
    bool visible_ = false;
    bool shut_down_ = false;
};

} // namespace quarn::host
