#pragma once
// The application's client of the global-shortcut service: who it is (an owner number taken
// from a process-wide count), the chords it registered and the reply it waits for. Only what
// a new client needs so far; registering and calling come with the service.

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "quarn/quarn/shortcuts/parse.hpp"

namespace quarn::shortcuts::service {

// The owner number the next client takes; each new client moves it on by one.
inline std::atomic<std::uint64_t> NEXT_OWNER{0};

class Client {
  public:
    static Client make();

    std::uint64_t owner() const { return owner_; }
    const std::vector<parse::Shortcut>& registrations() const { return registrations_; }
    bool reply_pending() const { return pending_.has_value(); }

  private:
    explicit Client(std::uint64_t owner) : owner_(owner) {}

    std::uint64_t owner_;
    std::vector<parse::Shortcut> registrations_;
    std::optional<parse::Shortcut> pending_; // the chord whose reply is awaited
};

} // namespace quarn::shortcuts::service
