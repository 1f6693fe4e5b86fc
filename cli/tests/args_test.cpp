/*
 * Checks the command-line parser from the outside: argument lists go in, and out comes either a
 * Cli with the chosen command's record or a ParseExit with the text and status to end with.
 * Several tests are tables of cases walked by one loop. The first table compares only the kind of
 * command, the second whole records, and the later ones the error, help and version texts; single
 * fields and the similarity measure have tests of their own. No command is run here.
 */
#include <gtest/gtest.h>

#include "cli/args.hpp"

namespace {

using kestrin::Cli;
using kestrin::Command;
namespace cmd = kestrin::cmd;
using kestrin::ParseExit;

// Puts a program path in front, as argv would have it, so that cases list only what the user
// types. The second argument of parse_args, the colour switch that main sets, stays at its
// default.
std::variant<Cli, ParseExit> parse(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/local/bin/kestrin");
    return kestrin::parse_args(args);
}

std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args)
        s += a + " ";
    return s;
}

TEST(Args, AcceptedLinesGiveTheirCommand) {
    struct Case {
        std::vector<std::string> args;
        Command command; // compared by kind only
        bool json;
    };
    // Some commands with subcommands may be given alone: `decks` means `decks list`, while `web`
    // and `host` show their status. --json is taken before or after the command. The parser lets
    // `day 24` through, although 256 is refused in the table of usage errors. After `--`, text
    // with a leading hyphen is content, not an option.
    const Case cases[] = {
        {{"status"}, cmd::Status{}, false},
        {{"--json", "stats"}, cmd::Stats{}, true},
        {{"stats", "--json"}, cmd::Stats{}, true},
        {{"decks"}, cmd::DecksList{}, false},
        {{"decks", "list", "--json"}, cmd::DecksList{}, true},
        {{"sync"}, cmd::SyncNow{}, false},
        {{"web"}, cmd::WebStatus{}, false},
        {{"host"}, cmd::HostStatus{}, false},
        {{"host", "pair"}, cmd::HostPair{}, false},
        {{"cards", "--due", "--limit", "3"}, cmd::Cards{}, false},
        {{"cards", "list", "--due"}, cmd::Cards{}, false},
        {{"--json", "cards"}, cmd::Cards{}, true},
        {{"review", "next", "--deck", "x"}, cmd::ReviewNext{}, false},
        {{"review", "--deck", "x"}, cmd::Review{}, false},
        {{"day", "24"}, cmd::Day{}, false},
        {{"web", "on", "--port", "0"}, cmd::WebOn{}, false},
        {{"web", "on", "--port=8080"}, cmd::WebOn{}, false},
        {{"import", "mochi", "x.mochi"}, cmd::ImportMochi{}, false},
        {{"add", "--deck", "d", "--", "-starts with a hyphen"}, cmd::Add{}, false},
        {{"shutdown"}, cmd::Shutdown{}, false},
    };
    for (const auto& c : cases) {
        auto r = parse(c.args);
        // The error text is read only when the assertion fails; for a Cli, std::get would throw.
        ASSERT_TRUE(std::holds_alternative<Cli>(r)) << joined(c.args) << std::get<ParseExit>(r).err;
        // index() is the position of the alternative in the variant, so `cards --due --limit 3`
        // matches a default Cards record here; the next test checks values.
        EXPECT_EQ(std::get<Cli>(r).command.index(), c.command.index()) << joined(c.args);
        EXPECT_EQ(std::get<Cli>(r).json, c.json) << joined(c.args);
    }
}

// Each command's record holds exactly what its line gave, under the right member.
TEST(Args, ArgumentsLandInTheirCommandsRecord) {
    kestrin::CardFilter filter;
    filter.deck = "d";
    filter.due = true;
    filter.limit = 3;
    filter.sort = kestrin_core::protocol::CardSort::Random;
    filter.seed = 7;
    struct Case {
        std::vector<std::string> args;
        Command command;
    };
    // Records are written by position, so a moved member shifts the values here: Edit takes the
    // card, content, tags and deck, in that order. `--tag a,b --tag c` becomes three tags, as each
    // value is split at its commas and the pieces are appended. `--port 0` must arrive as port 0,
    // not as no port.
    const Case cases[] = {
        {{"decks", "add", "Verbs", "--parent", "Spanish"}, cmd::DecksAdd{"Verbs", "Spanish"}},
        {{"decks", "rm", "a"}, cmd::DecksRm{"a"}},
        {{"cards", "--deck", "d", "--due", "--limit", "3", "--sort", "random", "--seed", "7"},
         cmd::Cards{filter}},
        {{"tags", "--deck", "d"}, cmd::Tags{"d"}},
        {{"add", "--deck", "d", "--tag", "a,b", "--tag", "c", "q"}, cmd::Add{"d", "q", {"a", "b", "c"}}},
        {{"edit", "x", "--tags", ""},
         cmd::Edit{"x", std::nullopt, std::vector<std::string>{""}, std::nullopt}},
        {{"edit", "x", "--content", "-", "--deck", "d"}, cmd::Edit{"x", "-", std::nullopt, "d"}},
        {{"show", "x"}, cmd::Show{"x"}},
        {{"history", "x"}, cmd::History{"x"}},
        {{"rm", "x"}, cmd::Rm{"x"}},
        {{"review", "--deck", "d"}, cmd::Review{"d"}},
        {{"review", "next"}, cmd::ReviewNext{}},
        {{"review", "answer", "x", "remembered"}, cmd::ReviewAnswer{"x", kestrin::AnswerArg::Remembered, {}}},
        {{"stats", "--deck", "d"}, cmd::Stats{"d"}},
        {{"import", "mochi", "/x.mochi", "--parent", "p"}, cmd::ImportMochi{"/x.mochi", "p"}},
        {{"sync", "logout"}, cmd::SyncLogout{}},
        {{"web", "on", "--port", "0", "--bind", "127.0.0.1"}, cmd::WebOn{0, "127.0.0.1"}},
        {{"web", "off"}, cmd::WebOff{}},
        {{"host", "on"}, cmd::HostOn{}},
        {{"host", "off"}, cmd::HostOff{}},
        {{"host", "rm", "phone"}, cmd::HostRm{"phone"}},
        {{"open"}, cmd::Open{}},
    };
    for (const auto& c : cases) {
        auto r = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<Cli>(r)) << joined(c.args) << std::get<ParseExit>(r).err;
        EXPECT_TRUE(std::get<Cli>(r).command == c.command) << joined(c.args);
    }
}

// A usage error has a fixed frame: status 2, nothing on stdout, and on stderr an error line, the
// usage and the pointer to --help.
TEST(Args, UsageErrorsExitTwoWithTips) {
    struct Case {
        std::vector<std::string> args;
        std::string message; // part of the error line
        std::string tip;     // empty: no tip line
    };
    // 65536 is one past a 16-bit port, and 4294967296 is 2^32, one past what 32 bits hold. A
    // hyphen is read by position: `day -1` sees an unknown option, while --limit takes -1 as its
    // value and then refuses it. `cards --due list` fails because the subcommand must come before
    // the options. Tips depend on case: 'Remembered' differs in one letter and gets one, 'FORGOT'
    // shares no letter with 'forgot' and gets none.
    const Case cases[] = {
        {{"--json"}, "requires a subcommand", ""},
        {{"deck"}, "unrecognized subcommand 'deck'", "a similar subcommand exists: 'decks'"},
        {{"cards", "--due", "list"}, "unexpected argument 'list'", ""},
        {{"cards", "--deck", "a", "--deck", "b"}, "cannot be used multiple times", ""},
        {{"review", "--deck", "a", "next"}, "unexpected argument 'next'", ""},
        {{"add", "content"}, "--deck <DECK>", ""},
        {{"day", "256"}, "invalid value '256'", ""},
        {{"day", "-1"}, "unexpected argument '-1'", ""},
        {{"web", "on", "--port", "65536"}, "invalid value '65536'", ""},
        {{"cards", "--limit", "4294967296"}, "invalid value", ""},
        {{"cards", "--limit", "-1"}, "invalid value '-1' for '--limit <LIMIT>'", ""},
        {{"review", "answer", "x", "remember"},
         "invalid value 'remember'",
         "a similar value exists: 'remembered'"},
        {{"review", "answer", "x", "Remembered"},
         "invalid value 'Remembered'",
         "a similar value exists: 'remembered'"},
        {{"review", "answer", "x", "forgotten"},
         "invalid value 'forgotten'",
         "a similar value exists: 'forgot'"},
        {{"review", "answer", "x", "FORGOT"}, "invalid value 'FORGOT'", ""},
        {{"sync", "login", "--name", "n"}, "--hub <HUB>", ""},
        {{"host", "rm"}, "<DEVICE>", ""},
        {{"cards", "--sort", "Name"},
         "expected one of created, updated, name, due, reviewed, interval, retention, random",
         ""},
        {{"cards", "--sort", " name"}, "expected one of", ""},
        {{"cards", "--sort="}, "expected one of", ""},
        {{"status", "--version"}, "unexpected argument '--version'", ""},
        {{"status", "--jsno"}, "unexpected argument '--jsno'", "a similar argument exists: '--json'"},
        {{"show", "a", "b"}, "unexpected argument 'b'", ""},
        {{"import", "mochi", ""}, "a value is required for '<FILE>'", ""},
        {{"stats", "--json", "--json"}, "cannot be used multiple times", ""},
    };
    for (const auto& c : cases) {
        auto r = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<ParseExit>(r)) << joined(c.args);
        const auto& e = std::get<ParseExit>(r);
        EXPECT_EQ(e.status, 2) << joined(c.args);
        EXPECT_TRUE(e.out.empty()) << joined(c.args);
        EXPECT_TRUE(e.err.starts_with("error: ")) << joined(c.args) << e.err;
        EXPECT_NE(e.err.find(c.message), std::string::npos) << joined(c.args) << "\n" << e.err;
        EXPECT_NE(e.err.find("Usage: kestrin"), std::string::npos) << e.err;
        EXPECT_NE(e.err.find("For more information, try '--help'."), std::string::npos) << e.err;
        if (c.tip.empty())
            EXPECT_EQ(e.err.find("tip:"), std::string::npos) << joined(c.args) << "\n" << e.err;
        else
            EXPECT_NE(e.err.find("tip: " + c.tip), std::string::npos) << joined(c.args) << "\n" << e.err;
    }
}

TEST(Args, InvalidUtf8TextIsRejectedButPathsAreNot) {
    // 0xff never occurs in valid UTF-8, so this one byte is enough to have a text argument
    // refused.
    auto text = parse({"show", "a\xff"});
    ASSERT_TRUE(std::holds_alternative<ParseExit>(text));
    EXPECT_NE(std::get<ParseExit>(text).err.find("invalid UTF-8 was detected in one or more arguments"),
              std::string::npos);
    // File names on Unix are bytes without a fixed encoding, so the file argument has to come
    // through unchanged. The escape \xff ends at the dot, which is no hex digit.
    auto path = parse({"import", "mochi", "a\xff.mochi"});
    ASSERT_TRUE(std::holds_alternative<Cli>(path));
    EXPECT_EQ(std::get<cmd::ImportMochi>(std::get<Cli>(path).command).file,
              std::filesystem::path("a\xff.mochi"));
}

TEST(Args, HelpAndVersion) {
    struct Case {
        std::vector<std::string> args;
        int status;
        bool to_stdout;
        std::string part;
    };
    // Help that was asked for goes to stdout with status 0. The bare program, or a group such as
    // `import` that needs a subcommand, gets its help on stderr with status 2, so a script sees
    // the failure. `--json` alone is different: the table of usage errors expects an error line
    // for it.
    const Case cases[] = {
        {{},
         2,
         false,
         "Spaced-repetition flashcards. Cards are Markdown; a line with only --- splits the sides."},
        {{"import"}, 2, false, "Import decks from another app"},
        {{"--help"}, 0, true, "Print the contract's JSON instead of text"},
        {{"-h"}, 0, true, "  status"},
        {{"--version"}, 0, true, "kestrin 0.0.0-dev-6\n"},
        {{"-V"}, 0, true, "kestrin 0.0.0-dev-6\n"},
        {{"help", "decks", "add"}, 0, true, "Parent deck (name or id)"},
        {{"decks", "help", "move"},
         0,
         true,
         "Move a deck under another, or to the top level without --parent"},
        {{"cards", "--help"}, 0, true, "[default: 50]"},
        {{"review", "answer", "--help"}, 0, true, "[possible values: remembered, forgot]"},
        {{"host", "--help"},
         0,
         true,
         "Hosting: this desktop as its library's hub, so phones pair with it and sync over QUIC"},
        {{"edit", "--help"}, 0, true, "Replace all tags (comma separated; \"\" clears them)"},
    };
    for (const auto& c : cases) {
        auto r = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<ParseExit>(r)) << joined(c.args);
        const auto& e = std::get<ParseExit>(r);
        EXPECT_EQ(e.status, c.status) << joined(c.args);
        // The text must be on one stream alone; the other has to stay empty.
        const std::string& text = c.to_stdout ? e.out : e.err;
        EXPECT_TRUE((c.to_stdout ? e.err : e.out).empty()) << joined(c.args);
        EXPECT_NE(text.find(c.part), std::string::npos) << joined(c.args) << "\n" << text;
    }
}

// A link to the tool under another name still reports the command's own name and version;
// only usage lines name the program as it was started.
TEST(Args, VersionNamesTheCommandWhateverTheProgramIsCalled) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string out, err_part;
    };
    // A new version number has to be entered here and in the table above. The usage line takes the
    // last part of the program's path, so /usr/local/bin/kz shows as `Usage: kz decks`.
    const Case cases[] = {
        {"/usr/local/bin/kz", {"--version"}, 0, "kestrin 0.0.0-dev-6\n", ""},
        {"kz", {"-V"}, 0, "kestrin 0.0.0-dev-6\n", ""},
        {"./build/cli/kestrin-debug", {"--version"}, 0, "kestrin 0.0.0-dev-6\n", ""},
        {"/usr/local/bin/kz", {"decks", "--bogus"}, 2, "", "Usage: kz decks"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), c.program);
        auto r = kestrin::parse_args(args);
        ASSERT_TRUE(std::holds_alternative<ParseExit>(r)) << c.program << " " << joined(c.args);
        const auto& e = std::get<ParseExit>(r);
        EXPECT_EQ(e.status, c.status) << c.program;
        EXPECT_EQ(e.out, c.out) << c.program;
        EXPECT_NE(e.err.find(c.err_part), std::string::npos) << c.program << "\n" << e.err;
    }
}

// The record of command T that `args` parse to.
template <class T>
T get(std::vector<std::string> args) {
    // The fatal ASSERT macros return without a value and do not compile in a function that returns
    // T, hence EXPECT. After a failure the caller goes on with a default record, the test already
    // marked as failed.
    auto r = parse(args);
    EXPECT_TRUE(std::holds_alternative<Cli>(r)) << joined(args);
    const T* command = std::holds_alternative<Cli>(r) ? std::get_if<T>(&std::get<Cli>(r).command) : nullptr;
    EXPECT_TRUE(command) << joined(args);
    return command ? *command : T{};
}

TEST(Args, ValuesReachTheirFields) {
    // The two --tag options stand apart on the line, yet their tags come out in order of
    // appearance. A lone "-" is taken as content, not as an option, and is passed on as it is.
    auto add = get<cmd::Add>({"add", "--tag", "verbs,irregular", "--deck", "Spanish", "--tag", "a1", "-"});
    EXPECT_EQ(add.tags, (std::vector<std::string>{"verbs", "irregular", "a1"}));
    EXPECT_EQ(add.content, "-");
    EXPECT_EQ(add.deck, "Spanish");

    EXPECT_EQ(get<cmd::Edit>({"edit", "x", "--tags", ""}).tags, std::vector<std::string>{""});
    // An absent --tags gives no list at all, which keeps an edit that leaves the tags alone apart
    // from one that replaces them.
    EXPECT_EQ(get<cmd::Edit>({"edit", "x"}).tags, std::nullopt);
    EXPECT_EQ(get<cmd::Edit>({"edit", "x", "--tags", "a,b", "--tags", "c"}).tags,
              (std::vector<std::string>{"a", "b", "c"}));

    auto plain = get<cmd::Cards>({"cards"});
    EXPECT_EQ(plain.filter, kestrin::CardFilter{});
    EXPECT_EQ(plain.filter.limit, 50u);

    // `cram` fills the same CardFilter as `cards`. Here --tag keeps "a,b" as one string, where
    // `add` would split it, and an explicit limit of 0 is kept instead of falling back to 50.
    auto f = get<cmd::Cram>({"cram", "--tag", "a,b", "--sort", "random", "--seed", "7", "--desc", "--due",
                             "--q", "x", "--offset", "4", "--limit", "0", "--deck", "D"});
    EXPECT_EQ(f.filter.tag, "a,b");
    EXPECT_EQ(f.filter.sort, kestrin_core::protocol::CardSort::Random);
    EXPECT_EQ(f.filter.seed, 7u);
    EXPECT_TRUE(f.filter.desc);
    EXPECT_TRUE(f.filter.due);
    EXPECT_EQ(f.filter.q, "x");
    EXPECT_EQ(f.filter.offset, 4u);
    EXPECT_EQ(f.filter.limit, 0u);
    EXPECT_EQ(f.filter.deck, "D");

    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value; it must arrive without
    // wrapping or rounding.
    auto a =
        get<cmd::ReviewAnswer>({"review", "answer", "c1", "forgot", "--duration-ms", "18446744073709551615"});
    EXPECT_EQ(a.answer, kestrin::AnswerArg::Forgot);
    EXPECT_EQ(a.duration_ms, UINT64_MAX);
    EXPECT_EQ(a.id, "c1");

    EXPECT_EQ(get<cmd::Day>({"day", "7"}).hour, 7);
    EXPECT_EQ(get<cmd::Day>({"day"}).hour, std::nullopt);
    auto mv = get<cmd::DecksMove>({"decks", "move", "Verbs"});
    EXPECT_EQ(mv.deck, "Verbs");
    EXPECT_EQ(mv.parent, std::nullopt);
    auto rn = get<cmd::DecksRename>({"decks", "rename", "Old", "New"});
    EXPECT_EQ(rn.deck, "Old");
    EXPECT_EQ(rn.name, "New");
    auto login = get<cmd::SyncLogin>({"sync", "login", "--hub=zvtkt1abc", "--name", "laptop"});
    EXPECT_EQ(login.hub, "zvtkt1abc");
    EXPECT_EQ(login.name, "laptop");
    auto web = get<cmd::WebOn>({"web", "on", "--bind", "127.0.0.1"});
    EXPECT_EQ(web.bind, "127.0.0.1");
    // The port stays unset here, unlike the explicit 0 in the table of records.
    EXPECT_EQ(web.port, std::nullopt);
}

TEST(Args, JaroSimilarity) {
    EXPECT_DOUBLE_EQ(kestrin::jaro("", ""), 1.0);
    EXPECT_DOUBLE_EQ(kestrin::jaro("abc", ""), 0.0);
    // All 6 letters match, and the swapped T and H make one transposition: (6/6 + 6/6 + 5/6) / 3 =
    // 0.944.
    EXPECT_NEAR(kestrin::jaro("MARTHA", "MARHTA"), 0.944, 0.001);
    // D, I, O and N match. The two X are 5 places apart, beyond the window of 8/2 - 1 = 3, which
    // leaves (4/5 + 4/8 + 4/4) / 3 = 0.767.
    EXPECT_NEAR(kestrin::jaro("DIXON", "DICKSONX"), 0.767, 0.001);
}

} // namespace
