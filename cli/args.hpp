#pragma once
// The command line of `kestrin`: the command table, the parser that reads process arguments
// against it, and the typed record the dispatcher acts on.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/protocol.hpp"

namespace kestrin {

inline constexpr std::string_view VERSION = "0.0.0-dev-6";

enum class AnswerArg : std::uint8_t { Remembered, Forgot };

// The options that choose and order cards, shared by `cards`, `cards list` and `cram`.
struct CardFilter {
    std::optional<std::string> deck;
    std::optional<std::string> q;
    std::optional<std::string> tag;
    bool due = false;
    std::uint32_t limit = 50;
    std::uint32_t offset = 0;
    std::optional<kestrin_core::protocol::CardSort> sort;
    bool desc = false;
    std::optional<std::uint32_t> seed;

    bool operator==(const CardFilter&) const = default;
};

// One record per command or subcommand, holding the arguments it takes; a command given
// without its optional subcommand is the default subcommand (`decks` is `decks list`).
namespace cmd {

// A command that takes no arguments.
struct Plain {
    bool operator==(const Plain&) const = default;
};

struct Status : Plain {};
struct DecksList : Plain {};
struct DecksAdd {
    std::string name;
    std::optional<std::string> parent;
    bool operator==(const DecksAdd&) const = default;
};
struct DecksRename {
    std::string deck;
    std::string name;
    bool operator==(const DecksRename&) const = default;
};
struct DecksMove {
    std::string deck;
    std::optional<std::string> parent; // none: to the top level
    bool operator==(const DecksMove&) const = default;
};
struct DecksRm {
    std::string deck;
    bool operator==(const DecksRm&) const = default;
};
struct Cards {
    CardFilter filter;
    bool operator==(const Cards&) const = default;
};
struct Tags {
    std::optional<std::string> deck;
    bool operator==(const Tags&) const = default;
};
struct Add {
    std::string deck;
    std::string content; // "-" reads standard input
    std::vector<std::string> tags;
    bool operator==(const Add&) const = default;
};
struct Show {
    std::string id;
    bool operator==(const Show&) const = default;
};
struct History {
    std::string id;
    bool operator==(const History&) const = default;
};
struct Edit {
    std::string id;
    std::optional<std::string> content; // "-" reads standard input
    std::optional<std::vector<std::string>> tags;
    std::optional<std::string> deck;
    bool operator==(const Edit&) const = default;
};
struct Rm {
    std::string id;
    bool operator==(const Rm&) const = default;
};
struct Review {
    std::optional<std::string> deck;
    bool operator==(const Review&) const = default;
};
struct ReviewNext {
    std::optional<std::string> deck;
    bool operator==(const ReviewNext&) const = default;
};
struct ReviewAnswer {
    std::string id;
    AnswerArg answer = AnswerArg::Remembered;
    std::optional<std::uint64_t> duration_ms;
    bool operator==(const ReviewAnswer&) const = default;
};
struct Cram {
    CardFilter filter;
    bool operator==(const Cram&) const = default;
};
struct Stats {
    std::optional<std::string> deck;
    bool operator==(const Stats&) const = default;
};
struct Day {
    std::optional<std::uint8_t> hour; // none: show it
    bool operator==(const Day&) const = default;
};
struct ImportMochi {
    std::filesystem::path file;
    std::optional<std::string> parent;
    bool operator==(const ImportMochi&) const = default;
};
struct SyncNow : Plain {};
struct SyncLogin {
    std::string hub;
    std::optional<std::string> name;
    bool operator==(const SyncLogin&) const = default;
};
struct SyncLogout : Plain {};
struct WebStatus : Plain {};
struct WebOn {
    std::optional<std::uint16_t> port;
    std::optional<std::string> bind;
    bool operator==(const WebOn&) const = default;
};
struct WebOff : Plain {};
struct HostStatus : Plain {};
struct HostOn : Plain {};
struct HostOff : Plain {};
struct HostPair : Plain {};
struct HostRm {
    std::string device;
    bool operator==(const HostRm&) const = default;
};
struct Open : Plain {};
struct Shutdown : Plain {};

} // namespace cmd

using Command = std::variant<cmd::Status, cmd::DecksList, cmd::DecksAdd, cmd::DecksRename, cmd::DecksMove,
                             cmd::DecksRm, cmd::Cards, cmd::Tags, cmd::Add, cmd::Show, cmd::History,
                             cmd::Edit, cmd::Rm, cmd::Review, cmd::ReviewNext, cmd::ReviewAnswer, cmd::Cram,
                             cmd::Stats, cmd::Day, cmd::ImportMochi, cmd::SyncNow, cmd::SyncLogin,
                             cmd::SyncLogout, cmd::WebStatus, cmd::WebOn, cmd::WebOff, cmd::HostStatus,
                             cmd::HostOn, cmd::HostOff, cmd::HostPair, cmd::HostRm, cmd::Open, cmd::Shutdown>;

struct Cli {
    bool json = false;
    Command command;
};

// What the parser says instead of a `Cli`: help, the version or a usage error, with the text
// for each stream and the process's exit status (0 or 2).
struct ParseExit {
    int status = 0;
    std::string out;
    std::string err;
};

// Reads `args` (the first one names the program) against the command table. `color`
// styles the parser's own messages on standard error.
std::variant<Cli, ParseExit> parse_args(const std::vector<std::string>& args, bool color = false);

// Whether the parser's messages on a stream are styled: the usual colour variables, then
// whether the stream is a terminal.
bool use_color(bool is_terminal);

// Jaro similarity of two texts, 0 to 1: how the parser picks what to suggest.
double jaro(std::string_view a, std::string_view b);

} // namespace kestrin
