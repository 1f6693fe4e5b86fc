// The signed listing's link check against the kernel's own walk: random listings of folders and
// links, placed on disk as staging places them, and every link of an accepted listing opened
// from Contents with RESOLVE_BENEATH, which fails as soon as a walk leaves the folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/updater/platform/signature.hpp"
#include "app/updater/tests/temp_dir.hpp"
#include "base/fd.hpp"

namespace lx = kestrin_desktop::updater::platform;

namespace {

// A listing of folders and links below three names, each entry under a folder listed before it.
lx::BundleManifest random_listing(std::mt19937& rng) {
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const char* names[] = {"a", "b", "c"};
    const char* segments[] = {"..", "..", ".", "a", "b", "c", ""};
    lx::BundleManifest m{"id", "1", {}};
    std::vector<std::string> dirs{""}, used;
    for (int i = 0; i < 7; ++i) {
        auto parent = dirs[pick(dirs.size())];
        auto path = parent + (parent.empty() ? "" : "/") + names[pick(3)];
        if (std::find(used.begin(), used.end(), path) != used.end())
            continue;
        used.push_back(path);
        if (pick(3) == 0) {
            m.entries.push_back({path, lx::Entry::Type::Dir, 0755, 0, {}, {}});
            dirs.push_back(path);
            continue;
        }
        std::string target;
        for (std::size_t n = 1 + pick(4), s = 0; s < n; ++s)
            target += (s ? "/" : "") + std::string(segments[pick(std::size(segments))]);
        m.entries.push_back({path, lx::Entry::Type::Symlink, 0777, 0, {}, target});
    }
    return m;
}

} // namespace

TEST(LinkCheck, AcceptsOnlyLinksTheKernelResolvesInside) {
    std::mt19937 rng(20261215);
    int accepted = 0;
    for (int round = 0; round < 1500; ++round) {
        auto text = random_listing(rng).to_json();
        auto listing = lx::BundleManifest::parse(text);
        if (!listing)
            continue;
        ++accepted;
        TempDir dir;
        base::Fd contents(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(contents.valid());
        for (const auto& e : listing->entries)
            ASSERT_EQ(e.type == lx::Entry::Type::Dir
                          ? ::mkdirat(contents.get(), e.path.c_str(), 0755)
                          : ::symlinkat(e.target.c_str(), contents.get(), e.path.c_str()),
                      0)
                << e.path;
        for (const auto& e : listing->entries) {
            if (e.type != lx::Entry::Type::Symlink)
                continue;
            open_how how{};
            how.flags = O_PATH | O_CLOEXEC;
            how.resolve = RESOLVE_BENEATH;
            auto fd =
                static_cast<int>(::syscall(SYS_openat2, contents.get(), e.path.c_str(), &how, sizeof how));
            int err = fd < 0 ? errno : 0;
            base::Fd opened(fd);
            if (err == ENOSYS)
                GTEST_SKIP() << "no openat2 here";
            EXPECT_NE(err, EXDEV) << e.path << " leaves the bundle in\n" << text;
        }
    }
    // Enough of the listings pass for the comparison to mean something.
    EXPECT_GT(accepted, 100);
}
