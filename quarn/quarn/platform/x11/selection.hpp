#pragma once
// The clipboard on X11: one thread, "quarn-clipboard", with an X connection of its own, owns
// the CLIPBOARD and PRIMARY selections for the program's copies, answers other programs'
// requests for them (large ones in INCR steps), and reads other owners' content for pastes.
// It is also the drop target of the windows and the source of drags out of them (XDND), so a
// program on the other side that stalls holds up this thread, never a frame. Another client
// that stalls holds it up for at most a second (five for a drop target reading the data).

#include <chrono>
#include <functional>
#include <memory>

#include "quarn/quarn/clipboard/service.hpp"

namespace quarn::platform::x11 {

class SelectionWorker final : public clipboard::service::Service {
  public:
    SelectionWorker();
    ~SelectionWorker() override; // stops within the default budget
    SelectionWorker(const SelectionWorker&) = delete;
    SelectionWorker& operator=(const SelectionWorker&) = delete;

    // The thread starts on the first write or read; a clear alone never starts it.
    void write(clipboard::service::Write write) override;
    void read(clipboard::service::ReadTarget target, std::weak_ptr<clipboard::service::Inbox> to) override;
    void clear() override;
    // Marks the window as a drop target whose drags are answered by the worker.
    void accept_drops(std::uint64_t window, std::weak_ptr<clipboard::service::Inbox> to) override;
    // Drags out of the windows, as an XDND source. `release_pointer` runs on the caller's
    // thread first, so the window's hold on the pointer (a press's grab) ends.
    void drag_out(clipboard::service::DragOut out, clipboard::service::DragOutDone done) override;
    void set_pointer_release(std::function<void()> release_pointer) {
        release_pointer_ = std::move(release_pointer);
    }

    // Ends the thread: a watched secret is cleared, and a copy the program still owns goes to
    // the desktop's clipboard manager so it outlives the program. Waits at most `budget`, then
    // leaves the thread to finish on its own.
    void stop(std::chrono::milliseconds budget = std::chrono::milliseconds(250));

    struct Shared;

  private:
    void start();
    std::shared_ptr<Shared> shared_;
    std::function<void()> release_pointer_;
};

} // namespace quarn::platform::x11
