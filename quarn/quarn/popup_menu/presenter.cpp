/*
 * Carries one pop-up menu at a time from queue to result. present takes requests until the
 * installed show function accepts one, cancelling those it can't show. poll later hands the shared
 * state's result to the queue's finish. Both poll and stop empty state_ before calling out, so a
 * nested call finds no open menu.
 */
#include "quarn/quarn/popup_menu/presenter.hpp"

#include <cstdio>

namespace quarn::popup_menu {

namespace {
ShowFn g_show = nullptr;
} // namespace

void set_show(ShowFn show) { g_show = show; }
ShowFn show_fn() { return g_show; }

bool Presenter::present(Queue& queue, const Host* window, bool defer) {
    const auto waits = [&] { return defer && window && !queue.showing() && queue.front_waits_for_layout(); };
    if (waits())
        return true;
    bool any = false;
    for (;;) {
        // Tells an empty queue (false) from a request that couldn't be prepared (true, but no
        // Show), which is cancelled.
        bool taken = false;
        std::optional<Show> show = queue.take(taken);
        if (!taken)
            return any;
        any = true;
        if (window && show && g_show) {
            auto state = std::make_shared<PresenterState>();
            if (g_show(*window, std::move(*show), state, waker_)) {
                stop();
                state_ = std::move(state);
                return true;
            }
        }
        (void)queue.finish(std::nullopt);
        if (waits())
            return true;
    }
}

bool Presenter::poll(Queue& queue) {
    if (!state_ || state_->result == PresenterState::Result::Pending)
        return false;
    std::shared_ptr<PresenterState> state = std::exchange(state_, nullptr);
    std::optional<std::string> id;
    if (state->result == PresenterState::Result::Picked)
        id = std::move(state->picked);
    // A refused pick leaves the menu showing in the queue, so the second finish dismisses it.
    if (auto problem = queue.finish(std::move(id))) {
        std::fprintf(stderr, "quarn: %s\n", problem->c_str());
        (void)queue.finish(std::nullopt);
    }
    return true;
}

void Presenter::stop() {
    std::shared_ptr<PresenterState> state = std::exchange(state_, nullptr);
    if (!state)
        return;
    state->stopped = true;
    if (state->close)
        state->close();
}

void Presenter::stop_all(Queue& queue) {
    stop();
    // finish returns a problem once nothing is open, which ends the loop; callbacks that reopen
    // menus get 64 passes.
    for (int pass = 0; pass < 64; ++pass)
        if (queue.finish(std::nullopt))
            return;
    std::fprintf(
        stderr,
        "quarn: pop-up menu callbacks kept asking for menus while their window went away; dropping %zu\n",
        queue.queued());
    queue.drop_all();
}

} // namespace quarn::popup_menu
