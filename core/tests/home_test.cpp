/*
 * Checks how the library folder is chosen from environment values and how a temporary one is
 * prepared. The choice is tested as a plain function over a table of HomeEnv values, plus one pass
 * through the real environment. The preparation tests share a fixture that runs prepare_temp_home
 * on a scratch folder, captures its standard error and counts calls of the fill callback. Files
 * outside the home show whether wiping or refusing ever reached past it.
 */
#include "base/test_support/temp_dir.hpp"
#include "core/home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kestrin_core::choose_home;
using kestrin_core::HomeEnv;
using kestrin_core::Result;

namespace {

// The order of precedence is a non-empty explicit home, then a non-empty temp db value, then the
// XDG folder, then HOME. Only the temp db branch yields a temporary home.
TEST(ChooseHome, FollowsTheEnvironment) {
    using O = std::optional<std::string>;
    // Distinct from an empty string, so the table can show that both lead to the same choice.
    const O unset;
    struct Case {
        const char* what;
        O kestrin_home, temp_db, home, xdg, tmpdir;
        std::string path;
        bool temporary;
    };
    const Case cases[] = {
        {"explicit home wins", "/srv/lib", "1", "/home/u", "/x", "/t", "/srv/lib", false},
        {"explicit home is used unchanged", "rel/../lib/", unset, "/home/u", unset, unset, "rel/../lib/",
         false},
        {"empty explicit home counts as unset", "", unset, "/home/u", unset, unset,
         "/home/u/.local/share/Kestrin Dev", false},
        {"temp db: per-user folder in TMPDIR", unset, "1", "/home/u", unset, "/var/tmp",
         "/var/tmp/kestrin-temp-dev-1000", true},
        {"temp db value is not otherwise used", "", "no", "/home/u", unset, "/var/tmp",
         "/var/tmp/kestrin-temp-dev-1000", true},
        {"temp db without TMPDIR", unset, "1", "/home/u", unset, unset, "/tmp/kestrin-temp-dev-1000", true},
        {"temp db with empty TMPDIR", unset, "1", "/home/u", unset, "", "/tmp/kestrin-temp-dev-1000", true},
        {"empty temp db counts as unset", unset, "", "/home/u", unset, "/t",
         "/home/u/.local/share/Kestrin Dev", false},
        {"XDG data folder", unset, unset, "/home/u", "/data", unset, "/data/Kestrin Dev", false},
        {"empty XDG data folder counts as unset", unset, unset, "/home/u", "", unset,
         "/home/u/.local/share/Kestrin Dev", false},
        {"HOME unset", unset, unset, unset, unset, unset, "./.local/share/Kestrin Dev", false},
        {"HOME unset, XDG set", unset, unset, unset, "/data", unset, "/data/Kestrin Dev", false},
    };
    for (const auto& c : cases) {
        // The last value is the user id that ends the temporary folder's name, as in
        // kestrin-temp-dev-1000. Fixing it keeps the expected paths the same for whoever runs the
        // test.
        HomeEnv env{c.kestrin_home, c.temp_db, c.home, c.xdg, c.tmpdir, 1000};
        auto choice = choose_home(env);
        // Paths compare element by element without being normalized, so "rel/../lib/" would not
        // equal "lib/".
        EXPECT_EQ(choice.path, fs::path(c.path)) << c.what;
        EXPECT_EQ(choice.temporary, c.temporary) << c.what;
    }
}

TEST(DefaultHome, UsesKestrinHome) {
    const char* old = std::getenv("KESTRIN_HOME");
    // Copies the value, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("KESTRIN_HOME", "/somewhere/lib", 1);
    EXPECT_EQ(kestrin_core::default_home(), fs::path("/somewhere/lib"));
    // Puts the variable back as it was, unset included, so later tests in this process see the
    // same environment.
    if (saved)
        ::setenv("KESTRIN_HOME", saved->c_str(), 1);
    else
        ::unsetenv("KESTRIN_HOME");
}

// Gives each test its own scratch folder. The home itself isn't created here, so a test can first
// put a folder, link or file in its place.
class TempHome : public testing::Test {
  protected:
    void SetUp() override {
        scratch = temp.path;
        home = scratch / "home";
        outside = scratch / "outside";
        fs::create_directory(outside);
        write(outside / "keep.txt");
    }

    static void write(const fs::path& p) { std::ofstream(p) << "data"; }

    // Prepares the home, returning what was printed on standard error.
    std::string prepare(bool fill_fails = false) {
        // Capturing has to start before the call and end after it, since the messages are compared
        // as whole strings.
        testing::internal::CaptureStderr();
        kestrin_core::prepare_temp_home(home, [&](const fs::path& p) -> Result<void> {
            ++fills;
            EXPECT_EQ(p, home);
            if (fill_fails)
                return kestrin_core::Error::from_storage_error("disk I/O error");
            return {};
        });
        return testing::internal::GetCapturedStderr();
    }

    // Uses lstat, so a symbolic link would report its own mode rather than its target's. The mask
    // keeps the permission bits and drops the file type.
    static unsigned mode_of(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0);
        return st.st_mode & 07777;
    }

    base::test_support::TempDir temp{"kestrin-home-test"};
    fs::path scratch, home, outside;
    // Adds up over all prepare() calls in a test, so a test that loops has to reset it.
    int fills = 0;
};

TEST_F(TempHome, CreatesAPrivateFolderAndFillsIt) {
    // Two parent levels are missing too, so the preparation has to create the whole chain.
    home = scratch / "missing" / "parent" / "home";
    EXPECT_EQ(prepare(), "kestrin: temp library at " + home.string() + "\n");
    EXPECT_TRUE(fs::is_directory(home));
    EXPECT_EQ(mode_of(home), 0700u);
    EXPECT_EQ(fills, 1);
}

// Links to a folder and to a file, one of them nested, all point outside the home. They must
// vanish as links while keep.txt survives.
TEST_F(TempHome, WipesEverythingInsideWithoutFollowingLinks) {
    fs::create_directories(home / "a" / "b");
    write(home / "kestrin.db");
    write(home / "a" / "b" / "deep.txt");
    fs::create_directory_symlink(outside, home / "link-to-folder");
    fs::create_symlink(outside / "keep.txt", home / "link-to-file");
    fs::create_directory_symlink(outside, home / "a" / "nested-link");
    ::chmod(home.c_str(), 0755);

    EXPECT_EQ(prepare(), "kestrin: temp library at " + home.string() + "\n");
    // The fill callback writes nothing, so whatever is still here would have escaped the wipe.
    EXPECT_TRUE(fs::is_empty(home));
    // The folder was opened to 0755 above, so an existing folder must be tightened as well.
    EXPECT_EQ(mode_of(home), 0700u);
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_EQ(fills, 1);
}

TEST_F(TempHome, RefusesWhatIsNotItsOwnFolder) {
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas can't capture and get both paths as arguments.
        void (*make)(const fs::path& home, const fs::path& outside);
        std::string problem;
    };
    const Case cases[] = {
        {"symlink to a folder",
         [](const fs::path& h, const fs::path& o) { fs::create_directory_symlink(o, h); },
         "it is a symbolic link"},
        {"dangling symlink",
         [](const fs::path& h, const fs::path& o) { fs::create_directory_symlink(o / "none", h); },
         "it is a symbolic link"},
        {"plain file", [](const fs::path& h, const fs::path&) { write(h); }, "it isn't a folder"},
    };
    for (const auto& c : cases) {
        // Clears the previous case's entry. For a symbolic link this removes the link, not its
        // target.
        fs::remove(home);
        c.make(home, outside);
        fills = 0;
        EXPECT_EQ(prepare(), "kestrin: temp library " + home.string() + ": " + c.problem + "\n") << c.what;
        EXPECT_EQ(fills, 0) << c.what;
        EXPECT_TRUE(fs::exists(outside / "keep.txt")) << c.what;
        // Creating the home through the dangling link would have made this folder.
        EXPECT_FALSE(fs::exists(outside / "none")) << c.what;
    }
}

TEST_F(TempHome, RefusesAnotherUsersFolder) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    fs::create_directory(home);
    write(home / "theirs.txt");
    // Asserts rather than expects, because if the owner didn't change, prepare() would wipe the
    // folder as its own.
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    EXPECT_EQ(prepare(), "kestrin: temp library " + home.string() + ": it belongs to another user\n");
    EXPECT_TRUE(fs::exists(home / "theirs.txt"));
    EXPECT_EQ(fills, 0);
}

// A listening socket at core.sock marks the folder as in use, and prepare() then leaves it without
// a message. Closing the listener keeps the socket file on disk, which sets up the second half.
TEST_F(TempHome, LeavesTheFolderOfARunningCoreAlone) {
    fs::create_directory(home);
    write(home / "kestrin.db");
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock = (home / "core.sock").string();
    // The strict comparison leaves room for the terminating zero, which the zeroed address already
    // holds.
    ASSERT_LT(sock.size(), sizeof(addr.sun_path));
    std::copy(sock.begin(), sock.end(), addr.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    EXPECT_EQ(prepare(), "");
    EXPECT_TRUE(fs::exists(home / "kestrin.db"));
    EXPECT_EQ(fills, 0);
    ::close(listener);

    // A socket file left by a core that is gone does not protect the folder.
    EXPECT_EQ(prepare(), "kestrin: temp library at " + home.string() + "\n");
    EXPECT_TRUE(fs::is_empty(home));
}

TEST_F(TempHome, ReportsAFailedFill) {
    // The error's text ends the message in place of the success line, and the folder created
    // before the fill stays.
    EXPECT_EQ(prepare(/*fill_fails=*/true), "kestrin: temp library " + home.string() + ": disk I/O error\n");
    EXPECT_TRUE(fs::is_directory(home));
}

} // namespace
