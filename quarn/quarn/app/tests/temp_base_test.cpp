// The per-user temporary folder and exclusive file creation in it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/test_support/temp_dir.hpp"
#include "quarn/quarn/app/temp_base.hpp"

namespace {

using namespace quarn::app;
namespace fs = std::filesystem;

using base::test_support::TempDir;

// `lstat` reports a link itself instead of its target. The mask drops the file type but keeps the
// set-id and sticky bits, so equality with 0700 needs those clear too.
mode_t mode_of(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(PrivateFolder, MakesA0700FolderAndTightensOneOfOurs) {
    TempDir tmp("quarn-temp-base");
    std::string made = (tmp.path / "new").string();
    ASSERT_TRUE(private_folder(made));
    EXPECT_EQ(mode_of(made), 0700u);
    std::string loose = (tmp.path / "loose").string();
    // The umask can narrow what `mkdir` grants, 0777 to 0755 under 022 for instance, so the mode
    // is set again with `chmod`.
    ASSERT_EQ(::mkdir(loose.c_str(), 0777), 0);
    ::chmod(loose.c_str(), 0777);
    ASSERT_TRUE(private_folder(loose));
    EXPECT_EQ(mode_of(loose), 0700u);
}

TEST(PrivateFolder, RefusesASymlinkAFileAndAnotherUsersFolder) {
    TempDir tmp("quarn-temp-base");
    std::string target = (tmp.path / "target").string();
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    std::string link = (tmp.path / "link").string();
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // The target is a 0700 folder of our own, so the link is the only ground for refusing.
    auto r = private_folder(link);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "the temporary folder " + link + " is a symlink");

    std::string file = (tmp.path / "file").string();
    { base::Fd fd(::open(file.c_str(), O_CREAT | O_WRONLY, 0600)); }
    // `mkdir` gives EEXIST for a file as well, which `private_folder` lets pass; the refusal comes
    // from opening it as a folder.
    EXPECT_FALSE(private_folder(file));

    // Another user's folder: as root, one handed to "nobody"; otherwise the root folder.
    std::string theirs = "/";
    if (::geteuid() == 0) {
        theirs = (tmp.path / "theirs").string();
        ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    }
    r = private_folder(theirs);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "the temporary folder " + theirs + " belongs to another user");
}

TEST(UserTempBase, PrefersAPrivateRuntimeFolderAndFallsBackToOurOwn) {
    TempDir tmp("quarn-temp-base");
    std::string runtime = (tmp.path / "run").string();
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied because `setenv` may invalidate the pointer from `getenv`. Later `old` serves only to
    // tell whether the variable was set.
    std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(*user_temp_base(), runtime);
    ::chmod(runtime.c_str(), 0755); // readable by others: not ours alone, so not used
    // 0755 & 077 is 055, not zero, so the runtime folder is passed over, and the result is built
    // from the system's temporary directory.
    auto fallback = user_temp_base();
    ASSERT_TRUE(fallback);
    EXPECT_NE(*fallback, runtime);
    EXPECT_EQ(mode_of(*fallback), 0700u);
    if (old)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(CreateExclusive, TakesTheNextFreeNameAndNeverFollowsASymlink) {
    TempDir tmp("quarn-temp-base");
    std::string dir = (tmp.path / "drops").string();
    ASSERT_TRUE(private_folder(dir));
    struct Case {
        const char* name;
        const char* file;
    };
    // The rows depend on their order, as they share one folder: the third finds "notes.txt" and
    // "notes (2).txt" taken by the two before it.
    const Case cases[] = {
        {"notes.txt", "notes.txt"},
        {"notes.txt", "notes (2).txt"},
        {"notes.txt", "notes (3).txt"},
        {".hidden", ".hidden"},
        {".hidden", ".hidden (2)"},
        {"archive.tar.gz", "archive.tar.gz"},
        {"archive.tar.gz", "archive.tar (2).gz"},
    };
    for (const auto& c : cases) {
        // The descriptor closes at the end of each turn, but the file stays and keeps its name
        // taken.
        auto f = create_exclusive(dir, c.name);
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->path, dir + "/" + c.file);
        EXPECT_TRUE(f->fd.valid());
    }
    // Dropped files count with a space.
    for (const char* want : {"cat.png", "cat 2.png", "cat 3.png"}) {
        auto f = create_exclusive(dir, "cat.png", Numbering::Spaced);
        ASSERT_TRUE(f) << want;
        EXPECT_EQ(f->path, dir + "/" + want);
    }
    // A symlink planted under the name is skipped, and its target is never created.
    std::string target = (tmp.path / "elsewhere").string();
    // The link dangles, so a create that followed it would make `elsewhere`. Instead the link
    // counts as a taken name and the count moves on to 2.
    ASSERT_EQ(::symlink(target.c_str(), (dir + "/photo.png").c_str()), 0);
    auto f = create_exclusive(dir, "photo.png");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->path, dir + "/photo (2).png");
    EXPECT_FALSE(fs::exists(target));

    for (const char* bad : {"", ".", "..", "a/b"})
        EXPECT_FALSE(create_exclusive(dir, bad)) << bad;
    // The name is valid here, so the failure comes from the folder, which `create_exclusive`
    // doesn't make.
    EXPECT_FALSE(create_exclusive((tmp.path / "missing").string(), "x"));
}

} // namespace
