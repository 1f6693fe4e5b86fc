// The built tool end to end: usage errors, how it reaches a core (a running one, the desktop
// program it starts, or one inside itself), and pairing from a core that cannot host.

#include <chrono>
#include <sys/stat.h>

#include "cli/tests/tool_fixture.hpp"
#include "core/test_support/library.hpp"

namespace kestrin_test {
namespace {

// Runs the built program as a child process and judges it by its exit status, its two output
// streams and the files it leaves under a temporary home. The tests steer it through `env`, so a
// value such as `KESTRIN_APP` holds for the later runs of the same test until it is set again.
// Where a desktop program has to be observed, `fake_app` writes a script that records its start in
// the home, and the test reads that record back. A home that doesn't exist afterwards is the proof
// that a run reached no core.
class ToolUsage : public ToolTest {};

TEST_F(ToolUsage, RejectedLinesExitTwoAndNeverReachACore) {
    // An empty `tip` means that only the `error: ` prefix is checked.
    struct Case {
        std::vector<std::string> args;
        std::string tip;
    };
    const Case cases[] = {
        {{"deck"}, "tip: a similar subcommand exists: 'decks'"},
        {{"--json"}, ""},
        {{"review", "answer", "x", "remember"}, "tip: a similar value exists: 'remembered'"},
        {{"cards", "--sort", "Name"}, ""},
        {{"day", "256"}, ""},
        {{"add", "question"}, ""},
        {{"stats", "--dek", "x"}, "tip: a similar argument exists: '--deck'"},
    };
    for (const auto& c : cases) {
        auto r = kestrin(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
        if (!c.tip.empty()) {
            EXPECT_NE(r.err.find(c.tip), std::string::npos) << r.err;
        }
        // Nothing in this test creates the home, so one case that did would make the later ones
        // fail here too.
        EXPECT_FALSE(fs::exists(home)) << "a usage error touched the home";
    }
    auto bare = kestrin({});
    // No arguments at all is a usage error as well, so the usage text belongs on stderr; help that
    // was asked for, below, goes to stdout with status 0.
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_NE(bare.err.find("Usage: kestrin"), std::string::npos);

    auto help = kestrin({"help", "cards"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Text the content contains (case-insensitive)"), std::string::npos);
    auto version = kestrin({"--version"});
    EXPECT_EQ(version.status, 0);
    // The same version is spelled out again in the in-process core test below; both change
    // together.
    EXPECT_EQ(version.out, "kestrin 0.0.0-dev-6\n");
}

// Most runs only talk to a running core: the libraries of the in-process core, TLS, the archive
// reader and the QR encoder are linked in or loaded on first use, never looked for at start.
TEST_F(ToolUsage, StartsWithoutLoadingTheCoreLibraries) {
    // With this variable the loader lists what it loads at start, and the program doesn't run.
    env["LD_TRACE_LOADED_OBJECTS"] = "1";
    auto r = kestrin({"status"});
    // Proves that the listing was made. Without it an empty output would pass each check for an
    // absent library.
    EXPECT_NE(r.out.find("libc.so"), std::string::npos) << r.out;
    // Names are matched as substrings without a version suffix, so any version of a library
    // counts.
    for (std::string lib : {"libzip", "libcrypto", "libgnutls", "libngtcp2", "libqrencode", "libsqlite3",
                            "libicu", "libsodium", "libstdc++"})
        EXPECT_EQ(r.out.find(lib), std::string::npos) << lib << " is loaded at start:\n" << r.out;
    EXPECT_FALSE(fs::exists(home));
}

// A stand-in desktop program: records how it was started, then runs the real one (or exits
// with the given status when there is none to run).
fs::path fake_app(const fs::path& dir, const std::string& name, const std::string& then) {
    fs::create_directories(dir);
    // The file name is fixed, since it is the one looked for beside the tool and on PATH; `name`
    // only labels what the script writes.
    fs::path p = dir / "kestrin-desktop";
    // The script writes label, argument count, first argument, home, process group and pid on one
    // line, and the targets of stdin and stdout on another. `$$` stays the script's own pid inside
    // `$(...)`, where `/proc/self` would name the helper and its pipe. A terminal as stdin adds a
    // word between the two lines, which shifts what the reading test finds. `>>` makes no folder,
    // so the home must exist before the script runs.
    write_file(p,
               "#!/bin/sh\n"
               "echo \"" +
                   name +
                   " $# $1 $KESTRIN_HOME $(ps -o pgid= $$ | tr -d ' ') $$\" >> \"$KESTRIN_HOME/starts\"\n"
                   "echo \"" +
                   name +
                   " says hello on stderr\" >&2\n"
                   "[ -t 0 ] && echo stdin-is-terminal >> \"$KESTRIN_HOME/starts\"\n"
                   "i=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1)\n"
                   "echo \"$i $o\" >> \"$KESTRIN_HOME/starts\"\n" +
                   then + "\n",
               true);
    return p;
}

class ToolConnect : public ToolTest {};

TEST_F(ToolConnect, StartsTheDesktopProgramInTheBackground) {
    if (!fs::exists(desktop()))
        GTEST_SKIP() << "no desktop program in this build";
    // `exec` keeps the pid that the script has just recorded, and `"$@"` hands `--background` on
    // to the real program.
    fs::path app = fake_app(dir.path / "bin", "fake", "exec " + desktop().string() + " \"$@\"");
    env["KESTRIN_APP"] = app.string();

    auto r = kestrin({"status"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("kestrin core"), std::string::npos);
    // Kept whole, to show after the next command that no second start was added.
    std::string starts = read_file(home / "starts");
    std::istringstream lines(starts);
    std::string name, argc, arg1, child_home, pgid, pid, in, out;
    // Extraction splits at white space and runs across line ends: `in` and `out` come from the
    // script's second line.
    lines >> name >> argc >> arg1 >> child_home >> pgid >> pid >> in >> out;
    EXPECT_EQ(argc, "1");
    EXPECT_EQ(arg1, "--background");
    EXPECT_EQ(child_home, home.string());
    // A group of its own keeps Ctrl-C in the tool's terminal from reaching the app, as that signal
    // goes to the foreground group.
    EXPECT_EQ(pgid, pid) << "the app runs in a process group of its own";
    EXPECT_EQ(in, "/dev/null");
    // An app that held the tool's stdout open would leave whoever reads that pipe waiting for its
    // end.
    EXPECT_EQ(out, "/dev/null");
    EXPECT_NE(read_file(home / "app.log").find("fake says hello on stderr"), std::string::npos);

    // A running core is used as it is: nothing else is started and the log is untouched.
    std::string log = read_file(home / "app.log");
    ASSERT_EQ(kestrin({"decks"}).status, 0);
    EXPECT_EQ(read_file(home / "starts"), starts);
    EXPECT_EQ(read_file(home / "app.log"), log);

    // The reply may come before the socket file is gone, so the loop below waits for that, at most
    // 200 rounds of 25 ms, which is 5 s.
    auto stopped = kestrin({"shutdown"});
    EXPECT_EQ(stopped.out, "Core stopped\n");
    EXPECT_EQ(stopped.status, 0);
    // The next start appends to the log.
    for (int i = 0; i < 200 && fs::exists(home / "core.sock"); ++i)
        usleep(25'000);
    ASSERT_EQ(kestrin({"status"}).status, 0);
    std::string again = read_file(home / "app.log");
    // The old log as a prefix together with a larger size means appended; a truncated log would
    // fail one of the two checks.
    EXPECT_TRUE(again.starts_with(log));
    EXPECT_GT(again.size(), log.size());
    // Also stops the core that the second `status` started.
    EXPECT_EQ(kestrin({"--json", "shutdown"}).out, "{\n  \"ok\": true\n}\n");
}

TEST_F(ToolConnect, AnAppThatExitsAtOnceFailsWithoutWaiting) {
    fs::path app = fake_app(dir.path / "bin", "quitter", "exit 3");
    env["KESTRIN_APP"] = app.string();
    auto started = std::chrono::steady_clock::now();
    auto r = kestrin({"status"});
    // The bound shows that the tool notices the exit of its child instead of waiting for a socket
    // that will not appear.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Stops after the socket path, because the system's own reason follows there; the end of the
    // message is checked separately.
    std::string expected =
        "kestrin: started the Kestrin app but its core didn't answer (exit status: 3; no core at " +
        (home / "core.sock").string();
    EXPECT_TRUE(r.err.starts_with(expected)) << r.err;
    EXPECT_TRUE(r.err.ends_with("); see " + (home / "app.log").string() + "\n")) << r.err;

    // With `--json` the error is the output: it goes to stdout and stderr stays empty.
    auto json = kestrin({"--json", "status"});
    EXPECT_TRUE(json.out.starts_with(
        "{\"error\":{\"code\":\"core_unavailable\",\"message\":\"started the Kestrin app"))
        << json.out;
    EXPECT_EQ(json.err, "");
}

TEST_F(ToolConnect, AnAppWhoseCoreCantStartHasItsWordShown) {
    fs::create_directories(home);
    // What an earlier run said is not this run's reason.
    write_file(home / "app.log", "kestrin-desktop: an old problem\n");
    // The script also writes its greeting to stderr, without the `kestrin-desktop: ` prefix. The
    // expected message takes the prefixed line and puts `kestrin: ` in place of that prefix.
    fs::path app =
        fake_app(dir.path / "bin", "failing", "echo 'kestrin-desktop: file is not a database' >&2; exit 1");
    env["KESTRIN_APP"] = app.string();
    auto r = kestrin({"status"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrin: file is not a database (the Kestrin app stopped with exit status: 1; see " +
                         (home / "app.log").string() + ")\n");

    // This app says nothing, while the log still holds the reasons of the old problem and of the
    // run above. Neither may be shown, so the general message is expected.
    write_file(app, "#!/bin/sh\nexit 3\n", true);
    r = kestrin({"status"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(
        r.err.starts_with("kestrin: started the Kestrin app but its core didn't answer (exit status: 3;"))
        << r.err;
}

TEST_F(ToolConnect, ADamagedLibraryStopsTheDesktopProgramWithItsReason) {
    if (!fs::exists(desktop()))
        GTEST_SKIP() << "no desktop program in this build";
    namespace ts = kestrin_core::test_support;
    env["KESTRIN_APP"] = desktop().string();
    env["KESTRIN_NET"] = "local";
    env["KESTRIN_DISABLE_UPDATES"] = "1";
    // Damage deep inside the file, which no command of `status` reads, is found all the same.
    const std::string damaged =
        " is damaged (database disk image is malformed). Kestrin left it untouched: to "
        "start afresh beside it, rename it (for example to kestrin-damaged.db) and open "
        "Kestrin again.";
    const std::pair<ts::Damage, std::string> cases[] = {
        {ts::Damage::Truncated, damaged},
        {ts::Damage::SchemaOverwritten, damaged},
        {ts::Damage::PageOverwritten, damaged},
        {ts::Damage::Emptied,
         " is empty: it holds no library. Kestrin left it untouched: to start a new library "
         "there, remove it and open Kestrin again."},
    };
    for (const auto& [damage, said] : cases) {
        // A new home for each kind of damage also drops the log, so a reason from the round before
        // can't satisfy this one.
        fs::remove_all(home);
        ASSERT_TRUE(ts::make_library(home, {.cards = 0, .decks = 1}));
        ASSERT_TRUE(ts::damage_library(home / "kestrin.db", damage));
        // Taken after the damage: the message promises an untouched file, and the last check of
        // the round holds it to that byte for byte.
        const std::string before = read_file(home / "kestrin.db");
        auto r = kestrin({"status"});
        EXPECT_EQ(r.status, 1) << ts::damage_name(damage);
        EXPECT_TRUE(r.err.starts_with("kestrin: " + (home / "kestrin.db").string() + said +
                                      " (the Kestrin app stopped with exit status: 1; see "))
            << r.err;
        EXPECT_EQ(read_file(home / "kestrin.db"), before) << ts::damage_name(damage);
    }
}

TEST_F(ToolConnect, TheProgramBesideTheToolWinsOverPath) {
    // A copy of the tool with an app beside it, and another app on PATH; both quit at once,
    // and the file they write says which one ran.
    fs::path bin = dir.path / "tool";
    fs::create_directories(bin);
    // A copy and not a link, because a link would be followed back to the build's own folder.
    fs::copy_file(tool(), bin / "kestrin");
    fake_app(bin, "beside", "exit 3");
    fs::path on_path = dir.path / "path";
    fake_app(on_path, "onpath", "exit 3");
    env["KESTRIN_APP"] = "";
    // The system folders stay on PATH because the script itself needs `ps`, `tr` and `readlink`.
    env["PATH"] = on_path.string() + ":/usr/bin:/bin";

    // Through a symbolic link: the real file's folder counts.
    fs::path links = dir.path / "links";
    fs::create_directories(links);
    fs::create_symlink(bin / "kestrin", links / "kestrin");
    auto r = run_program(links / "kestrin", {"status"}, env, "", dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(read_file(home / "starts").starts_with("beside 1 --background"))
        << read_file(home / "starts");

    fs::remove(bin / "kestrin-desktop");
    // The script appends, so the old `beside` line would otherwise still come first.
    fs::remove(home / "starts");
    r = run_program(bin / "kestrin", {"status"}, env, "", dir.path);
    EXPECT_TRUE(read_file(home / "starts").starts_with("onpath 1 --background"))
        << read_file(home / "starts");
}

TEST_F(ToolConnect, WithoutADesktopProgramTheCoreRunsInsideTheTool) {
    for (auto app :
         {std::optional<std::string>(dir.path.string()), std::optional<std::string>("/no/such/app")}) {
        // One value is a folder and the other doesn't exist: neither can be started, and the
        // command must still succeed.
        env["KESTRIN_APP"] = app;
        auto r = kestrin({"status"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("kestrin core 0.0.0-dev-6 at " + home.string()), std::string::npos);
        EXPECT_FALSE(fs::exists(home / "core.sock")) << "the in-process core stops with the command";
        EXPECT_FALSE(fs::exists(home / "app.log")) << "nothing was started";
    }
    // Nothing on PATH either.
    env["KESTRIN_APP"] = std::nullopt;
    // This holds as long as neither system folder has a `kestrin-desktop` of its own.
    env["PATH"] = "/usr/bin:/bin";
    fs::path bin = dir.path / "lonely";
    fs::create_directories(bin);
    fs::copy_file(tool(), bin / "kestrin");
    auto r = run_program(bin / "kestrin", {"decks"}, env, "", dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    // No step of this test creates a deck, so this one comes with the library.
    EXPECT_NE(r.out.find("Kestrin basics"), std::string::npos);
}

TEST_F(ToolConnect, AHomeThatCannotBeOpenedNamesBothProblems) {
    fs::create_directories(home);
    write_file(home / "kestrin.db", "this is not a database");
    // `KESTRIN_APP` isn't set here, and the expected text shows that it already points at the
    // temporary folder. So a test that leaves it alone gets the in-process core.
    auto r = kestrin({"status"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("kestrin: ")) << r.err;
    EXPECT_NE(r.err.find(" (and KESTRIN_APP is " + dir.path.string() + ", which isn't a file)\n"),
              std::string::npos)
        << r.err;
}

TEST_F(ToolConnect, PairingThroughACoreThatStopsWithTheCommandIsRefused) {
    // The core inside the tool would be gone before a device could use the pairing, hence the
    // refusal.
    auto r = kestrin({"host", "pair"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kestrin: only the desktop app hosts devices; open it to start\n");
    auto json = kestrin({"--json", "host", "pair"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out,
              "{\"error\":{\"code\":\"host_failed\",\"message\":\"only the desktop app hosts devices; open "
              "it to start\"}}\n");
}

class ToolImport : public ToolTest {};

TEST_F(ToolImport, AFileNameThatIsntUtf8IsRefusedNotRepaired) {
    fs::create_directories(dir.path / "in");
    // The repaired name of the file asked for names another file, which must not be imported.
    write_file(dir.path / "in" / "caf\xE9.edn", R"({:decks [{:id "d1" :name "Asked" :cards []}]})");
    // `\xE9` alone isn't valid UTF-8. Its repair puts U+FFFD there, the bytes EF BF BD, which is
    // exactly the name of this second file.
    write_file(dir.path / "in" / "caf\xEF\xBF\xBD.edn", R"({:decks [{:id "d2" :name "Wrong" :cards []}]})");
    for (const std::string& asked :
         {(dir.path / "in" / "caf\xE9.edn").string(), std::string("caf\xE9.edn")}) {
        // The second name is relative and is looked up from the `in` folder, yet the message must
        // name the same full path for both.
        Outcome r = run_program(tool(), {"import", "mochi", asked}, env, "", dir.path, dir.path / "in");
        EXPECT_EQ(r.status, 1) << asked;
        EXPECT_EQ(r.err,
                  "kestrin: can't import " + (dir.path / "in").string() +
                      "/caf\xEF\xBF\xBD.edn: its path isn't valid UTF-8; rename the file or the folder "
                      "that holds it\n")
            << asked;
    }
    auto decks = kestrin({"decks"});
    EXPECT_EQ(decks.out.find("Wrong"), std::string::npos) << decks.out;
}

} // namespace
} // namespace kestrin_test
