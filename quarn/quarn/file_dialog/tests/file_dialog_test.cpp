/*
 * Checks how a pending dialog becomes JSON and command-line arguments, and how a chooser's child
 * process delivers or withholds an answer. The process tests write a shell script into a temporary
 * directory and start it in place of the real program. The script first records its arguments in a
 * file, then acts out an ending such as a printed path or an exit code. The answer test waits for
 * the wake callback before it takes the result and reads the record. The callback holds a raw
 * pointer to its waker, so the waker is declared before the chooser and outlives it.
 */
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "quarn/quarn/file_dialog/chooser.hpp"
#include "quarn/quarn/file_dialog/json.hpp"

namespace quarn::file_dialog {
namespace {

Pending import_dialog() {
    Pending p;
    p.title = "Import from Mochi";
    p.filters.push_back({"Mochi export", {"mochi"}});
    return p;
}

// An unset `directory` or `file_name` leaves its key out altogether, while `filters`, `kind` and
// `title` are written even when the list or the title is empty. The comparison is on the exact
// text, so the alphabetical order of the keys counts too.
TEST(FileDialogJson, OptionalKeysOnlyWhenAsked) {
    Pending save;
    save.kind = Kind::Save;
    save.title = "Export";
    save.directory = "/home/ann/Decks";
    save.file_name = "Spanish.mochi";
    save.filters.push_back({"Mochi export", {"mochi", "zip"}});
    struct Case {
        const char* name;
        Pending dialog;
        const char* json;
    } cases[] = {
        {"save with all five keys", save,
         R"({"directory":"/home/ann/Decks","fileName":"Spanish.mochi","filters":[{"extensions":["mochi","zip"],"name":"Mochi export"}],"kind":"save","title":"Export"})"},
        {"open with three", import_dialog(),
         R"({"filters":[{"extensions":["mochi"],"name":"Mochi export"}],"kind":"open","title":"Import from Mochi"})"},
        {"folder without filters", Pending{Kind::Folder, "", {}, std::nullopt, std::nullopt},
         R"({"filters":[],"kind":"folder","title":""})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(to_json(c.dialog), c.json) << c.name;
}

// Each argument is its own string, so the spaces and the semicolon in a title pass through
// unquoted. In a filter, a bar parts the name from the patterns and a space parts the patterns, so
// both are dropped from an extension: "t|xt" gives *.txt and "a b" gives *.ab. A name loses just
// its bar, which leaves two spaces in "Cards  decks".
TEST(ZenityArguments, KindsStartingPlaceAndFilters) {
    Pending save = import_dialog();
    save.kind = Kind::Save;
    save.directory = "/tmp/out";
    save.file_name = "a b.mochi";
    Pending folder{Kind::Folder, "Pick; rm -rf ~", {}, std::string(""), std::nullopt};
    Pending piped = import_dialog();
    piped.filters = {{"Cards | decks", {"mochi", "t|xt", "a b"}}};
    struct Case {
        const char* name;
        Pending dialog;
        std::vector<std::string> args;
    } cases[] = {
        {"open",
         import_dialog(),
         {"--file-selection", "--title=Import from Mochi", "--file-filter=Mochi export | *.mochi"}},
        {"save in a folder with a name",
         save,
         {"--file-selection", "--title=Import from Mochi", "--save", "--confirm-overwrite",
          "--filename=/tmp/out/a b.mochi", "--file-filter=Mochi export | *.mochi"}},
        {"folder; an empty directory is the default",
         folder,
         {"--file-selection", "--title=Pick; rm -rf ~", "--directory"}},
        {"a bar in a name or extension",
         piped,
         {"--file-selection", "--title=Import from Mochi",
          "--file-filter=Cards  decks | *.mochi *.txt *.ab"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zenity_arguments(c.dialog), c.args) << c.name;
}

// A stand-in chooser: records its arguments, one per line, then acts out `body`.
struct FakeChooser {
    // `dir` has to stay the first member, because the initialisers of `program` and `record` read
    // its path.
    base::test_support::TempDir dir{"quarn-chooser"};
    std::filesystem::path program = dir.path / "zenity";
    std::filesystem::path record = dir.path / "args";

    explicit FakeChooser(const std::string& body) {
        // The arguments are recorded before `body` runs, so the record is there even when the body
        // exits early or kills its own shell.
        base::test_support::write_file(program,
                                       "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                           record.string() + "'\n" + body + "\n");
        // A newly written file isn't normally executable; the owner's execute bit lets it be
        // started as a program.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
};

struct Waker {
    std::mutex m;
    std::condition_variable cv;
    int woken = 0;
    std::function<void()> fn() {
        return [this] {
            const std::lock_guard lock(m);
            ++woken;
            cv.notify_all();
        };
    }
    bool wait() {
        std::unique_lock lock(m);
        // The predicate looks at the count, so a wake that came before the wait still ends it at
        // once. After 20 seconds without one the result is false.
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return woken > 0; });
    }
};

TEST(Chooser, AnswersAreThePathOrNone) {
    // The octal escapes are the two UTF-8 bytes of "é". The expected path keeps its inner space
    // and loses the final newline. Output followed by a non-zero exit counts as no answer.
    struct Case {
        const char* name;
        const char* body;
        std::optional<std::string> answer;
    } cases[] = {
        {"chosen", "printf '/home/ann/caf\\303\\251 deck.mochi\\n'", "/home/ann/café deck.mochi"},
        {"cancelled", "exit 1", std::nullopt},
        {"failed after printing", "echo /x; exit 5", std::nullopt},
        {"killed", "kill -9 $$", std::nullopt},
    };
    for (const Case& c : cases) {
        FakeChooser fake(c.body);
        Waker waker;
        auto chooser = Chooser::start(import_dialog(), waker.fn(), fake.program.string());
        ASSERT_TRUE(chooser.ok()) << c.name;
        ASSERT_TRUE(waker.wait()) << c.name;
        // The outer optional says whether an outcome is ready, the inner one whether a path was
        // chosen. A cancelled dialog thus gives a filled outer optional around an empty inner one,
        // which differs from the empty outer one of the second take.
        EXPECT_EQ((*chooser)->take(), std::optional<std::optional<std::string>>(c.answer)) << c.name;
        EXPECT_EQ((*chooser)->take(), std::nullopt) << c.name << ": the answer is given once";
        EXPECT_EQ(base::test_support::read_file(fake.record),
                  "--file-selection\n--title=Import from Mochi\n--file-filter=Mochi export | *.mochi\n")
            << c.name;
    }
}

TEST(Chooser, StoppingEndsTheChildWithoutAnAnswer) {
    // `exec` puts the sleep in the shell's own process, so the process that was started is itself
    // the one lasting a minute.
    FakeChooser fake("exec sleep 60");
    Waker waker;
    auto chooser = Chooser::start(import_dialog(), waker.fn(), fake.program.string());
    ASSERT_TRUE(chooser.ok());
    // The record appears once the script is running, so the stop meets a live child.
    while (!std::filesystem::exists(fake.record))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    (*chooser)->stop(); // returns once the child is gone: the sleep would hold it a minute
    EXPECT_EQ((*chooser)->take(), std::nullopt);
    EXPECT_EQ(waker.woken, 0);
}

TEST(Chooser, AMissingProgramIsNotFound) {
    base::test_support::TempDir dir;
    // The temporary directory holds no such file, so the start itself fails and the empty wake
    // function has nothing to report.
    auto chooser = Chooser::start(import_dialog(), {}, (dir.path / "zenity").string());
    ASSERT_FALSE(chooser.ok());
    EXPECT_EQ(chooser.error().code, base::Code::NotFound);
}

} // namespace
} // namespace quarn::file_dialog
