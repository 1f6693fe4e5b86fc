#pragma once
// Showing a window's queued pop-up menus, one at a time: the presenter takes the next request
// the runtime prepared, has the shell show it on a later main-queue turn (never inside a
// handler or a frame), and hands the pick or the dismissal back when the shell's waker says
// the menu closed. Stopping cuts the chain anywhere: a menu not yet shown never shows, an
// open one closes, and nothing is reported.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quarn/quarn/popup_menu/popup_menu.hpp"

namespace quarn::text::text_system {
class TextSystem;
}

namespace quarn::popup_menu {

// What the presenter and the shell's scheduled showing share.
struct PresenterState {
    enum class Result : std::uint8_t { Pending, Cancelled, Picked };
    Result result = Result::Pending;
    std::string picked;
    bool stopped = false;
    // Set by the shell while the menu is on screen: closes it at once.
    std::function<void()> close;
};

// The window a menu opens against.
struct Host {
    float origin_x = 0; // the content's top-left corner on the screen, points
    float origin_y = 0;
    float scale = 1; // pixels per point
    bool dark = false;
    text::text_system::TextSystem* text = nullptr;
    // Draws the window again at once. A menu holds the loop while it is open: a submenu that
    // closes over the window would otherwise leave its picture there until the menu ends.
    std::function<void()> redraw;
};

// The shell's showing: schedules the menu for a later main-queue turn and returns whether it
// did; the scheduled work stores the result in the state and calls the waker, unless stopped.
using ShowFn = bool (*)(const Host& host, Show show, std::shared_ptr<PresenterState> state,
                        std::function<void()> waker);
// The shell installs its showing when its loop starts; none: menus can't show.
void set_show(ShowFn show);
ShowFn show_fn();

// What the presenter asks of the window's runtime.
class Queue {
  public:
    virtual ~Queue() = default;
    // A menu is on screen (handed to the presenter and not finished).
    virtual bool showing() const = 0;
    // The runtime's layout is pending and the front request is anchored to an element: its
    // rectangle isn't final yet.
    virtual bool front_waits_for_layout() const = 0;
    // Takes the next request and marks it showing: its prepared form, or none when it couldn't
    // be prepared. Nothing queued: `taken` false.
    virtual std::optional<Show> take(bool& taken) = 0;
    // Ends the showing menu with the pick (none: dismissed); the problem's text when nothing is
    // open or the pick doesn't answer.
    virtual std::optional<std::string> finish(std::optional<std::string> id) = 0;
    virtual std::size_t queued() const = 0;
    // Empties the queue and forgets the showing menu.
    virtual void drop_all() = 0;
};

class Presenter {
  public:
    explicit Presenter(std::function<void()> waker) : waker_(std::move(waker)) {}
    ~Presenter() { stop(); }
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Shows the next request (none: without a window, every request is cancelled at once).
    // `defer`: wait while element rectangles aren't final. True when it did anything.
    bool present(Queue& queue, const Host* window, bool defer);
    // Reports a closed menu's result; true when there was one.
    bool poll(Queue& queue);
    void stop();
    // The window goes away: the open menu closes and every queued request is cancelled.
    void stop_all(Queue& queue);
    bool has_state() const { return state_ != nullptr; }

  private:
    std::function<void()> waker_;
    std::shared_ptr<PresenterState> state_;
};

} // namespace quarn::popup_menu
