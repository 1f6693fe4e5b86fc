/*
 * Tests replace_file on a real temporary folder: contents, permission bits, leftovers and error
 * codes. The folder is listed after success and after a failed rename, because a stray temporary
 * file would show up there as an extra name.
 */
#include "base/replace_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"

namespace fs = std::filesystem;
using base::test_support::names_in;
using base::test_support::read_file;
using base::test_support::TempDir;
using base::test_support::write_file;

namespace {

// Keeps only the nine permission bits. stat follows links, and a failed call is reported and reads
// as mode 0.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
}

} // namespace

TEST(ReplaceFile, ReplacesWholeWithTheModeAskedAndLeavesNothingElse) {
    struct Case {
        base::ReplaceOptions options;
        unsigned mode; // of a new file, under umask 022
    };
    const Case cases[] = {
        {{}, 0644},
        {{0600, true, base::Durability::Data}, 0600},
        {{0600, true, base::Durability::Full}, 0600},
    };
    // The umask belongs to the whole process and filters the mode of new files, so it is pinned
    // here to make the 0644 row independent of the environment.
    const mode_t old_mask = ::umask(022);
    for (const auto& c : cases) {
        TempDir dir;
        const auto file = dir.path / "settings.json";
        ASSERT_EQ(base::replace_file(file, "one", c.options), 0);
        EXPECT_EQ(read_file(file), "one");
        EXPECT_EQ(mode_of(file), c.mode);
        // A file someone opened up is replaced by one of the mode asked.
        fs::permissions(file, fs::perms(0666));
        // The second write lands on an existing file with mode 0666, so the old file's bits must
        // not carry over to the new one.
        ASSERT_EQ(base::replace_file(file, "two, longer", c.options), 0);
        EXPECT_EQ(read_file(file), "two, longer");
        EXPECT_EQ(mode_of(file), c.options.exact ? 0600u : 0644u);
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"settings.json"});
    }
    ::umask(old_mask);
}

TEST(ReplaceFile, AFailureKeepsTheOldStateAndNoTemporaryFile) {
    TempDir dir;
    // A folder that holds something can't be renamed over.
    fs::create_directories(dir.path / "busy" / "inside");
    // The failure comes at the rename, after the new contents were written, so the listing shows
    // that the temporary file was removed.
    EXPECT_NE(base::replace_file(dir.path / "busy", "x"), 0);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"busy"});
    // A missing folder fails at the temporary file.
    EXPECT_EQ(base::replace_file(dir.path / "none" / "file", "x"), ENOENT);
}

// Writing through the link would have changed the file it points to; renaming over the name swaps
// out the link itself.
TEST(ReplaceFile, ALinkAtTheNameIsReplacedNotFollowed) {
    TempDir dir;
    write_file(dir.path / "elsewhere", "kept");
    fs::create_symlink(dir.path / "elsewhere", dir.path / "file");
    ASSERT_EQ(base::replace_file(dir.path / "file", "new"), 0);
    EXPECT_FALSE(fs::is_symlink(dir.path / "file"));
    EXPECT_EQ(read_file(dir.path / "file"), "new");
    EXPECT_EQ(read_file(dir.path / "elsewhere"), "kept");
}
