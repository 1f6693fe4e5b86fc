#pragma once
// Reaching the core of a home: a running one, the desktop program started in the background,
// or, without a desktop program, a core inside this process for one command.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base.hpp"
#include "core/client.hpp"
#include "core/server/server.hpp"

namespace kestrin {

using kestrin_core::Result;
using kestrin_core::client::Client;

inline constexpr std::string_view APP_NAME = "kestrin-desktop";

// Where the desktop program is looked for.
struct AppSearch {
    std::optional<std::string> kestrin_app;   // KESTRIN_APP
    std::optional<std::string> path;          // PATH
    std::optional<std::filesystem::path> exe; // this tool, absolute, links resolved

    static AppSearch current();
};

// KESTRIN_APP when set (and a regular file), else beside the tool, else in the build tree's
// sibling "app" folder, else on PATH; `no_app` when none is a regular file.
Result<std::filesystem::path> find_app(const AppSearch& search);

struct SpawnTiming {
    std::chrono::milliseconds poll{25};
    std::chrono::milliseconds give_up{10'000};
};

// A client of the home's running core, starting the desktop program first when none answers.
// Never runs a core itself: `no_app` says there is no program to start.
Result<Client> connect_or_spawn(const std::filesystem::path& home, const AppSearch& search,
                                const SpawnTiming& timing = {});

// The last thing the desktop program said about itself ("kestrin-desktop: " lines) in `log`
// after byte `from`: why its core didn't start, when it ended at once.
std::optional<std::string> last_word(const std::filesystem::path& log, std::uintmax_t from);

// The connection a command runs on, and the core inside this process when there is one.
class Session {
  public:
    static Result<Session> open(const std::filesystem::path& home, const AppSearch& search);

    Client& client() { return *client_; }
    // The core runs inside this process and stops when the command ends.
    bool in_process() const { return hosted_.has_value(); }

    // Closes the connection and stops an in-process core; the outcome of the run is the
    // command's error, else the stop's.
    Result<void> finish(Result<void> outcome) &&;

  private:
    Session(Client c, std::optional<kestrin_core::server::Hosted> h)
        : client_(std::move(c)), hosted_(std::move(h)) {}

    std::optional<Client> client_;
    std::optional<kestrin_core::server::Hosted> hosted_;
};

} // namespace kestrin
