/*
 * Turns the program's argument list into a Cli holding one command record, or into a ParseExit
 * holding finished help, version or error text. A static tree of CommandNode describes the
 * commands, and parse_args walks down it word by word, keeping what it reads for the current
 * command in a Level. Each value passes check_value before it is stored, and the functions that
 * later read the Level rely on that. Once the words run out and the required arguments are
 * present, the node's build function makes the record from the Level. Help, usage lines and
 * suggestions are generated from the same tree, so a change to a node shows up in parsing and in
 * messages alike.
 */
#include "cli/args.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "cli/text.hpp"
#include "core/base.hpp"

namespace kestrin {

namespace {

using kestrin_core::protocol::CardSort;

// The kind decides both whether an argument takes a value and which check check_value applies to
// it. Flag takes none. U8 to U64 bound a number only by its type, so `day 300` is refused while
// parsing but `day 24` passes into the record.
enum class Kind : std::uint8_t { Flag, Text, Path, U8, U16, U32, U64, Sort, Answer };

// Describes one argument of a command. The same record drives matching, value checks, usage lines
// and help, and an empty option name is the sole mark of a positional, so positionals are filled
// in the order they stand in CommandNode::args.
struct Arg {
    // Key into Level::values and Level::seen, and the name the build functions look up. It has to
    // be unique within a command, and renaming it means changing the build function too, since a
    // mismatch compiles and simply reads as "not given".
    std::string_view id;
    std::string_view option; // long name without "--"; empty for a positional argument
    Kind kind = Kind::Text;
    bool required = false;
    bool list = false; // repeats collect, every value split at commas
    std::string_view help;
    // Text for the help output only; the parser doesn't store it as a value. The number really
    // used when the option is absent is in the build code, as in build_filter.
    std::string_view default_value;
    std::string_view value_name;
};

// Declared ahead because Level points to nodes while a node's build function takes a Level.
struct CommandNode;

// The values given at one level of the command line, by field id.
struct Level {
    // From the root to the current command, so back() is the command being read and a size of 1
    // means no subcommand has been entered yet. The pointers go into the static tree of table(),
    // which outlives every Level.
    std::vector<const CommandNode*> path;
    // Holds positionals and options with a value. A flag leaves no entry here, which is why
    // `required` only makes sense for an argument that takes a value.
    std::map<std::string_view, std::vector<std::string>> values; // by field id
    // Counts options and flags but not positionals. For a flag this is the only trace that it was
    // given.
    std::map<std::string_view, int> seen;                        // occurrences by field id
    // How many positionals have been filled, which is also the index of the next one to fill.
    std::size_t positionals = 0;
    // Set by any option of the command's own, flags included, but not by --json, so `cards --json
    // list` still reaches the subcommand.
    bool own_option = false;
    // True once any word has been read at this level, even --json. Entering a subcommand starts
    // again at false, so `import` alone prints help while `import --json` is an error.
    bool any_argument = false;
};

// One command in the tree. A node needs a build function unless sub_required is set, because
// parse_args calls build without testing it for null. The designated initializers in table() must
// name the fields in the order they are declared here.
struct CommandNode {
    std::string_view name{};
    std::string_view about{};
    // The command's record from its arguments: what it does without a subcommand.
    Command (*build)(const Level&) = nullptr;
    std::vector<Arg> args{};
    std::vector<CommandNode> subs{};
    bool sub_required = false;
    // Refuses a subcommand after one of this command's own options. A subcommand starts with an
    // empty Level, so in `cards --due list` the --due would otherwise be dropped without a word.
    bool own_options_block_sub = false; // cards and review
};

// Common base of option() and positional(). It leaves the option name empty, so the result counts
// as a positional until option() fills that in.
Arg opt(std::string_view id, std::string_view value_name, Kind kind, std::string_view help = {}) {
    return Arg{id, {}, kind, false, false, help, {}, value_name};
}

// Uses the long name as the id as well. Where the two must differ, the caller overwrites the id
// afterwards, as table() does for the --tag of `add`.
Arg option(std::string_view name, std::string_view value_name, Kind kind, std::string_view help = {},
           bool required = false) {
    Arg a = opt(name, value_name, kind, help);
    a.option = name;
    a.required = required;
    return a;
}

Arg flag(std::string_view name, std::string_view help) {
    Arg a{name, name, Kind::Flag, false, false, help, {}, {}};
    return a;
}

Arg positional(std::string_view id, std::string_view value_name, Kind kind, bool required,
               std::string_view help = {}) {
    Arg a = opt(id, value_name, kind, help);
    a.required = required;
    return a;
}

// ---- Reading the values into a command's record ----

std::vector<std::string> split_commas(const std::string& v) {
    // Keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty string gives one empty piece.
    // The result therefore has at least one element, which lets `--tags ""` be told apart from no
    // --tags at all.
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = v.find(',', start);
        out.push_back(v.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return out;
        start = comma + 1;
    }
}

// The first value stored under the id, or nullopt if the argument wasn't given. An empty string on
// the command line is still a value: `--deck ""` gives an optional holding "", not nullopt.
std::optional<std::string> one(const Level& l, std::string_view id) {
    auto it = l.values.find(id);
    if (it == l.values.end() || it->second.empty())
        return std::nullopt;
    return it->second.front();
}

// Neither the dereference nor the narrowing cast is checked here. Both rest on check_value having
// parsed the same text and held it to the range of the argument's Kind, so T must match that Kind:
// U16 with std::uint16_t, for example.
template <class T>
std::optional<T> number(const Level& l, std::string_view id) {
    auto v = one(l, id);
    if (!v)
        return std::nullopt;
    return static_cast<T>(*parse_decimal(*v));
}

// Shared by `cards`, `cards list` and `cram`, and paired with filter_args(): each id read here
// must be declared there. The fallbacks 50 and 0 repeat the default texts in filter_args(), so
// change both together. Without --sort, f.sort keeps what CardFilter starts with.
CardFilter build_filter(const Level& l) {
    CardFilter f;
    f.deck = one(l, "deck");
    f.q = one(l, "q");
    f.tag = one(l, "tag");
    f.due = l.seen.count("due") > 0;
    f.limit = number<std::uint32_t>(l, "limit").value_or(50);
    f.offset = number<std::uint32_t>(l, "offset").value_or(0);
    if (auto s = one(l, "sort"))
        f.sort = CardSort::parse(*s);
    f.desc = l.seen.count("desc") > 0;
    f.seed = number<std::uint32_t>(l, "seed");
    return f;
}

// A required argument: the parser has checked that it was given.
std::string given(const Level& l, std::string_view id) { return one(l, id).value_or(std::string()); }

// Unlike one(), returns all the pieces, and keeps "not given" (nullopt) apart from "given but
// empty" so that `edit` can tell the two cases apart.
std::optional<std::vector<std::string>> list(const Level& l, std::string_view id) {
    auto it = l.values.find(id);
    if (it == l.values.end())
        return std::nullopt;
    return it->second;
}

// The record of a command that takes no arguments.
template <class T>
Command plain(const Level&) {
    return T{};
}

// The arguments that build_filter reads, kept in one place so that the three commands using them
// accept the same filters.
std::vector<Arg> filter_args() {
    Arg limit = option("limit", "LIMIT", Kind::U32);
    limit.default_value = "50";
    Arg offset = option("offset", "OFFSET", Kind::U32);
    offset.default_value = "0";
    return {
        option("deck", "DECK", Kind::Text, "Deck name or id (includes subdecks)"),
        option("q", "Q", Kind::Text, "Text the content contains (case-insensitive)"),
        option("tag", "TAG", Kind::Text),
        flag("due", "Only cards that are due now"),
        limit,
        offset,
        option("sort", "SORT", Kind::Sort,
               "Order: created (default), updated, name, due, reviewed, interval, retention or random"),
        flag("desc", "Reverse the order (never-reviewed cards stay last)"),
        option("seed", "SEED", Kind::U32, "Seed for --sort random; the same seed gives the same order"),
    };
}

// Built on the first call and then constant. Level::path keeps pointers into the nested vectors,
// so the tree must not be changed or copied elsewhere once parsing has begun. The string views in
// it refer to literals and need no owner.
const CommandNode& table() {
    static const CommandNode root = [] {
        Arg add_tags = option("tag", "TAGS", Kind::Text, "A tag; repeat or separate with commas");
        // The user types --tag, but the values are stored under "tags", the id that the build
        // function of `add` reads. Each use adds to the list: `--tag a --tag b,c` gives a, b and
        // c.
        add_tags.id = "tags";
        add_tags.list = true;
        Arg edit_tags =
            option("tags", "TAGS", Kind::Text, "Replace all tags (comma separated; \"\" clears them)");
        edit_tags.list = true;
        Arg answer = positional("answer", "ANSWER", Kind::Answer, true);

        const std::vector<Arg> id_arg = {positional("id", "ID", Kind::Text, true)};
        CommandNode s;
        s.name = "kestrin";
        s.about = "Spaced-repetition flashcards. Cards are Markdown; a line with only --- splits the sides.";
        // The root has no build function, so this flag is what keeps parse_args from calling a
        // null pointer when no command is given. `import` depends on it in the same way.
        s.sub_required = true;
        s.subs = {
            {.name = "status",
             .about = "Show the core's version, home and sync state",
             .build = plain<cmd::Status>},
            {.name = "decks",
             .about = "List, add, rename, move or delete decks",
             .build = plain<cmd::DecksList>,
             .subs =
                 {
                     {.name = "list", .about = "List decks (the default)", .build = plain<cmd::DecksList>},
                     {.name = "add",
                      .about = "Create a deck",
                      .build = [](const Level& l) -> Command {
                          return cmd::DecksAdd{given(l, "name"), one(l, "parent")};
                      },
                      .args = {positional("name", "NAME", Kind::Text, true),
                               option("parent", "PARENT", Kind::Text, "Parent deck (name or id)")}},
                     {.name = "rename",
                      .about = "Rename a deck",
                      .build = [](const Level& l) -> Command {
                          return cmd::DecksRename{given(l, "deck"), given(l, "name")};
                      },
                      .args = {positional("deck", "DECK", Kind::Text, true),
                               positional("name", "NAME", Kind::Text, true)}},
                     {.name = "move",
                      .about = "Move a deck under another, or to the top level without --parent",
                      .build = [](const Level& l) -> Command {
                          return cmd::DecksMove{given(l, "deck"), one(l, "parent")};
                      },
                      .args = {positional("deck", "DECK", Kind::Text, true),
                               option("parent", "PARENT", Kind::Text)}},
                     {.name = "rm",
                      .about = "Delete a deck, its subdecks and their cards",
                      .build = [](const Level& l) -> Command { return cmd::DecksRm{given(l, "deck")}; },
                      .args = {positional("deck", "DECK", Kind::Text, true)}},
                 }},
            {.name = "cards",
             .about = "List cards",
             .build = [](const Level& l) -> Command { return cmd::Cards{build_filter(l)}; },
             .args = filter_args(),
             .subs = {{.name = "list",
                       .about = "List cards (the default)",
                       .build = [](const Level& l) -> Command { return cmd::Cards{build_filter(l)}; },
                       .args = filter_args()}},
             .own_options_block_sub = true},
            {.name = "tags",
             .about = "List the tags in use, the most recently used first",
             .build = [](const Level& l) -> Command { return cmd::Tags{one(l, "deck")}; },
             .args = {option("deck", "DECK", Kind::Text,
                             "Those used in this deck (name or id) and its subdecks first")}},
            {.name = "add",
             .about = "Add a card. The deck is created if no deck has that name",
             .build = [](const Level& l) -> Command {
                 // Absent tags become an empty list here, whereas `edit` passes the optional on,
                 // because leaving tags alone and replacing them are different requests there.
                 return cmd::Add{given(l, "deck"), given(l, "content"),
                                 list(l, "tags").value_or(std::vector<std::string>())};
             },
             .args = {option("deck", "DECK", Kind::Text, "Deck name or id", true), add_tags,
                      positional("content", "CONTENT", Kind::Text, true,
                                 "Markdown, `---` on its own line between sides. `-` reads stdin")}},
            {.name = "show",
             .about = "Show a card",
             .build = [](const Level& l) -> Command { return cmd::Show{given(l, "id")}; },
             .args = id_arg},
            {.name = "history",
             .about = "Show a card's review history, newest first, and when it's next due",
             .build = [](const Level& l) -> Command { return cmd::History{given(l, "id")}; },
             .args = id_arg},
            {.name = "edit",
             .about = "Change a card's content, tags or deck",
             .build = [](const Level& l) -> Command {
                 // Each optional stays nullopt when its option is missing, so the record carries
                 // only the changes asked for. `--tags ""` arrives as a list holding one empty
                 // string.
                 return cmd::Edit{given(l, "id"), one(l, "content"), list(l, "tags"), one(l, "deck")};
             },
             .args = {positional("id", "ID", Kind::Text, true),
                      option("content", "CONTENT", Kind::Text, "New Markdown; `-` reads stdin"), edit_tags,
                      option("deck", "DECK", Kind::Text, "Move to this deck (name or id)")}},
            {.name = "rm",
             .about = "Delete a card",
             .build = [](const Level& l) -> Command { return cmd::Rm{given(l, "id")}; },
             .args = id_arg},
            {.name = "review",
             .about = "Review due cards interactively, or one step at a time with `next` and `answer`",
             .build = [](const Level& l) -> Command { return cmd::Review{one(l, "deck")}; },
             .args = {option("deck", "DECK", Kind::Text, "Only this deck (name or id) and its subdecks")},
             .subs =
                 {
                     {.name = "next",
                      .about = "Print the next card to review",
                      .build = [](const Level& l) -> Command { return cmd::ReviewNext{one(l, "deck")}; },
                      .args = {option("deck", "DECK", Kind::Text)}},
                     {.name = "answer",
                      .about = "Answer a card: whether you remembered it",
                      .build = [](const Level& l) -> Command {
                          // The comparison needs no third branch: Kind::Answer lets only
                          // "remembered" and "forgot" through, so whatever isn't the first is the
                          // second.
                          auto answer =
                              given(l, "answer") == "remembered" ? AnswerArg::Remembered : AnswerArg::Forgot;
                          return cmd::ReviewAnswer{given(l, "id"), answer,
                                                   number<std::uint64_t>(l, "duration-ms")};
                      },
                      .args = {positional("id", "ID", Kind::Text, true), answer,
                               option("duration-ms", "DURATION_MS", Kind::U64, "How long the answer took")}},
                 },
             .own_options_block_sub = true},
            {.name = "cram",
             .about =
                 "Cram: review the cards `cards` would list (same filters), in that order, due or not. "
                 "Practice only: nothing is recorded and no schedule changes; a forgotten card comes round "
                 "again until it's remembered",
             .build = [](const Level& l) -> Command { return cmd::Cram{build_filter(l)}; },
             .args = filter_args()},
            {.name = "stats",
             .about = "Counts, reviews today and 30-day retention",
             .build = [](const Level& l) -> Command { return cmd::Stats{one(l, "deck")}; },
             .args = {option("deck", "DECK", Kind::Text, "Only this deck (name or id) and its subdecks")}},
            {.name = "day",
             .about = "When the review day rolls over (4am by default): show it, or set the hour, 0-23",
             .build = [](const Level& l) -> Command { return cmd::Day{number<std::uint8_t>(l, "hour")}; },
             .args = {positional("hour", "HOUR", Kind::U8, false,
                                 "The local hour the day starts at; without one, show the current")}},
            {.name = "import",
             .about = "Import decks from another app",
             .subs =
                 {{.name = "mochi",
                   .about = "Import a Mochi export (a .mochi file from Mochi's \"Export deck\" or \"Export "
                            "everything\") as new decks, with its review history",
                   .build = [](const Level& l) -> Command {
                       return cmd::ImportMochi{given(l, "file"), one(l, "parent")};
                   },
                   .args = {positional("file", "FILE", Kind::Path, true),
                            option("parent", "PARENT", Kind::Text,
                                   "Put the imported decks under this deck (name or id)")}}},
             .sub_required = true},
            {.name = "sync",
             .about = "Sync now, or pair with a hub",
             .build = plain<cmd::SyncNow>,
             .subs =
                 {
                     {.name = "login",
                      .about = "Pair with a hub using its ticket: from `kestrin-hub pair`, or a desktop's "
                               "`kestrin host pair`",
                      .build = [](const Level& l) -> Command {
                          return cmd::SyncLogin{given(l, "hub"), one(l, "name")};
                      },
                      .args = {option("hub", "HUB", Kind::Text, "A hub's pairing ticket (zvtkt1...)", true),
                               option(
                                   "name", "NAME", Kind::Text,
                                   "This device's name in the hub's device list (default: the host name)")}},
                     {.name = "now", .about = "Sync now (the default)", .build = plain<cmd::SyncNow>},
                     {.name = "logout",
                      .about = "Stop syncing. Everything stays on this device",
                      .build = plain<cmd::SyncLogout>},
                 }},
            {.name = "web",
             .about = "Web access: let a phone or browser use this library over the network, through the "
                      "desktop app",
             .build = plain<cmd::WebStatus>,
             .subs =
                 {
                     {.name = "status",
                      .about = "Where to open it and the token (the default)",
                      .build = plain<cmd::WebStatus>},
                     {.name = "on",
                      .about = "Turn web access on; it stays on until turned off",
                      .build = [](const Level& l) -> Command {
                          // Without --port or --bind the record carries nullopt. The defaults
                          // named in the help texts below are words only and aren't filled in
                          // here.
                          return cmd::WebOn{number<std::uint16_t>(l, "port"), one(l, "bind")};
                      },
                      .args = {option("port", "PORT", Kind::U16, "Port to listen on (default 8787)"),
                               option("bind", "BIND", Kind::Text,
                                      "Address to listen on (default 0.0.0.0, every network; 127.0.0.1 for "
                                      "this machine only)")}},
                     {.name = "off", .about = "Turn web access off", .build = plain<cmd::WebOff>},
                 }},
            {.name = "host",
             .about = "Hosting: this desktop as its library's hub, so phones pair with it and sync over QUIC",
             .build = plain<cmd::HostStatus>,
             .subs =
                 {
                     {.name = "status",
                      .about = "Whether it's hosting, and the paired devices (the default)",
                      .build = plain<cmd::HostStatus>},
                     {.name = "on",
                      .about = "Start hosting; it stays on until turned off",
                      .build = plain<cmd::HostOn>},
                     {.name = "off",
                      .about = "Stop hosting. Paired devices stay paired and reconnect when it's back on",
                      .build = plain<cmd::HostOff>},
                     {.name = "pair",
                      .about =
                          "Make a one-time pairing ticket (valid 10 minutes) for a phone to scan, turning "
                          "hosting on",
                      .build = plain<cmd::HostPair>},
                     {.name = "rm",
                      .about = "Unpair a device by id, id prefix or name. It keeps what it already has",
                      .build = [](const Level& l) -> Command { return cmd::HostRm{given(l, "device")}; },
                      .args = {positional("device", "DEVICE", Kind::Text, true)}},
                 }},
            {.name = "open", .about = "Show the desktop app's window", .build = plain<cmd::Open>},
            {.name = "shutdown",
             .about = "Stop the core, and the desktop app hosting it",
             .build = plain<cmd::Shutdown>},
        };
        return s;
    }();
    return root;
}

constexpr std::string_view JSON_HELP = "Print the contract's JSON instead of text";
constexpr std::string_view HELP_ABOUT = "Print this message or the help of the given subcommand(s)";

// ---- Messages ----

struct Style {
    // With color off, each method returns its text unchanged, so the same message code serves both
    // cases. With it on, the text is wrapped in ANSI sequences: 1 is bold, 4 underlined, 31 red,
    // 32 green, and 0 resets, which keeps the style from running on into the following text.
    bool color;
    std::string error() const { return color ? "\x1b[1m\x1b[31merror:\x1b[0m" : "error:"; }
    std::string tip() const { return color ? "\x1b[32mtip:\x1b[0m" : "tip:"; }
    std::string literal(std::string_view s) const {
        return color ? "\x1b[1m" + std::string(s) + "\x1b[0m" : std::string(s);
    }
    std::string heading(std::string_view s) const {
        return color ? "\x1b[1m\x1b[4m" + std::string(s) + "\x1b[0m" : std::string(s);
    }
};

// Shows an argument the way the user would type it: "<ID>" for a required positional, "[HOUR]" for
// an optional one, "--due" for a flag and "--limit <LIMIT>" for an option with a value.
std::string arg_display(const Arg& a) {
    if (a.option.empty())
        return (a.required ? "<" : "[") + std::string(a.value_name) + (a.required ? ">" : "]");
    if (a.kind == Kind::Flag)
        return "--" + std::string(a.option);
    return "--" + std::string(a.option) + " <" + std::string(a.value_name) + ">";
}

// Orders the parts as required options, [OPTIONS], positionals, then the subcommand. `add` gives
// "kestrin add --deck <DECK> [OPTIONS] <CONTENT>". The path must hold at least the root.
std::string usage_line(const std::string& program, const std::vector<const CommandNode*>& path) {
    const CommandNode& s = *path.back();
    std::string head = program;
    // Starts at 1 because path[0] is the root, whose place is taken by the name the program was
    // started under.
    for (std::size_t i = 1; i < path.size(); ++i)
        head += " " + std::string(path[i]->name);
    std::string line = head;
    bool has_options = true; // --json and --help are on every command
    for (const Arg& a : s.args)
        if (!a.option.empty() && a.required)
            line += " " + arg_display(a);
    if (has_options)
        line += " [OPTIONS]";
    for (const Arg& a : s.args)
        if (a.option.empty())
            line += " " + arg_display(a);
    if (!s.subs.empty()) {
        // Options and a subcommand exclude each other here, so they get a usage line each. The
        // seven spaces match the width of "Usage: " and line the second form up under the first.
        if (s.own_options_block_sub)
            return line + "\n       " + head + " <COMMAND>";
        line += s.sub_required ? " <COMMAND>" : " [COMMAND]";
    }
    return line;
}

// Pads the left cells so that the right column starts two spaces past the widest one, as
// char_count measures it. A row without a right cell ends directly after its left cell, with no
// trailing spaces.
std::string table_rows(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::size_t width = 0;
    for (const auto& [left, right] : rows)
        width = std::max(width, char_count(left));
    std::string out;
    for (const auto& [left, right] : rows) {
        out += "  " + left;
        if (!right.empty())
            out += std::string(width - char_count(left) + 2, ' ') + right;
        out += "\n";
    }
    return out;
}

// The command's own name, whatever the program file was called: a link to it under another
// name still reports what it is. Usage lines name the program as it was started.
std::string version_text() { return "kestrin " + std::string(VERSION) + "\n"; }

// Describes the last command on the path. Rows for `help`, --json, --help and --version are added
// by hand, since parse_args handles those words itself and the tree doesn't contain them.
std::string help_text(const std::string& program, const std::vector<const CommandNode*>& path,
                      const Style& st) {
    const CommandNode& s = *path.back();
    std::string out =
        std::string(s.about) + "\n\n" + st.heading("Usage:") + " " + usage_line(program, path) + "\n";
    if (!s.subs.empty()) {
        std::vector<std::pair<std::string, std::string>> rows;
        for (const CommandNode& sub : s.subs)
            rows.emplace_back(st.literal(sub.name), std::string(sub.about));
        // parse_args accepts `help` wherever subcommands exist, so it is listed under the same
        // condition.
        rows.emplace_back(st.literal("help"), std::string(HELP_ABOUT));
        out += "\n" + st.heading("Commands:") + "\n" + table_rows(rows);
    }
    std::vector<std::pair<std::string, std::string>> positionals;
    std::vector<std::pair<std::string, std::string>> options;
    for (const Arg& a : s.args) {
        std::string help(a.help);
        // An argument with no help text of its own shows just the bracketed part, as --limit does
        // with "[default: 50]"; otherwise a space separates the two.
        if (!a.default_value.empty())
            help +=
                (help.empty() ? "" : " ") + std::string("[default: ") + std::string(a.default_value) + "]";
        if (a.kind == Kind::Answer)
            help += (help.empty() ? "" : " ") + std::string("[possible values: remembered, forgot]");
        if (a.option.empty())
            positionals.emplace_back(st.literal(arg_display(a)), help);
        else
            options.emplace_back("    " + st.literal(arg_display(a)), help);
    }
    options.emplace_back("    " + st.literal("--json"), std::string(JSON_HELP));
    options.emplace_back(st.literal("-h") + ", " + st.literal("--help"), "Print help");
    // Same condition as in parse_args, which accepts -V and --version only before any subcommand.
    if (path.size() == 1)
        options.emplace_back(st.literal("-V") + ", " + st.literal("--version"), "Print version");
    if (!positionals.empty())
        out += "\n" + st.heading("Arguments:") + "\n" + table_rows(positionals);
    out += "\n" + st.heading("Options:") + "\n" + table_rows(options);
    return out;
}

// The most similar candidate above 0.7; of equals, the later one.
std::optional<std::string> similar(std::string_view given, const std::vector<std::string>& candidates) {
    std::optional<std::string> best;
    double best_score = 0.7;
    for (const std::string& c : candidates) {
        double score = jaro(given, c);
        if (score > 0.7 && score >= best_score) {
            best_score = score;
            best = c;
        }
    }
    return best;
}

// The variable part of an error report; usage_error puts the styling, the usage line and the
// closing hint around it.
struct Failure {
    std::string message;
    std::optional<std::string> tip; // the whole tip text after "tip: "
};

// The path chooses which command's usage line is shown, so pass the command the error belongs to.
// The result has status 2 and leaves the second field, which carries requested help, empty.
ParseExit usage_error(const std::string& program, const std::vector<const CommandNode*>& path,
                      const Failure& f, const Style& st) {
    std::string err = st.error() + " " + f.message + "\n";
    if (f.tip)
        err += "\n  " + st.tip() + " " + *f.tip + "\n";
    err += "\n" + st.heading("Usage:") + " " + usage_line(program, path) + "\n\nFor more information, try '" +
           st.literal("--help") + "'.\n";
    return ParseExit{2, {}, std::move(err)};
}

// ---- Values ----

std::string single_quoted(std::string_view s) { return "'" + kestrin_core::utf8::repaired(s) + "'"; }

// Returns nullopt when the value is acceptable. The build functions convert values without
// checking again, so a new Kind needs its full check here. Text, numbers and sort names must be
// valid UTF-8; a path may hold any bytes but can't be empty.
std::optional<Failure> check_value(const Arg& a, const std::string& raw) {
    std::string shown = a.option.empty()
                            ? arg_display(a)
                            : "--" + std::string(a.option) + " <" + std::string(a.value_name) + ">";
    auto invalid = [&](std::string why) {
        return Failure{"invalid value " + single_quoted(raw) + " for '" + shown + "': " + why, std::nullopt};
    };
    switch (a.kind) {
    case Kind::Flag:
        return std::nullopt;
    case Kind::Path:
        if (raw.empty())
            return Failure{"a value is required for '" + shown + "' but none was supplied", std::nullopt};
        return std::nullopt;
    case Kind::Text:
        if (!kestrin_core::utf8::is_valid(raw))
            return Failure{"invalid UTF-8 was detected in one or more arguments", std::nullopt};
        return std::nullopt;
    case Kind::U8:
    case Kind::U16:
    case Kind::U32:
    case Kind::U64: {
        std::uint64_t max = a.kind == Kind::U8    ? 255
                            : a.kind == Kind::U16 ? 65535
                            : a.kind == Kind::U32 ? 4294967295ull
                                                  : UINT64_MAX;
        if (!kestrin_core::utf8::is_valid(raw))
            return Failure{"invalid UTF-8 was detected in one or more arguments", std::nullopt};
        auto n = parse_decimal(raw);
        if (!n) {
            // parse_decimal only reports that it failed, so the reason is worked out here: a
            // non-empty string of nothing but digits must have been too large, and "12x" has an
            // invalid digit.
            bool digits = !raw.empty() && raw.find_first_not_of("0123456789") == std::string::npos;
            return invalid(raw.empty() ? "cannot parse integer from empty string"
                           : digits    ? "number too large to fit in target type"
                                       : "invalid digit found in string");
        }
        // Catches numbers that fit 64 bits but not the argument's type: 70000 for --port gives
        // "70000 is not in 0..65535". For U64 the test can't be true, as max is the largest value.
        if (*n > max)
            return invalid(raw + " is not in 0.." + std::to_string(max));
        return std::nullopt;
    }
    case Kind::Sort: {
        if (!kestrin_core::utf8::is_valid(raw))
            return Failure{"invalid UTF-8 was detected in one or more arguments", std::nullopt};
        if (CardSort::parse(raw))
            return std::nullopt;
        std::string names;
        for (std::string_view n : CardSort::NAMES)
            names += (names.empty() ? "" : ", ") + std::string(n);
        return invalid("expected one of " + names);
    }
    case Kind::Answer: {
        if (raw == "remembered" || raw == "forgot")
            return std::nullopt;
        Failure f{"invalid value " + single_quoted(raw) + " for '" + shown +
                      "'\n  [possible values: remembered, forgot]",
                  std::nullopt};
        // Only a suggestion for the message; a near miss is still refused.
        if (auto s = similar(kestrin_core::utf8::repaired(raw), {"remembered", "forgot"}))
            f.tip = "a similar value exists: '" + *s + "'";
        return f;
    }
    }
    return std::nullopt;
}

} // namespace

// Jaro similarity of two byte strings, from 0 for nothing in common to 1 for equal. It pairs equal
// bytes that stand close together, then averages the matched share of each string and the share of
// matches in the same order. "lst" against "list" pairs 3 bytes: (3/3 + 3/4 + 3/3) / 3 is about
// 0.92, enough for similar() to suggest it.
double jaro(std::string_view a, std::string_view b) {
    if (a.empty() && b.empty())
        return 1.0;
    if (a.empty() || b.empty())
        return 0.0;
    std::size_t range = std::max(a.size(), b.size()) / 2;
    // Lengths are unsigned, so subtracting 1 from 0 would wrap to a huge window. Strings of 5
    // bytes get 5 / 2 - 1 = 1, meaning a byte may match one place to either side.
    range = range > 0 ? range - 1 : 0;
    std::vector<bool> a_match(a.size()), b_match(b.size());
    std::size_t matches = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::size_t lo = i > range ? i - range : 0;
        std::size_t hi = std::min(i + range + 1, b.size());
        for (std::size_t j = lo; j < hi; ++j) {
            // Each byte of b can be paired once. Without the b_match test, a repeated letter in a
            // would count the same byte of b again and push the score too high.
            if (!b_match[j] && a[i] == b[j]) {
                a_match[i] = b_match[j] = true;
                ++matches;
                break;
            }
        }
    }
    // The last term of the formula divides by the number of matches.
    if (matches == 0)
        return 0.0;
    std::size_t transpositions = 0, j = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!a_match[i])
            continue;
        // Needs no bounds check: both strings have the same number of matched bytes, so for each
        // one in a there is still one left in b.
        while (!b_match[j])
            ++j;
        if (a[i] != b[j])
            ++transpositions;
        ++j;
    }
    double m = static_cast<double>(matches);
    // A swapped pair is counted twice above, hence the halving. "decks" against "dekcs" has 5
    // matches and a count of 2, giving (1 + 1 + 4/5) / 3, about 0.93.
    return (m / a.size() + m / b.size() + (m - transpositions / 2.0) / m) / 3.0;
}

// The first rule that applies wins, so the order matters. A non-empty NO_COLOR beats everything,
// and a non-empty CLICOLOR_FORCE gives color even when the output isn't a terminal. The TERM,
// CLICOLOR and CI tests near the end are reached only for a terminal.
bool use_color(bool is_terminal) {
    auto env = [](const char* name) -> std::optional<std::string_view> {
        const char* v = std::getenv(name);
        if (!v)
            return std::nullopt;
        return std::string_view(v);
    };
    if (auto v = env("NO_COLOR"); v && !v->empty())
        return false;
    if (auto v = env("CLICOLOR_FORCE"); v && !v->empty())
        return true;
    if (auto v = env("CLICOLOR"); v && *v == "0")
        return false;
    if (!is_terminal)
        return false;
    if (auto v = env("TERM"); v && *v != "dumb")
        return true;
    if (env("CLICOLOR"))
        return true;
    if (env("CI"))
        return true;
    return false;
}

// Reads the words once, left to right, and stops at the first error or help request. `--help`
// therefore wins over mistakes after it but not over those before it. Missing arguments are looked
// for only after the last word.
std::variant<Cli, ParseExit> parse_args(const std::vector<std::string>& args, bool color) {
    const Style st{color};
    // Requested help is built with this style, so it has no color codes whatever `color` says.
    // Errors, and the help shown in place of one, use `st`.
    const Style plain{false};
    // Only the file name is kept for usage lines. An empty argument list, or a first argument
    // without a file name such as one ending in a slash, falls back to the fixed name.
    std::string program = args.empty() ? "kestrin" : std::filesystem::path(args[0]).filename().string();
    if (program.empty())
        program = "kestrin";

    Cli cli;
    Level level;
    level.path.push_back(&table());
    bool options_ended = false;
    // Kept outside Level because --json belongs to no command: `kestrin --json decks --json`
    // counts as using it twice.
    int json_seen = 0;

    // Reads level.path at the moment of the call, so the usage line is that of the command reached
    // so far.
    auto fail = [&](Failure f) -> std::variant<Cli, ParseExit> {
        return usage_error(program, level.path, f, st);
    };

    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const CommandNode& node = *level.path.back();
        level.any_argument = true;

        // Only the first "--" is dropped. After it, words are taken as positionals even if they
        // start with a dash, and subcommand names are no longer recognized.
        if (!options_ended && a == "--") {
            options_ended = true;
            continue;
        }
        if (!options_ended && a.size() > 2 && a.starts_with("--")) {
            std::string name = a.substr(2);
            std::optional<std::string> inline_value;
            // Splits at the first "=" only, so `--content=a=b` gives the value "a=b". An empty
            // value after "=" still counts as a value, unlike no "=" at all.
            if (auto eq = name.find('='); eq != std::string::npos) {
                inline_value = name.substr(eq + 1);
                name.resize(eq);
            }
            if (name == "help" && !inline_value)
                return ParseExit{0, help_text(program, level.path, plain), {}};
            if (name == "version" && !inline_value && level.path.size() == 1)
                return ParseExit{0, version_text(), {}};
            if (name == "json") {
                if (inline_value)
                    return fail(
                        {"unexpected value '" + *inline_value + "' for '--json' found; no more were expected",
                         std::nullopt});
                if (++json_seen > 1)
                    return fail({"the argument '--json' cannot be used multiple times", std::nullopt});
                cli.json = true;
                continue;
            }
            const Arg* found = nullptr;
            for (const Arg& arg : node.args)
                if (!arg.option.empty() && arg.option == name)
                    found = &arg;
            // Suggestions come from the names valid at this point: the command's own options plus
            // the built-in ones, with --version only at the root.
            if (!found) {
                std::vector<std::string> names;
                for (const Arg& arg : node.args)
                    if (!arg.option.empty())
                        names.push_back(std::string(arg.option));
                names.push_back("json");
                names.push_back("help");
                if (level.path.size() == 1)
                    names.push_back("version");
                Failure f{"unexpected argument " + single_quoted(a) + " found", std::nullopt};
                if (auto s = similar(kestrin_core::utf8::repaired(name), names))
                    f.tip = "a similar argument exists: '--" + *s + "'";
                return fail(f);
            }
            level.own_option = true;
            int& count = level.seen[found->id];
            if (++count > 1 && !found->list)
                return fail({"the argument '" + arg_display(*found) + "' cannot be used multiple times",
                             std::nullopt});
            if (found->kind == Kind::Flag) {
                if (inline_value)
                    return fail({"unexpected value '" + *inline_value + "' for '" + arg_display(*found) +
                                     "' found; no more were expected",
                                 std::nullopt});
                continue;
            }
            std::string value;
            if (inline_value) {
                value = *inline_value;
            } else {
                if (i + 1 >= args.size())
                    return fail(
                        {"a value is required for '" + arg_display(*found) + "' but none was supplied",
                         std::nullopt});
                // Takes the next word whatever it looks like, so `--content -` passes "-" on and a
                // value may start with a dash. Advancing i keeps that word from being read again
                // as an argument.
                value = args[++i];
            }
            // Checks the whole text before it is split or stored. Splitting at commas can't break
            // valid UTF-8, because a comma byte doesn't occur inside a longer character.
            if (auto f = check_value(*found, value))
                return fail(*f);
            auto& slot = level.values[found->id];
            if (found->list) {
                for (auto& piece : split_commas(value))
                    slot.push_back(std::move(piece));
            } else {
                slot.push_back(std::move(value));
            }
            continue;
        }
        // A lone "-" isn't caught here, so it can be a positional, as `add` needs for its content.
        // Short options can't be joined, and a value like "-5" is refused as a positional unless
        // "--" comes first.
        if (!options_ended && a.size() > 1 && a[0] == '-') {
            if (a == "-h")
                return ParseExit{0, help_text(program, level.path, plain), {}};
            if (a == "-V" && level.path.size() == 1)
                return ParseExit{0, version_text(), {}};
            return fail({"unexpected argument " + single_quoted(a) + " found", std::nullopt});
        }

        // A word: a subcommand name, or the next positional argument.
        if (!node.subs.empty() && !options_ended && level.positionals == 0) {
            if (node.own_options_block_sub && level.own_option)
                return fail({"unexpected argument " + single_quoted(a) + " found", std::nullopt});
            if (a == "help") {
                // `help` followed by names shows the help of that command.
                std::vector<const CommandNode*> target = level.path;
                // All remaining words are taken as names, starting from the current command, so
                // `help decks add` and `decks help add` show the same page. An option among them
                // is reported as an unrecognized subcommand.
                for (std::size_t k = i + 1; k < args.size(); ++k) {
                    const CommandNode* next = nullptr;
                    for (const CommandNode& sub : target.back()->subs)
                        if (sub.name == args[k])
                            next = &sub;
                    if (!next) {
                        std::vector<std::string> names;
                        for (const CommandNode& sub : target.back()->subs)
                            names.push_back(std::string(sub.name));
                        Failure f{"unrecognized subcommand " + single_quoted(args[k]), std::nullopt};
                        if (auto s = similar(kestrin_core::utf8::repaired(args[k]), names))
                            f.tip = "a similar subcommand exists: '" + *s + "'";
                        // Uses `target` rather than fail(), so the usage line shown is that of the
                        // last command the names did reach.
                        return usage_error(program, target, f, st);
                    }
                    target.push_back(next);
                }
                return ParseExit{0, help_text(program, target, plain), {}};
            }
            const CommandNode* next = nullptr;
            for (const CommandNode& sub : node.subs)
                if (sub.name == a)
                    next = &sub;
            if (!next) {
                std::vector<std::string> names;
                for (const CommandNode& sub : node.subs)
                    names.push_back(std::string(sub.name));
                names.push_back("help");
                Failure f{"unrecognized subcommand " + single_quoted(a), std::nullopt};
                if (auto s = similar(kestrin_core::utf8::repaired(a), names))
                    f.tip = "a similar subcommand exists: '" + *s + "'";
                return fail(f);
            }
            // The subcommand gets a fresh Level with only the path carried over, so the parent's
            // values don't reach its build function. cli.json lives outside and stays set.
            Level child;
            child.path = level.path;
            child.path.push_back(next);
            level = std::move(child);
            continue;
        }
        // Counts only the positionals among the arguments to find the one due next, so options may
        // be declared, and typed, between them. With all filled, slot stays null and the word is
        // an error.
        std::size_t index = 0;
        const Arg* slot = nullptr;
        for (const Arg& arg : node.args) {
            if (!arg.option.empty())
                continue;
            if (index++ == level.positionals) {
                slot = &arg;
                break;
            }
        }
        if (!slot)
            return fail({"unexpected argument " + single_quoted(a) + " found", std::nullopt});
        if (auto f = check_value(*slot, a))
            return fail(*f);
        ++level.positionals;
        level.values[slot->id].push_back(a);
    }

    const CommandNode& node = *level.path.back();
    // A command that needs a subcommand: its help when it was given nothing at all, else an error.
    if (node.sub_required) {
        // Handled before anything else about the node, since such a node has no build function.
        // The help goes into the third field with status 2, as an error would, not into the field
        // used for requested help.
        if (!level.any_argument)
            return ParseExit{2, {}, help_text(program, level.path, st)};
        std::string name = program;
        for (std::size_t k = 1; k < level.path.size(); ++k)
            name += " " + std::string(level.path[k]->name);
        return fail({"'" + name + "' requires a subcommand but one was not provided", std::nullopt});
    }
    // Gathers all the missing arguments, so one message names them together: `add` alone lists
    // both --deck <DECK> and <CONTENT>.
    std::vector<std::string> missing;
    for (const Arg& arg : node.args)
        if (arg.required && !level.values.count(arg.id))
            missing.push_back(st.literal(arg_display(arg)));
    if (!missing.empty()) {
        std::string msg = "the following required arguments were not provided:";
        for (const auto& m : missing)
            msg += "\n  " + m;
        return fail({msg, std::nullopt});
    }
    // By now every stored value has passed check_value and every required id is present, which is
    // what given() and number() count on.
    cli.command = node.build(level);
    return cli;
}

} // namespace kestrin
