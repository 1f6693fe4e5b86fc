/*
 * Exercises the preference store through real files in temporary folders: the exact text written,
 * typed reads, refused input, damaged files, failed saves and the choice of folder. Most tests
 * write through one store and read the file again or open a second store on it, so that memory and
 * disk are checked apart. Two go further: one watches the folder with inotify to see the temporary
 * files, the other kills a saving child process and parses what is left. The environment is shared
 * by the whole process, so tests that change it do so through a guard that restores it.
 */
#include "quarn/quarn/prefs/prefs.hpp"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/json/read.hpp"
#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"

namespace fs = std::filesystem;
using quarn::prefs::Prefs;
using quarn::prefs::PrefsError;

namespace {

using base::test_support::names_in;
using base::test_support::read_file;
using base::test_support::TempDir;
using base::test_support::write_file;

// Sets or clears environment variables for one test and puts them back afterwards.
struct EnvGuard {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    // Saves the present value before the change, with none for a variable that was unset; a null
    // `value` clears the variable.
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Goes backwards so that a name set twice ends with its oldest saved value, the one from
    // before the test.
    ~EnvGuard() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
};

} // namespace

TEST(Prefs, FileIsPrettySortedAndHasNoFinalNewline) {
    TempDir t;
    Prefs p = Prefs::at(t.path / "prefs.json");
    // A SaveResult holds an error, so false means the save went through.
    ASSERT_FALSE(p.save());
    EXPECT_EQ(read_file(t.path / "prefs.json"), "{}");

    ASSERT_FALSE(p.set_string("view.cards", "grid"));
    ASSERT_FALSE(p.set_bool("review.full-width", true));
    // An edit made directly in `values` reaches the file only with the next save, here the one
    // inside set_f32.
    p.values.insert_or_assign("nested",
                              base::json::Object{{"b", 1}, {"a", base::json::Array{true, nullptr}}});
    ASSERT_FALSE(p.set_f32("playground_side_w", 264.5f));
    // Members come out sorted at each level: "nested" was added after "view.cards", and its "b"
    // was given before its "a".
    EXPECT_EQ(read_file(t.path / "prefs.json"), "{\n"
                                                "  \"nested\": {\n"
                                                "    \"a\": [\n"
                                                "      true,\n"
                                                "      null\n"
                                                "    ],\n"
                                                "    \"b\": 1\n"
                                                "  },\n"
                                                "  \"playground_side_w\": 264.5,\n"
                                                "  \"review.full-width\": true,\n"
                                                "  \"view.cards\": \"grid\"\n"
                                                "}");
    // No temporary file may be left beside the saved one.
    EXPECT_EQ(names_in(t.path), std::vector<std::string>{"prefs.json"});

    Prefs again = Prefs::at(t.path / "prefs.json");
    EXPECT_EQ(again.values, p.values);
    EXPECT_EQ(again.get_string("view.cards"), "grid");
    EXPECT_EQ(again.get_bool("review.full-width"), true);
}

TEST(Prefs, TypedValuesConvertOrGiveNone) {
    TempDir t;
    write_file(t.path / "prefs.json", R"({"w": 20, "s": "x", "b": false, "n": null, "f": 1.5})");
    Prefs p = Prefs::at(t.path / "prefs.json");
    // An integer in the file reads as a float, while text and booleans are not converted.
    EXPECT_EQ(p.get_f32("w"), 20.0f);
    EXPECT_EQ(p.get_f32("f"), 1.5f);
    EXPECT_EQ(p.get_f32("s"), std::nullopt);
    EXPECT_EQ(p.get_f32("b"), std::nullopt);
    EXPECT_EQ(p.get_f32("missing"), std::nullopt);
    EXPECT_EQ(p.get_bool("b"), false);
    EXPECT_EQ(p.get_bool("w"), std::nullopt);
    EXPECT_EQ(p.get_string("w"), std::nullopt);

    // The set succeeds for NaN and infinity; what is stored is null, which reads back as none and
    // not as a number.
    ASSERT_FALSE(p.set_f32("nan", std::nanf("")));
    ASSERT_FALSE(p.set_f32("inf", INFINITY));
    EXPECT_TRUE(p.values.find("nan")->is_null());
    EXPECT_EQ(p.get_f32("nan"), std::nullopt);
    EXPECT_NE(read_file(t.path / "prefs.json").find("\"nan\": null"), std::string::npos);
}

TEST(Prefs, BooleansAreOnlyJsonBooleansAndSettingOneReplacesWhateverWasThere) {
    TempDir t;
    write_file(t.path / "prefs.json", R"({"quoted": "true", "number": 1, "on": true})");
    Prefs p = Prefs::at(t.path / "prefs.json");
    EXPECT_EQ(p.get_bool("quoted"), std::nullopt) << "the string \"true\" is no boolean";
    EXPECT_EQ(p.get_bool("number"), std::nullopt);
    EXPECT_EQ(p.get_bool("on"), true);

    // A toggle of a key never set reads it as off and stores on.
    ASSERT_FALSE(p.set_bool("sidebar.open", !p.get_bool("sidebar.open").value_or(false)));
    ASSERT_FALSE(p.set_bool("number", false));
    const Prefs reread = Prefs::at(t.path / "prefs.json");
    EXPECT_EQ(reread.get_bool("sidebar.open"), true);
    EXPECT_EQ(reread.get_bool("number"), false) << "the number was replaced by the boolean";
}

TEST(Prefs, AFailedSaveKeepsTheValueAndABadKeyNeverEntersTheStore) {
    TempDir t;
    // Opening this path gives an empty store: a folder can't be read as a file, so it isn't set
    // aside as damaged either.
    fs::create_directories(t.path / "prefs.json" / "inside"); // the rename over it fails
    Prefs p = Prefs::at(t.path / "prefs.json");
    ASSERT_TRUE(p.set_bool("x", true));
    EXPECT_EQ(p.get_bool("x"), true) << "the running program keeps what it was told";

    Prefs q = Prefs::at(t.path / "other.json");
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8. The key is refused before the insert,
    // so the store stays free to save "y" afterwards.
    auto err = q.set_bool("\xff\xfe", true);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), "can't store the value: a key that is not valid UTF-8");
    EXPECT_EQ(q.values.find("\xff\xfe"), nullptr);
    // Had the key gone in, every later save would write a file no reader takes.
    EXPECT_FALSE(q.set_bool("y", true));
    EXPECT_EQ(Prefs::at(t.path / "other.json").get_bool("y"), true);
}

TEST(Prefs, TextThatIsNotUtf8IsRefusedAndTheStoreKeepsItsFile) {
    TempDir t;
    Prefs p = Prefs::at(t.path / "prefs.json");
    ASSERT_FALSE(p.set_string("view.cards", "list"));
    // The check comes before the insert, so the refused text replaces "list" neither in memory nor
    // in the file.
    auto err = p.set_string("view.cards", "\xff\xfe");
    ASSERT_TRUE(err);
    EXPECT_EQ(err->kind, PrefsError::Kind::Value);
    EXPECT_EQ(err->message(), "can't store the value: text that is not valid UTF-8");
    EXPECT_EQ(p.get_string("view.cards"), "list");
    EXPECT_EQ(Prefs::at(t.path / "prefs.json").get_string("view.cards"), "list");
}

TEST(Prefs, DamagedFilesAreSetAsideAndKeptByTheNextSave) {
    // Some are valid JSON but no object (an array, null, a string); the others don't parse: an
    // empty file, a cut-off object and a second value after the first.
    const std::string_view damaged[] = {"[1, 2]", "null", "", "{\"a\": ", "\"text\"", "{} {}"};
    for (auto bytes : damaged) {
        SCOPED_TRACE(std::string(bytes));
        TempDir t;
        fs::path file = t.path / "prefs.json";
        write_file(file, bytes);
        Prefs p = Prefs::at(file);
        EXPECT_TRUE(p.values.empty());
        // The damaged file was moved, not copied, so its old place is free.
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(read_file(t.path / "prefs.json.bad"), bytes);

        // The next save makes a new file and must leave the set-aside bytes alone.
        ASSERT_FALSE(p.set_bool("review.full-width", true));
        EXPECT_EQ(read_file(file), "{\n  \"review.full-width\": true\n}");
        EXPECT_EQ(read_file(t.path / "prefs.json.bad"), bytes);
    }
}

// Opening is read-only; the missing folders are made by the first save. A whole float is written
// as 1.0, so it stays a floating-point number in the file.
TEST(Prefs, AMissingFileOpensEmptyWithoutCreatingAnything) {
    TempDir t;
    Prefs p = Prefs::at(t.path / "a" / "b" / "prefs.json");
    EXPECT_TRUE(p.values.empty());
    EXPECT_FALSE(fs::exists(t.path / "a"));
    ASSERT_FALSE(p.set_f32("w", 1.0f));
    EXPECT_EQ(read_file(t.path / "a" / "b" / "prefs.json"), "{\n  \"w\": 1.0\n}");
}

TEST(Prefs, SaveGoesThroughANumberedTemporaryFile) {
    TempDir t;
    // Non-blocking, so that the read below fails at once instead of hanging if no event came.
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The watch must be in place before the first save. IN_CREATE names each temporary file as it
    // appears, and IN_MOVED_FROM gives its old name when it is renamed away.
    ASSERT_GE(inotify_add_watch(fd, t.path.c_str(), IN_CREATE | IN_MOVED_FROM), 0);
    Prefs p = Prefs::at(t.path / "prefs.json");
    ASSERT_FALSE(p.save());
    ASSERT_FALSE(p.save());

    std::vector<std::string> created, moved;
    // The buffer is read as inotify_event records, so it needs their alignment.
    alignas(inotify_event) char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ASSERT_GT(n, 0);
    for (char* at = buf; at < buf + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(at);
        if (ev->len)
            ((ev->mask & IN_CREATE) ? created : moved).push_back(ev->name);
        // Records vary in length: `len` counts the name together with its padding, so the next
        // record starts right after it.
        at += sizeof(inotify_event) + ev->len;
    }
    ::close(fd);
    // The expected name is ".prefs.json.<process id>.<number>.tmp"; the number is captured to
    // compare the two saves.
    std::regex tmp_name("\\.prefs\\.json\\." + std::to_string(::getpid()) + "\\.([0-9]+)\\.tmp");
    ASSERT_EQ(created.size(), 2u);
    std::smatch m0, m1;
    ASSERT_TRUE(std::regex_match(created[0], m0, tmp_name)) << created[0];
    ASSERT_TRUE(std::regex_match(created[1], m1, tmp_name)) << created[1];
    // The number goes up by one with each save in a process, so two saves don't share a temporary
    // name.
    EXPECT_EQ(std::stoul(m1[1]), std::stoul(m0[1]) + 1);
    // Each temporary file was renamed away, in the order the files were created.
    EXPECT_EQ(moved, created);
    EXPECT_EQ(names_in(t.path), std::vector<std::string>{"prefs.json"});
}

TEST(Prefs, FailedSavesReportTheIoErrorAndKeepTheOldFile) {
    TempDir t;
    // The file's place is taken by a folder that holds something: the rename fails.
    {
        fs::create_directories(t.path / "busy" / "prefs.json" / "inside");
        Prefs p = Prefs::at(t.path / "busy" / "prefs.json");
        auto err = p.set_bool("x", true);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->kind, PrefsError::Kind::Io);
        // Only the start of the message is checked, since the system's error text follows it.
        EXPECT_EQ(err->message().rfind("can't save preferences: ", 0), 0u) << err->message();
        // The temporary file must be gone after the failed rename, and the folder in the way is
        // untouched.
        EXPECT_EQ(names_in(t.path / "busy"), std::vector<std::string>{"prefs.json"});
        EXPECT_TRUE(fs::exists(t.path / "busy" / "prefs.json" / "inside"));
    }
    // The folder can't be created because a plain file stands in the chain.
    {
        write_file(t.path / "plain", "old");
        // Opening succeeds with an empty store, as the path can't be opened; the error shows only
        // when save tries to create "app" under a plain file.
        Prefs p = Prefs::at(t.path / "plain" / "app" / "prefs.json");
        auto err = p.save();
        ASSERT_TRUE(err);
        EXPECT_EQ(err->kind, PrefsError::Kind::Io);
        EXPECT_EQ(err->message(), "can't save preferences: Not a directory");
        EXPECT_EQ(read_file(t.path / "plain"), "old");
    }
}

// Each round forks a child that saves without pause and kills it at an uncontrolled moment. The
// file must still parse as an object, whichever step of a save was cut short.
TEST(Prefs, AKilledSaverAlwaysLeavesAReadableFile) {
    TempDir t;
    fs::path file = t.path / "prefs.json";
    for (int round = 0; round < 20; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // The child loads what the previous round's kill left behind, so a damaged file would
            // be set aside here and show up in the last check.
            Prefs p = Prefs::at(file);
            for (int i = 0;; ++i) {
                // The keys repeat after 50, which keeps the file to about 10 KB however long the
                // child runs.
                p.values.insert_or_assign("k" + std::to_string(i % 50), std::string(200, 'x'));
                if (p.save())
                    ::_exit(1);
                // Reports once, after save number 4 in round 0 and number 23 in round 19, and then
                // goes on saving so that the kill can land inside a save.
                if (i == 3 + round)
                    (void)!::write(ready[1], "r", 1);
            }
        }
        ::close(ready[1]);
        char c;
        // The parent has closed its own write end, so a child that exits early gives end of file
        // here and a failed check, not a hang.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Shows that the child was killed while running and didn't leave through _exit after a
        // failed save.
        ASSERT_TRUE(WIFSIGNALED(status));
        auto parsed = base::json::parse(read_file(file));
        ASSERT_TRUE(parsed) << "round " << round;
        EXPECT_TRUE(parsed->as_object());
    }
    EXPECT_FALSE(fs::exists(t.path / "prefs.json.bad"));
}

TEST(Prefs, FolderNamesFromApplicationIds) {
    struct Case {
        std::string_view id, name;
    };
    // White space is trimmed before characters are replaced: the tab inside "tab\there" becomes
    // '_', while the em space after "café" disappears. DEL isn't white space, so even at the end
    // it becomes '_'.
    const Case cases[] = {
        {"kestrin-desktop-dev", "kestrin-desktop-dev"},
        {"  my:app.  ", "my_app"},
        {"...", "app"},
        {" . . ", "app"},
        {"", "app"},
        {"a/b\\c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
        {"tab\there", "tab_here"},
        {"del\x7f", "del_"},
        {"x\xc2\x85y", "x_y"},
        {"caf\xc3\xa9 \xe2\x80\x83", "caf\xc3\xa9"},
        {"name. .", "name"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quarn::prefs::app_dir_name(c.id), c.name) << c.id;
}

TEST(Prefs, TheBaseFolderFollowsTheEnvironment) {
    TempDir t;
    std::string prefs_dir = (t.path / "prefs").string(), xdg = (t.path / "xdg").string(),
                home = (t.path / "home").string();
    struct Case {
        const char *prefs, *xdg, *home;
        std::optional<fs::path> file;
    };
    // The rows step down the order of choice: an empty variable counts as unset, a relative
    // XDG_CONFIG_HOME is passed over for HOME, and with nothing left there is no path at all.
    const Case cases[] = {
        {prefs_dir.c_str(), xdg.c_str(), home.c_str(), fs::path(prefs_dir) / "my app" / "prefs.json"},
        {"", xdg.c_str(), home.c_str(), fs::path(xdg) / "my app" / "prefs.json"},
        {"", "relative", home.c_str(), fs::path(home) / ".config" / "my app" / "prefs.json"},
        {nullptr, "", home.c_str(), fs::path(home) / ".config" / "my app" / "prefs.json"},
        {nullptr, nullptr, "", std::nullopt},
    };
    for (const auto& c : cases) {
        // A guard for each row, so the environment is back to its start before the next row
        // changes it.
        EnvGuard env;
        env.set("QUARN_PREFS_DIR", c.prefs);
        env.set("XDG_CONFIG_HOME", c.xdg);
        env.set("HOME", c.home);
        // The outer spaces are trimmed from the id and the inner one is kept, giving the folder
        // "my app".
        Prefs p = Prefs::open(" my app ");
        EXPECT_EQ(p.path, c.file);
    }
    EnvGuard env;
    env.set("QUARN_PREFS_DIR", nullptr);
    env.set("XDG_CONFIG_HOME", nullptr);
    env.set("HOME", nullptr);
    Prefs p = Prefs::open("kestrin-desktop-dev");
    // Without a base folder the set reports success and the value lives in memory only.
    EXPECT_FALSE(p.set_bool("x", true));
    EXPECT_EQ(p.get_bool("x"), true);
}
