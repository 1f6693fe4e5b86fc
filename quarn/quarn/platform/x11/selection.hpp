#pragma once
// The clipboard on X11: one thread, "quarn-clipboard", with an X connection of its own, owns
// the CLIPBOARD and PRIMARY selections for the program's copies, answers other programs'
// requests for them (large ones in INCR steps), and reads other owners' content for pastes.
// Another client that stalls holds up this thread for at most a second, never a frame.

#include <chrono>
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

    // Ends the thread: a watched secret is cleared, and a copy the program still owns goes to
    // the desktop's clipboard manager so it outlives the program. Waits at most `budget`, then
    // leaves the thread to finish on its own.
    void stop(std::chrono::milliseconds budget = std::chrono::milliseconds(250));

    struct Shared;

  private:
    void start();
    std::shared_ptr<Shared> shared_;
};

} // namespace quarn::platform::x11
