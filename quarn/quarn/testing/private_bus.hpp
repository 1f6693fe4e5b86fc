#pragma once
// A session bus of a test's own: a dbus-daemon on a socket in a temporary folder, with no
// services to start on demand (the machine's real desktop portal must not answer in its
// place), and programs started on it. Everything started is ended, by pid, when the bus goes.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quarn::testing {

class PrivateBus {
  public:
    // Starts the daemon; its address is empty when it couldn't start.
    explicit PrivateBus(const std::filesystem::path& dir);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }
    // Starts `args` with the bus as its session bus and waits (10 s at most) until it created
    // `ready`; false when it didn't.
    bool start(const std::vector<std::string>& args, const std::filesystem::path& ready);
    // Sends `signal` to the programs started on the bus.
    void signal_programs(int signal) const;
    // Ends the programs started on the bus (not the daemon).
    void end_programs();

  private:
    std::string address_;
    pid_t daemon_ = 0;
    std::vector<pid_t> programs_;
};

} // namespace quarn::testing
