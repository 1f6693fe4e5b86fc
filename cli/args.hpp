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

inline constexpr std::string_view version = "0.0.0-dev-6";

enum class AnswerArg : std::uint8_t { remembered, forgot };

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

// One command or subcommand; a command given without its optional subcommand is the
// default subcommand (`decks` is `decks list`).
enum class Cmd : std::uint8_t {
    status,
    decks_list,
    decks_add,
    decks_rename,
    decks_move,
    decks_rm,
    cards,
    tags,
    add,
    show,
    history,
    edit,
    rm,
    review,
    review_next,
    review_answer,
    cram,
    stats,
    day,
    import_mochi,
    sync_now,
    sync_login,
    sync_logout,
    web_status,
    web_on,
    web_off,
    host_status,
    host_on,
    host_off,
    host_pair,
    host_rm,
    open,
    shutdown,
};

// The arguments of a command, named by their field ids; each command fills only its own.
struct Command {
    Cmd cmd = Cmd::status;
    std::optional<std::string> deck;    // tags, add, edit, review, review next, stats; decks rename/move/rm
    std::optional<std::string> name;    // decks add, decks rename, sync login
    std::optional<std::string> parent;  // decks add, decks move, import mochi
    std::optional<std::string> id;      // show, history, edit, rm, review answer
    std::optional<std::string> content; // add, edit ("-" reads standard input)
    std::vector<std::string> tag_list;  // add --tag
    std::optional<std::vector<std::string>> tags; // edit --tags
    CardFilter filter;                            // cards, cram
    std::optional<AnswerArg> answer;              // review answer
    std::optional<std::uint64_t> duration_ms;     // review answer
    std::optional<std::uint8_t> hour;             // day
    std::filesystem::path file;                   // import mochi
    std::optional<std::string> hub;               // sync login
    std::optional<std::uint16_t> port;            // web on
    std::optional<std::string> bind;              // web on
    std::optional<std::string> device;            // host rm

    bool operator==(const Command&) const = default;
};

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
