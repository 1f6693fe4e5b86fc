// Which folder the updater takes for the installed tree it may replace, how it may replace it,
// and the line a copy outside one prints.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/updater/install.hpp"
#include "app/updater/platform/bundle.hpp"
#include "app/updater/platform/pack.hpp"
#include "app/updater/tests/temp_dir.hpp"

namespace up = kestrin_desktop::updater;
namespace lx = kestrin_desktop::updater::platform;
namespace fs = std::filesystem;

namespace {

// "{dir}/{name}/Contents" as the install step leaves it: the program, Info.json and the tree's
// signed listing; the program's path.
fs::path make_tree(const fs::path& dir, const std::string& name) {
    auto contents = dir / name / "Contents";
    fs::create_directories(contents / "bin");
    std::ofstream(contents / "bin/kestrin-desktop") << "#!/bin/sh\n";
    std::ofstream(contents / "Info.json") << "{}\n";
    // Taken once the program and Info.json are in place, since the listing describes the tree as
    // it stands; a file added after this would not be in it.
    auto manifest = lx::list_tree(contents, "org.kestrin-srs.desktop", "0.0.0-dev-6");
    EXPECT_TRUE(manifest);
    // Each tree is signed with a key pair made on the spot and then dropped. bundle_of is given
    // only a path, so the tests also show that finding a tree does not depend on who signed it.
    EXPECT_TRUE(lx::write_signature(contents, *manifest, lx::generate_key_pair().secret_hex.view()));
    return contents / "bin/kestrin-desktop";
}

} // namespace

TEST(InstalledTree, IsFoundByItsSignedListing) {
    struct Case {
        const char* what;
        std::string folder;
        const char* removed; // from Contents, or nullptr
        bool found;
    };
    // Each failing row departs from the first in one thing only, a missing file or the folder's
    // name, so a failure points at the condition that broke.
    const Case cases[] = {
        {"an installed tree", "Kestrin Dev.app", nullptr, true},
        {"without Info.json", "Kestrin Dev.app", "Info.json", false},
        {"without its listing (a folder a build made)", "Kestrin Dev.app", "Signature/manifest.json", false},
        {"without the listing's signature", "Kestrin Dev.app", "Signature/manifest.sig", false},
        {"in a folder not named .app", "Kestrin Dev", nullptr, false},
    };
    for (const auto& c : cases) {
        // A new folder for each row keeps a file removed for one case from affecting the next.
        TempDir dir;
        auto exe = make_tree(dir.path(), c.folder);
        if (c.removed)
            fs::remove(dir.path() / c.folder / "Contents" / c.removed);
        auto found = lx::bundle_of(exe);
        EXPECT_EQ(found.has_value(), c.found) << c.what;
        if (c.found) {
            // bundle_of answers with links resolved, so the expected path is resolved too;
            // otherwise a temporary folder that is itself reached through a link would not compare
            // equal.
            EXPECT_EQ(*found, fs::canonical(dir.path() / c.folder)) << c.what;
        }
        // The note is the exact counterpart of bundle_of: with Info.json removed, no tree is found
        // and there is a note; with the tree whole, there is none.
        EXPECT_EQ(up::not_installed_note(exe).has_value(), !c.found) << c.what;
    }
}

TEST(InstalledTree, IsFoundThroughTheLinksOnPath) {
    TempDir dir;
    auto exe = make_tree(dir.path() / "lib/kestrin", "Kestrin Dev.app");
    fs::create_directories(dir.path() / "bin");
    // A relative target is read from the link's own folder, so "../lib" here leads from bin to the
    // lib beside it.
    fs::create_symlink("../lib/kestrin/Kestrin Dev.app/Contents/bin/kestrin-desktop",
                       dir.path() / "bin/kestrin-desktop");
    EXPECT_EQ(lx::bundle_of(dir.path() / "bin/kestrin-desktop"),
              fs::canonical(dir.path() / "lib/kestrin/Kestrin Dev.app"));
    EXPECT_EQ(up::install_kind_of(lx::bundle_of(exe)), up::InstallKind::SelfUpdate);
    EXPECT_EQ(up::install_kind_of(std::nullopt), up::InstallKind::NotBundled);
    EXPECT_EQ(lx::bundle_of("/bin"), std::nullopt);
    EXPECT_EQ(lx::running_bundle(), std::nullopt) << "the test program runs from no installed tree";
    // Root writes regardless of permission bits, so the read-only case would not show up for it.
    if (::geteuid() != 0) {
        // The folder that holds the bundle loses write permission, not the bundle: swapping a tree
        // changes entries in its parent. 0555 still allows reading and passing through, so
        // bundle_of finds the tree and only the kind changes.
        fs::permissions(dir.path() / "lib/kestrin", fs::perms(0555));
        EXPECT_EQ(up::install_kind_of(lx::bundle_of(exe)), up::InstallKind::ManualOnly);
        // Entries of a read-only folder can't be deleted, so write permission must be back before
        // the temporary folder is cleaned up.
        fs::permissions(dir.path() / "lib/kestrin", fs::perms(0755));
    }
}

TEST(InstalledTree, AProgramOutsideOneSaysWhyItDoesntUpdate) {
    TempDir dir;
    auto build = dir.path() / "build";
    fs::create_directories(build / "app");
    // An empty file is enough to mark the build folder, as its presence counts and not its
    // content. The program sits one level down in app, yet the note names build, so the folders
    // above the program are searched too.
    std::ofstream(build / "CMakeCache.txt") << "";
    std::ofstream(build / "app/kestrin-desktop") << "";
    // A folder shaped like a tree inside a build, without the install's listing.
    fs::create_directories(build / "Kestrin Dev.app/Contents/bin");
    std::ofstream(build / "Kestrin Dev.app/Contents/Info.json") << "{}\n";
    std::ofstream(build / "Kestrin Dev.app/Contents/bin/kestrin-desktop") << "";
    fs::create_directories(dir.path() / "copied");
    std::ofstream(dir.path() / "copied/kestrin-desktop") << "";
    const auto base = fs::canonical(dir.path());
    const std::string build_line = "not updating the build in " + (base / "build").string() +
                                   ": a build folder is never replaced (scripts/install installs a copy that "
                                   "updates itself)";
    EXPECT_EQ(up::not_installed_note(build / "app/kestrin-desktop"), build_line);
    EXPECT_EQ(up::not_installed_note(build / "Kestrin Dev.app/Contents/bin/kestrin-desktop"), build_line);
    // With no CMakeCache.txt above it, the note names the folder the program itself lies in.
    EXPECT_EQ(up::not_installed_note(dir.path() / "copied/kestrin-desktop"),
              "not updating " + (base / "copied").string() +
                  ": it is no installed copy (scripts/install installs one that updates itself)");
}
