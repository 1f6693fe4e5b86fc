// The ready file's name, its line, and how it is written into its folder.

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "quarn/quarn/ready_signal/ready_signal.hpp"
#include "quarn/quarn/testing/death.hpp"

namespace {

namespace rs = quarn::ready_signal;
namespace fs = std::filesystem;

// Checks the ready-signal functions by what they return and by what they leave on disk. The
// literal strings in the first test fix the file name and the JSON line; later tests build their
// expectations with file_name and content, so they rely on it. The writing tests look at the real
// folder afterwards, or watch it while the file arrives. What happens once a process runs in child
// processes, because each scenario needs a process that has not called ready yet. The uptime
// parser gets made-up stat lines and a clock value, so its results don't depend on the machine.
TEST(ReadySignal, NameAndLine) {
    EXPECT_EQ(rs::file_name("kestrin-desktop", 4242), "kestrin-desktop.4242");
    // Both kinds of slash become underscores, so the result stays a single path component and
    // can't point into another folder.
    EXPECT_EQ(rs::file_name("a/b\\c", 7), "a_b_c.7");
    EXPECT_EQ(rs::content("kestrin-desktop", 4242, 381),
              "{\"pid\":4242,\"bundle_id\":\"kestrin-desktop\",\"ready_ms\":381,\"quarn\":\"0.0.1\"}\n");
    // The name in the file keeps what the file name replaced, escaped as JSON.
    EXPECT_EQ(rs::content("a/\"b\"", 1, 0),
              "{\"pid\":1,\"bundle_id\":\"a/\\\"b\\\"\",\"ready_ms\":0,\"quarn\":\"0.0.1\"}\n");
    // The byte 0xff can't occur in UTF-8, so this name can't go into JSON as it is; the rest of
    // the line must still come out whole.
    EXPECT_EQ(rs::content("\xff", 1, 0),
              "{\"pid\":1,\"bundle_id\":\"\",\"ready_ms\":0,\"quarn\":\"0.0.1\"}\n");
}

TEST(ReadySignal, WritesIntoNewFoldersAndLeavesNoTemporaryFile) {
    const fs::path root = fs::temp_directory_path() / ("ready-signal-test-" + std::to_string(::getpid()));
    // A leftover from an earlier run with the same process id would hide whether write makes the
    // folders itself.
    fs::remove_all(root);
    const fs::path dir = root / "a" / "b";
    const auto path = rs::write(dir, "app", 9, 12);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir / "app.9");
    std::ifstream in(*path);
    // The empty braces make an end-of-stream iterator, so the whole file is compared, final
    // newline included.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), rs::content("app", 9, 12));
    for (const fs::path& made : {root / "a", dir}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777 & ~0022u, 0700u) << made;
    }
    // One entry means just app.9; a temporary file left behind would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // A folder that is a file: nothing written.
    std::ofstream(root / "file") << "x";
    EXPECT_FALSE(rs::write(root / "file", "app", 9, 12));
    // Here the folder is missing and can't be made either, since its parent is a regular file.
    EXPECT_FALSE(rs::write(root / "file" / "below", "app", 9, 12));
    fs::remove_all(root);
}

// The identifier counts only for an executable in the bin folder of an .app bundle's Contents;
// every other case falls back to the executable's own file name.
TEST(ReadySignal, AppNameFromItsBundleOrItsFile) {
    base::test_support::TempDir dir;
    const fs::path bundle = dir.path / "Kestrin.app" / "Contents";
    struct Case {
        const char* name;
        fs::path exe;
        const char* info; // Contents/Info.json, none when null
        std::string want;
    };
    const Case cases[] = {
        {"a bundle with an identifier", bundle / "bin" / "kestrin-desktop",
         R"({"identifier":"org.kestrin.desktop"})", "org.kestrin.desktop"},
        {"an empty identifier", bundle / "bin" / "kestrin-desktop", R"({"identifier":""})",
         "kestrin-desktop"},
        {"no identifier", bundle / "bin" / "kestrin-desktop", R"({"name":"Kestrin"})", "kestrin-desktop"},
        {"not JSON", bundle / "bin" / "kestrin-desktop", "identifier", "kestrin-desktop"},
        {"no Info.json", bundle / "bin" / "kestrin-desktop", nullptr, "kestrin-desktop"},
        {"not in a bundle's bin", dir.path / "Kestrin" / "Contents" / "bin" / "k", R"({"identifier":"x"})",
         "k"},
        {"beside the bundle's bin", bundle / "k", R"({"identifier":"x"})", "k"},
    };
    for (const auto& c : cases) {
        fs::create_directories(c.exe.parent_path());
        // Two levels above the executable: Contents/Info.json for one in bin, but
        // Kestrin.app/Info.json for the one placed directly in Contents.
        const fs::path info = c.exe.parent_path().parent_path() / "Info.json";
        // Cases share folders, so without this the "no Info.json" case would read the text written
        // by the case before it.
        fs::remove(info);
        if (c.info)
            base::test_support::write_file(info, c.info);
        EXPECT_EQ(rs::app_name_of(c.exe), c.want) << c.name;
    }
    // The root has no file name to fall back on, which leaves the fixed name.
    EXPECT_EQ(rs::app_name_of("/"), "quarn-app");
}

// Records the folder's events during one write and sorts their names by kind, which tells a rename
// into place from a file written under its final name.
TEST(ReadySignal, TheFileArrivesWholeByARename) {
    base::test_support::TempDir dir;
    // Non-blocking, so the read loop below ends with an error once the queued events are used up
    // instead of waiting for more.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch has to be in place before the write, as inotify reports only what happens after it
    // was added.
    ASSERT_GE(::inotify_add_watch(watch, dir.path.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    ASSERT_TRUE(rs::write(dir.path, "app", 9, 12));
    std::vector<std::string> created, moved_in, written;
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
        for (char* p = buf; p < buf + n;) {
            // Events vary in length: a fixed header, then len bytes of name padded with NULs. That
            // is why the step at the end of the loop adds both, and why the name is read as a C
            // string.
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            const std::string name = e->len ? e->name : "";
            if (e->mask & IN_CREATE)
                created.push_back(name);
            if (e->mask & IN_MOVED_TO)
                moved_in.push_back(name);
            if (e->mask & IN_CLOSE_WRITE)
                written.push_back(name);
            p += sizeof(inotify_event) + e->len;
        }
    ::close(watch);
    EXPECT_EQ(moved_in, std::vector<std::string>{"app.9"});
    // Stops the test here on any other count, since the lines below index the first element.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_NE(created[0], "app.9");
    EXPECT_EQ(created[0].front(), '.') << "written under a hidden name first";
    EXPECT_EQ(written, created) << "the final name is never open for writing";
}

TEST(ReadySignal, OnceAProcessFromTheVariable) {
    base::test_support::TempDir dir;
    const fs::path nested = dir.path / "a" / "b";
    // An empty value writes nothing, and only the first call counts.
    Death d = run_child([&] {
        ::setenv("QUARN_READY_DIR", "", 1);
        // This call uses up the process's one chance, so the next must do nothing although the
        // variable then names a usable folder.
        rs::ready();
        ::setenv("QUARN_READY_DIR", nested.c_str(), 1);
        rs::ready();
    });
    EXPECT_EQ(d.status, 0);
    // Looks at the outer folder, so even a half-made path is noticed.
    EXPECT_FALSE(fs::exists(dir.path / "a"));
    // A missing nested folder is made; the file goes again when the loop ends.
    d = run_child([&] {
        ::setenv("QUARN_READY_DIR", nested.c_str(), 1);
        rs::ready();
        // Built inside the child, because the file carries the child's process id and not the
        // parent's.
        const std::string name = rs::file_name("quarn_ready_signal_tests", std::uint64_t(::getpid()));
        std::fprintf(stderr, "%s\n", fs::exists(nested / name) ? "written" : "missing");
        rs::ready();
        rs::remove_ready_file();
        std::fprintf(stderr, "%s\n", fs::exists(nested / name) ? "kept" : "removed");
        // Counts what is left in the folder; 0 shows that the second ready call added no file of
        // its own.
        std::fprintf(stderr, "%zu\n", std::size_t(std::distance(fs::directory_iterator(nested), {})));
    });
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.err, "written\nremoved\n0\n");
    for (const fs::path& made : {dir.path / "a", nested}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777 & ~0022u, 0700u) << made;
    }
}

} // namespace

namespace {

// Field 22 of /proc/self/stat is the start in clock ticks since boot; the command name before
// it, in parentheses, may hold spaces and parentheses of its own.
TEST(ProcessUptime, ReadsTheStartAfterTheCommandName) {
    using std::chrono::milliseconds;
    // The state and the 18 numbers are fields 3 to 21, so whatever a case appends directly after
    // this is field 22.
    const std::string rest = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 ";
    struct Case {
        const char* what;
        std::string stat;
        // Time since boot, the same origin the start ticks count from.
        milliseconds now;
        std::optional<milliseconds> want;
    };
    // At 100 ticks a second, 250 ticks are 2500 ms, so a clock of 4000 gives 1500, 2500 gives 0,
    // and 2499 gives none rather than a negative time. In the second case the name is "a) b (c)":
    // only the last closing parenthesis ends it, and stopping at the first would shift the fields.
    const Case cases[] = {
        {"250 ticks at 100 a second: 2.5 s after boot", "42 (quarn-app)" + rest + "250 19 20",
         milliseconds(4000), milliseconds(1500)},
        {"a name with spaces and parentheses", "42 (a) b (c))" + rest + "250 19", milliseconds(4000),
         milliseconds(1500)},
        {"just started", "42 (x)" + rest + "250", milliseconds(2500), milliseconds(0)},
        {"the clock behind the start", "42 (x)" + rest + "250", milliseconds(2499), std::nullopt},
        {"cut short before the start", "42 (x)" + rest, milliseconds(4000), std::nullopt},
        {"no closing parenthesis", "42 (x", milliseconds(4000), std::nullopt},
        {"a start that is no number", "42 (x)" + rest + "25x", milliseconds(4000), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quarn::ready_signal::uptime_from_stat(c.stat, 100, c.now), c.want) << c.what;
    // A rate of zero can't be divided by, so it must give none.
    EXPECT_EQ(quarn::ready_signal::uptime_from_stat("42 (x)" + rest + "250", 0, milliseconds(4000)),
              std::nullopt)
        << "no tick rate";
    // This process: started before now, and not long ago.
    const auto own = quarn::ready_signal::process_uptime();
    ASSERT_TRUE(own);
    // A loose bound, so a slow test run doesn't fail it.
    EXPECT_LT(*own, std::chrono::hours(24));
}

} // namespace
