// The ready file's name, its line, and how it is written into its folder.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "quarn/quarn/ready_signal/ready_signal.hpp"

namespace {

namespace rs = quarn::ready_signal;
namespace fs = std::filesystem;

TEST(ReadySignal, NameAndLine) {
    EXPECT_EQ(rs::file_name("kestrin-desktop", 4242), "kestrin-desktop.4242");
    EXPECT_EQ(rs::file_name("a/b\\c", 7), "a_b_c.7");
    EXPECT_EQ(rs::content("kestrin-desktop", 4242, 381),
              "{\"pid\":4242,\"bundle_id\":\"kestrin-desktop\",\"ready_ms\":381,\"quarn\":\"0.0.1\"}\n");
    // The name in the file keeps what the file name replaced, escaped as JSON.
    EXPECT_EQ(rs::content("a/\"b\"", 1, 0),
              "{\"pid\":1,\"bundle_id\":\"a/\\\"b\\\"\",\"ready_ms\":0,\"quarn\":\"0.0.1\"}\n");
    EXPECT_EQ(rs::content("\xff", 1, 0),
              "{\"pid\":1,\"bundle_id\":\"\",\"ready_ms\":0,\"quarn\":\"0.0.1\"}\n");
}

TEST(ReadySignal, WritesIntoNewFoldersAndLeavesNoTemporaryFile) {
    const fs::path root = fs::temp_directory_path() / ("ready-signal-test-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path dir = root / "a" / "b";
    const auto path = rs::write(dir, "app", 9, 12);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir / "app.9");
    std::ifstream in(*path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), rs::content("app", 9, 12));
    for (const fs::path& made : {root / "a", dir}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777 & ~0022u, 0700u) << made;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // A folder that is a file: nothing written.
    std::ofstream(root / "file") << "x";
    EXPECT_FALSE(rs::write(root / "file", "app", 9, 12));
    EXPECT_FALSE(rs::write(root / "file" / "below", "app", 9, 12));
    fs::remove_all(root);
}

} // namespace
