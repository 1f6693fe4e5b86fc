// Interactive review and cram on a real terminal: tmux runs the tool, the test types keys and
// reads the screen, and the terminal's settings are compared before and after.

#include <chrono>
#include <csignal>
#include <thread>

#include "cli/tests/qr_picture.hpp"
#include "cli/tests/tool_fixture.hpp"

namespace kestrin_test {
namespace {

// Each test gets a tmux server of its own, and the script in its pane leaves four files in the
// test's folder: before, pid, status and after. A test calls start() first, waits for a prompt
// before it sends a key that depends on it, and calls finished() before
// expect_terminal_restored(), because the after file only appears once the tool has ended.
class Interactive : public ToolTest {
  protected:
    // A socket in the test's own folder keeps these sessions apart from a tmux the user is
    // running, so kill-server ends only this test's server.
    fs::path socket = dir.path / "tmux.sock";
    bool started = false;

    void SetUp() override {
        if (::system("command -v tmux >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "tmux is not installed";
    }
    void TearDown() override {
        // Ends the pane without waiting for the script's final sleep. It comes before the base
        // class's teardown, which may still run the tool to shut down a core in the same home.
        if (started)
            tmux({"kill-server"});
        ToolTest::TearDown();
    }

    // The socket option has to stand before the tmux command, so it is put at the front of the
    // copied arguments. The tool's own variables don't go through here: start() writes them into
    // the pane's script.
    Outcome tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"-S", socket.string()});
        return run_program("/usr/bin/tmux", args, {}, "", dir.path);
    }

    // Runs `kestrin args` in a fresh pane, with the terminal settings saved before and after.
    void start(const std::string& args) {
        // Gives assignments such as NO_COLOR='1' for the env command. The single quotes keep
        // spaces in a value together, so a value must not hold a single quote itself. `args` goes
        // into the script unquoted, and a caller quotes names with spaces.
        std::string env_part;
        for (const auto& [k, v] : env)
            env_part += v ? k + "='" + *v + "' " : "";
        std::string d = dir.path.string();
        // The order matters. `$$` is the shell's own pid, the parent of the tool. The status is
        // saved straight after the tool ends, before another command replaces `$?`, and the after
        // file comes last, so its presence means that status is already written. The sleep keeps
        // the pane open for reading the final screen.
        std::string script = "cd '" + d + "'; stty -g > before; echo $$ > pid; env " + env_part + "'" +
                             tool().string() + "' " + args + "; echo $? > status; stty -g > after; sleep 60";
        write_file(dir.path / "pane.sh", script);
        // No client is attached, so the size is given here. A line longer than 120 columns would
        // wrap, and a search for text across the break would fail.
        auto r =
            tmux({"new-session", "-d", "-x", "120", "-y", "50", "sh " + (dir.path / "pane.sh").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        started = true;
    }

    // Starts up to 200 lines back in the scrollback, so prompts that have left the 50 visible rows
    // are still found and counted.
    std::string screen() { return tmux({"capture-pane", "-p", "-S", "-200"}).out; }

    // Waits (up to 15 s on a busy machine) until the screen shows `text` `count` times.
    bool wait_for(const std::string& text, int count = 1) {
        for (int i = 0; i < 600; ++i) {
            std::string s = screen();
            int seen = 0;
            // Counts matches that don't overlap, over everything printed so far. An earlier prompt
            // stays on the screen, so waiting for its next showing needs a count of 2, then 3.
            // `text` must not be empty, or `at` would never move on.
            for (std::size_t at = 0; (at = s.find(text, at)) != std::string::npos; at += text.size())
                ++seen;
            if (seen >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    // tmux takes names such as Enter, Space or C-c as keys and sends other text as typed. A failed
    // assertion here leaves only this helper, not the calling test.
    void keys(const std::string& k) { ASSERT_EQ(tmux({"send-keys", k}).status, 0); }

    // The tool's exit status once it has ended.
    std::string finished() {
        for (int i = 0; i < 600 && !fs::exists(dir.path / "after"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        // The shell creates the after file before stty has written into it, so a short pause lets
        // the settings arrive. The status read next keeps echo's newline, hence the "0\n" in the
        // tests.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return read_file(dir.path / "status");
    }

    void expect_terminal_restored() {
        std::string before = read_file(dir.path / "before"), after = read_file(dir.path / "after");
        // If stty had failed both times, two empty texts would compare equal and prove nothing.
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(before, after) << "the terminal's settings changed";
    }
};

TEST_F(Interactive, ReviewRevealsAnswersAndQuitsWithCtrlC) {
    start("review");
    ASSERT_TRUE(wait_for("[Enter] reveal  [q] quit")) << screen();
    EXPECT_NE(screen().find("0 due, 5 new"), std::string::npos) << screen();
    keys("x"); // ignored
    keys("Enter");
    ASSERT_TRUE(wait_for("[1] forgot  [2] remembered  [q] quit")) << screen();
    EXPECT_NE(screen().find("It splits the card into sides."), std::string::npos) << screen();
    keys("Enter"); // does nothing at the answer prompt
    keys("2");
    ASSERT_TRUE(wait_for("Remembered: next in ")) << screen();
    // The first reveal prompt is still on the screen, so only a second one shows that the next
    // card is up.
    ASSERT_TRUE(wait_for("[Enter] reveal  [q] quit", 2)) << screen();
    EXPECT_NE(screen().find("0 due, 4 new"), std::string::npos) << screen();
    keys("C-c");
    // A shell would report a tool killed by SIGINT as 130, so 0 means that Ctrl-C was taken as a
    // normal quit.
    EXPECT_EQ(finished(), "0\n") << screen();
    EXPECT_NE(screen().find("Reviewed 1 card."), std::string::npos) << screen();
    EXPECT_EQ(screen().find("Reviewed 1 cards"), std::string::npos);
    expect_terminal_restored();

    // The answer was recorded with the time it took.
    auto h = kestrin({"--json", "history", "01KDVDNA000000000000000001"});
    EXPECT_NE(h.out.find("\"rating\": 3"), std::string::npos) << h.out;
    EXPECT_EQ(h.out.find("\"duration_ms\": null"), std::string::npos) << h.out;
}

TEST_F(Interactive, ReviewQuitBeforeAnyAnswerPrintsNothingMore) {
    start("review --deck 'kestrin basics'");
    ASSERT_TRUE(wait_for("[Enter] reveal  [q] quit")) << screen();
    keys("q");
    EXPECT_EQ(finished(), "0\n");
    EXPECT_EQ(screen().find("Reviewed"), std::string::npos) << screen();
    expect_terminal_restored();
}

TEST_F(Interactive, ReviewWithNothingDue) {
    // kestrin() and the pane's script use the same `env` map, so the deck added here is in the
    // home that the review reads.
    ASSERT_EQ(kestrin({"decks", "add", "Empty"}).status, 0);
    start("review --deck Empty");
    EXPECT_EQ(finished(), "0\n");
    EXPECT_NE(screen().find("Nothing to review right now."), std::string::npos) << screen();
    EXPECT_EQ(screen().find("Reviewed"), std::string::npos) << screen();
    expect_terminal_restored();
}

// Follows two cards through three rounds: the first is forgotten with n, the second remembered
// with Y, then the first returns and is remembered with 2. That is why the prompts are awaited
// with counts of 1, 2 and 3. No quit key is sent, since the run ends when no card is left.
TEST_F(Interactive, CramBringsAForgottenCardRoundAgain) {
    start("cram --limit 2");
    ASSERT_TRUE(wait_for("[Enter] reveal  [q] quit")) << screen();
    EXPECT_NE(screen().find("2 left"), std::string::npos);
    keys("Enter");
    ASSERT_TRUE(wait_for("[1] forgot")) << screen();
    keys("n");
    ASSERT_TRUE(wait_for("Forgot: it comes round again")) << screen();
    ASSERT_TRUE(wait_for("[Enter] reveal", 2)) << screen();
    EXPECT_NE(screen().find("How do you answer a card while reviewing?"), std::string::npos) << screen();
    keys("Space");
    ASSERT_TRUE(wait_for("[1] forgot", 2)) << screen();
    keys("Y");
    ASSERT_TRUE(wait_for("[Enter] reveal", 3)) << screen();
    std::string s = screen();
    EXPECT_NE(s.find("1 left"), std::string::npos) << s;
    // The forgotten first card comes after the second.
    EXPECT_GT(s.rfind("What does a line with only"), s.find("How do you answer a card")) << s;
    keys("Enter");
    ASSERT_TRUE(wait_for("[1] forgot", 3)) << screen();
    keys("2");
    EXPECT_EQ(finished(), "0\n");
    EXPECT_NE(screen().find("All 2 remembered. Nothing was scheduled."), std::string::npos) << screen();
    expect_terminal_restored();
    // Nothing was recorded.
    EXPECT_NE(kestrin({"stats"}).out.find("0 reviews today"), std::string::npos);
}

TEST_F(Interactive, CramQuitCountsWhatWasRemembered) {
    start("cram");
    ASSERT_TRUE(wait_for("[Enter] reveal")) << screen();
    keys("Enter");
    ASSERT_TRUE(wait_for("[1] forgot")) << screen();
    keys("2");
    ASSERT_TRUE(wait_for("[Enter] reveal", 2)) << screen();
    keys("Escape");
    EXPECT_EQ(finished(), "0\n");
    EXPECT_NE(screen().find("Remembered 1 card. Nothing was scheduled."), std::string::npos) << screen();
    expect_terminal_restored();
}

TEST_F(Interactive, CramWithNothingToShowLeavesTheTerminalAlone) {
    start("cram --q 'no card says this'");
    EXPECT_EQ(finished(), "0\n");
    EXPECT_NE(screen().find("No cards to review."), std::string::npos) << screen();
    expect_terminal_restored();
}

TEST_F(Interactive, ASignalWhileRawRestoresTheTerminal) {
    start("review");
    ASSERT_TRUE(wait_for("[Enter] reveal")) << screen();
    // The pane's shell runs the tool as its child.
    auto children =
        run_program("/usr/bin/pgrep",
                    {"-P", read_file(dir.path / "pid").substr(0, read_file(dir.path / "pid").size() - 1),
                     "-f", "kestrin"},
                    {}, "", dir.path);
    ASSERT_EQ(children.status, 0);
    pid_t pid = std::stoi(children.out);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // The shell reports death by a signal as 128 plus its number, here 128 + 15 = 143.
    EXPECT_EQ(finished(), std::to_string(128 + SIGTERM) + "\n");
    expect_terminal_restored();
}

TEST_F(Interactive, PairingPrintsACodeThatScansAsTheLink) {
    if (!fs::exists(desktop()) || ::system("command -v zbarimg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs the desktop program and zbarimg";
    // Replaces the folder that the fixture uses to hide the desktop program. This has to happen
    // before start(), which copies `env` into the script.
    env["KESTRIN_APP"] = desktop().string();
    env["KESTRIN_NET"] = "local";
    start("host pair");
    std::string status = finished();
    std::string s = screen();
    ASSERT_EQ(status, "0\n") << s;

    // The code's lines stand above the ticket line.
    std::size_t ticket_at = s.find("zvtkt1");
    ASSERT_NE(ticket_at, std::string::npos) << s;
    // The ticket is read up to the first newline, so it must fit on one line of the pane.
    std::size_t ticket_end = s.find('\n', ticket_at);
    std::string ticket = s.substr(ticket_at, ticket_end - ticket_at);
    std::string code = s.substr(0, ticket_at);
    fs::path picture = dir.path / "pair.pbm";
    write_file(picture, pbm(cells_of(code), 4));
    auto decoded = run_program("/usr/bin/zbarimg", {"--raw", "-q", picture.string()}, {}, "", dir.path);
    // The link in the code carries the ticket in capitals, while the printed line has it in lower
    // case.
    std::string upper = ticket;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(decoded.out, "kestrin://pair/" + upper + "\n") << code;
    // The quiet zone's blank line stands right above the ticket; the instructions follow a blank
    // line below it.
    EXPECT_TRUE(code.ends_with("\n\n")) << code;
    EXPECT_TRUE(s.substr(ticket_end)
                    .starts_with("\n\nScan it in Kestrin on your phone (Settings → Pair with your computer), "
                                 "valid 10 minutes, once."))
        << s;
}

TEST_F(Interactive, WithoutATerminalReviewAndCramRefuse) {
    // run_program feeds the input from a file, so the tool's standard input is no terminal, and
    // the waiting "2" must not be taken as an answer.
    auto review = kestrin({"review"}, "2\n");
    EXPECT_EQ(review.status, 1);
    EXPECT_EQ(
        review.err,
        "kestrin: interactive review needs a terminal; use `kestrin review next` and `review answer`\n");
    auto cram = kestrin({"cram"}, "2\n");
    EXPECT_EQ(cram.status, 1);
    EXPECT_EQ(cram.err, "kestrin: cramming needs a terminal\n");
}

} // namespace
} // namespace kestrin_test
