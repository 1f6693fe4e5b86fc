#pragma once
// A clipboard held in memory, for runs without a desktop (headless windows, scripted tooling
// runs, tests): the service's requests served at once on the calling thread, with the same
// rules as the desktop's worker. A secret is cleared when its time is up (noticed at the next
// request) if the clipboard still holds it, else it is gone; a read takes what its class may.
// The primary selection is kept apart, as text.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "quarn/quarn/clipboard/service.hpp"

namespace quarn::clipboard {

class MemoryClipboard final : public service::Service {
  public:
    void write(service::Write write) override;
    // Answered before this returns, into `to`; nothing for this class is no answer.
    void read(service::ReadTarget target, std::weak_ptr<service::Inbox> to) override;
    void clear() override;

    // What `read` would deliver now.
    std::optional<service::Answer> answer(service::ReadTarget target);
    // While set, every write fails with this text.
    void set_failure(std::optional<std::string> failure);
    // Another program copied: the content changes under the program's writes.
    void replace(content::ClipboardContent c);
    std::optional<content::ClipboardContent> stored();

  private:
    using Clock = std::chrono::steady_clock;
    struct Watched {
        std::uint64_t generation = 0;
        std::optional<Clock::time_point> deadline;
        std::shared_ptr<service::WriteStatus> status;
    };
    // Called under the lock before each request: a secret whose time is up is cleared, one
    // replaced meanwhile is gone, and a rich copy replaced is no longer ours.
    void check();
    void expire();
    bool still_ours(std::uint64_t generation) const { return stored_ && generation == generation_; }
    void store(std::optional<content::ClipboardContent> c);

    std::mutex mutex_;
    std::optional<content::ClipboardContent> stored_;
    std::uint64_t generation_ = 0; // raised at every change of the stored content
    std::optional<Watched> watched_;
    std::optional<std::uint64_t> own_rich_copy_; // the generation of the program's own rich copy
    std::optional<std::string> failure_;
    base::SecretString primary_; // the selection pasted with the middle button, apart
};

// The process's clipboard in memory, for runs where the platform installed no service.
MemoryClipboard& memory_clipboard();

} // namespace quarn::clipboard
