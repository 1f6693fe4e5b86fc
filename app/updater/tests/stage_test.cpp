// Staging signed bundles beside the installed one, the check before the swap, the swap, the
// relaunch and the start-up cleanup.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "app/updater/build.hpp"
#include "app/updater/install.hpp"
#include "app/updater/platform/bundle.hpp"
#include "app/updater/platform/stage.hpp"
#include "app/updater/platform/swap.hpp"
#include "app/updater/tests/release_fixture.hpp"
#include "app/updater/tests/temp_dir.hpp"
#include "base/test_support/files.hpp"

namespace up = kestrin_desktop::updater;
namespace lx = kestrin_desktop::updater::platform;
namespace fs = std::filesystem;
using release_fixture::Release;

namespace {

// Builds signed update archives, stages them beside an installed bundle and follows the result
// through the swap, the relaunch and the start-up cleanup. The refusal tests change one thing in
// an otherwise good release or staged bundle, then compare the message and check that the
// installed bundle or its folder is as before. The fixture gives each test its own folder, since
// staging folders appear next to the bundle and are counted there. A bundle has to be staged
// before it can be swapped in or relaunched, and a swap leaves the old build at the staged path.
std::vector<std::string> staging_folders(const fs::path& dir) {
    std::vector<std::string> out;
    // Matches on the name alone, so a plain file with the prefix is listed too; the start-up test
    // counts on that.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(lx::STAGING_PREFIX))
            out.push_back(e.path().filename().string());
    return out;
}

// Tells whether a path still names the same file or folder, which equal contents can't show. A
// failed lstat gives 0, so two missing paths would compare equal.
ino_t inode(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

using base::test_support::read_file;

// The order of the fields matters: bundle and archive are built from dir, so dir must be declared
// first.
struct Staging : ::testing::Test {
    TempDir dir;
    fs::path bundle = release_fixture::make_installed_bundle(dir.path());
    fs::path archive = dir.path() / "update.zip";

    // Each call overwrites the archive and trusts the key of the release it is given. A test that
    // damages the archive or changes the key must call lx::stage itself, or this would undo its
    // work.
    base::Result<lx::StagedBundle> stage(const Release& r, const std::string& version = "1.2.3",
                                         const lx::StageLimits& limits = {}) {
        r.write(archive);
        return lx::stage(archive, version, bundle, r.trusted(), limits);
    }
};

} // namespace

// Each case edits a good release, and the start of the message shows which check refused it, so a
// case can't pass because some other check happened to fail.
TEST_F(Staging, RefusesWhatNoReleaseHolds) {
    using Edit = std::function<void(Release&)>;
    struct Case {
        const char* what;
        Edit edit;
        std::string error;
        // The version the caller asks for. The cases with an older or equal release set it to
        // match the manifest, so that they get past the version comparison and reach the check
        // against the running build.
        std::string version = "1.2.3";
        // Entries, then unpacked bytes, then bytes of central directory. With {100, 4000} the
        // 5000-byte library alone is too much, while {3, 1 << 30} fails on the count.
        lx::StageLimits limits = {};
    };
    auto prefix = Release::prefix();
    const Case cases[] = {
        {"a path climbing out", [](Release& r) { r.add_file("../evil", "x"); },
         "the update lists an unsafe path ../evil"},
        {"an absolute path", [](Release& r) { r.add_file("/tmp/evil", "x"); },
         "the update lists an unsafe path /tmp/evil"},
        {"a link out of the bundle", [](Release& r) { r.add_link("lib/out", "../../../../etc/passwd"); },
         "the update's link lib/out points outside the bundle"},
        {"an absolute link", [](Release& r) { r.add_link("lib/abs", "/etc/passwd"); },
         "the update's link lib/abs points outside the bundle"},
        {"a path under a link", [](Release& r) { r.add_file("lib/libkestrin.so/x", "x"); },
         "the update puts lib/libkestrin.so/x under something that isn't a listed folder"},
        {"a device", [](Release& r) { r.zip_modes["Info.json"] = S_IFCHR; },
         "the update's archive holds Info.json as a special file"},
        {"a listed device",
         [](Release& r) {
             // The search for the kind starts at the Info.json entry, so the entries before it
             // keep theirs. The 6 replaced characters are the word file with its two quotes.
             auto text = r.manifest.to_json();
             auto at = text.find("\"file\"", text.find("\"Info.json\""));
             r.manifest_text = text.replace(at, 6, "\"device\"");
         },
         "the update lists Info.json as a device, which Kestrin doesn't install"},
        {"a set-user-id program", [](Release& r) { r.manifest.entries[1].mode = 04755; },
         "the update gives bin/kestrin-desktop a mode Kestrin doesn't install"},
        {"a bomb", [](Release& r) { r.replaced["Info.json"] = std::string(20 << 20, '\0'); },
         "the update's Info.json is larger than its listed size"},
        {"sizes whose sum wraps around",
         [](Release& r) {
             // Two sizes of 2^63 add up to 2^64, which is 0 in 64 bits: a plain sum would let them
             // through as if they took no room.
             r.manifest.entries[1].size = std::uint64_t{1} << 63;
             r.manifest.entries[3].size = std::uint64_t{1} << 63;
         },
         "the update is larger than Kestrin unpacks"},
        {"more than Kestrin unpacks",
         [](Release&) {},
         "the update is larger than Kestrin unpacks",
         "1.2.3",
         {100, 4000}},
        {"too many entries",
         [](Release&) {},
         "the update is larger than Kestrin unpacks",
         "1.2.3",
         {3, 1 << 30}},
        {"an unlisted file",
         [prefix](Release& r) {
             // An extra entry goes into the archive but not into the signed listing. It takes the
             // full archive name, hence the prefix.
             r.extra.push_back({prefix + "bin/extra", "x", S_IFREG | 0755});
         },
         "the update's archive holds " + prefix + "bin/extra, which its signature doesn't list"},
        {"a file outside the bundle folder",
         [](Release& r) {
             r.extra.push_back({"evil.sh", "x", 0});
         },
         "the update's archive holds evil.sh, which its signature doesn't list"},
        {"an edited file", [](Release& r) { r.replaced["lib/libkestrin.so.1"] = std::string(5000, 'K'); },
         "the update's lib/libkestrin.so.1 does not match its signature"},
        {"a shorter file", [](Release& r) { r.replaced["lib/libkestrin.so.1"] = "k"; },
         "the update's lib/libkestrin.so.1 does not match its signature"},
        {"a changed link", [](Release& r) { r.replaced["lib/libkestrin.so"] = "libother.so"; },
         "the update's lib/libkestrin.so does not match its signature"},
        {"a missing file", [](Release& r) { r.left_out.push_back("lib/libkestrin.so.1"); },
         "the update's archive lacks lib/libkestrin.so.1"},
        {"a file where a folder is listed", [](Release& r) { r.zip_modes["share"] = S_IFREG; },
         "the update's archive holds share as another kind of entry"},
        {"another identifier", [](Release& r) { r.manifest.identifier = "org.example.other"; },
         "the update is not org.kestrin-srs.desktop"},
        {"another version", [](Release&) {}, "the update is not version 1.2.4", "1.2.4"},
        {"a bad signature", [](Release& r) { r.signed_bytes = r.manifest.to_json() + " "; },
         "the update's signature is not one of Kestrin's release keys: the signature does not verify"},
        {"a foreign signature", [](Release& r) { r.key = lx::generate_key_pair(); },
         "the update's signature is not one of Kestrin's release keys: key "},
        {"a key named to steer a terminal",
         [](Release& r) {
             r.signature_text =
                 "{\"key\":\"\\u001b]0;owned\\u0007\",\"signature\":\"" + std::string(128, '0') + "\"}";
         },
         "the update's signature is not one of Kestrin's release keys: key \\u{1b}]0;owned\\u{7} is not a "
         "release key"},
        {"no signature", [](Release& r) { r.signature = false; },
         "the update's signature is not one of Kestrin's release keys: the update has no signature"},
        {"no Info.json",
         [](Release& r) {
             // Here the listing itself lacks the file, unlike the missing file above, which is
             // listed but left out of the archive.
             std::erase_if(r.manifest.entries, [](const lx::Entry& e) { return e.path == "Info.json"; });
         },
         "the update lacks Contents/Info.json"},
        {"a program that can't run", [](Release& r) { r.manifest.entries[1].mode = 0644; },
         "the update lacks an executable Contents/bin/kestrin-desktop"},
        {"an older release, correctly signed", [](Release& r) { r.manifest.version = "0.0.0-dev-5"; },
         "the update would go back from 0.0.0-dev-6 to 0.0.0-dev-5", "0.0.0-dev-5"},
        {"the running release under another spelling", [](Release& r) { r.manifest.version = "0.0.0-dev.6"; },
         "the update is 0.0.0-dev.6, no newer than the running 0.0.0-dev-6", "0.0.0-dev.6"},
        {"the running release with build metadata", [](Release& r) { r.manifest.version = "0.0.0-dev-6+x"; },
         "the update is 0.0.0-dev-6+x, no newer than the running 0.0.0-dev-6", "0.0.0-dev-6+x"},
        {"a link out through a link to a folder",
         [](Release& r) {
             // Read as text, lib/up/.. is lib and the target stays inside. Followed on disk,
             // lib/up is Contents and its parent lies above it, so the check must resolve links
             // rather than shorten the path.
             r.add_link("lib/up", "..");
             r.add_link("out", "lib/up/../etc/passwd");
         },
         "the update's link out points outside the bundle"},
        {"links in a loop",
         [](Release& r) {
             // Neither link ever reaches a file, so the walk has to give up, and it reports the
             // loop as a link pointing outside.
             r.add_link("lib/a", "b");
             r.add_link("lib/b", "a");
         },
         "the update's link lib/a points outside the bundle"},
        {"a name that steers a terminal",
         [prefix](Release& r) {
             // The byte 0xff can't occur in UTF-8, so the message shows it as the byte \x{ff},
             // while the control characters appear as code points.
             r.extra.push_back({prefix + "bin/\x1b]0;owned\x07\xff\n", "x", S_IFREG | 0644});
         },
         "the update's archive holds " + prefix +
             "bin/\\u{1b}]0;owned\\u{7}\\x{ff}\\n, which its signature doesn't list"},
        // Counted before the archive is opened, so before anything in it is read.
        {"more entries than Kestrin unpacks, unsigned",
         [prefix](Release& r) {
             // With no signature either, the message about size proves that the count is checked
             // first: 200 extra entries against a limit of 100.
             r.signature = false;
             for (int i = 0; i < 200; ++i)
                 r.extra.push_back({prefix + "x" + std::to_string(i), "", S_IFREG | 0644});
         },
         "the update is larger than Kestrin unpacks",
         "1.2.3",
         {100, 1 << 30}},
        {"a central directory larger than Kestrin reads, unsigned",
         [prefix](Release& r) {
             // A zip's central directory repeats each entry's name, so one name of 3000 characters
             // passes the 2048-byte limit while the count and the unpacked size stay small.
             r.signature = false;
             r.extra.push_back({prefix + std::string(3000, 'x'), "", S_IFREG | 0644});
         },
         "the update is larger than Kestrin unpacks",
         "1.2.3",
         {100'000, 1 << 30, 2048}},
    };
    for (const auto& c : cases) {
        auto r = Release::standard("1.2.3");
        // Taken before the edit, because the foreign signature case replaces the release's key.
        // Taken afterwards, the new key would be trusted and the case would test nothing.
        auto trusted = r.trusted();
        c.edit(r);
        r.write(archive);
        auto staged = lx::stage(archive, c.version, bundle, trusted, c.limits);
        ASSERT_FALSE(staged) << c.what;
        // Compares the start only, as some messages go on with details such as the name of a
        // freshly made key.
        EXPECT_TRUE(staged.error().message.starts_with(c.error)) << c.what << ": " << staged.error().message;
        // A refusal at any stage, even halfway through unpacking, must leave no staging folder
        // behind.
        EXPECT_EQ(staging_folders(dir.path()), std::vector<std::string>()) << c.what;
        EXPECT_FALSE(fs::exists("/tmp/evil")) << c.what;
    }
}

// The declared figures are refused or accepted before libzip sees the archive; the last case and
// the damaged entry then show that libzip's own reason reaches the message.
TEST_F(Staging, ReadsTheDeclaredCountBeforeOpeningAndSaysWhatBrokeInside) {
    auto r = Release::standard("1.2.3");
    // End records alone, with the end record's fields all ones as zip64 archives write them:
    // what the zip64 record declares decides, and only an archive within the limits is opened.
    struct Case {
        std::uint64_t entries, index_bytes;
        const char* error;
    };
    // The first case is over on entries and the second on index bytes. The third is within both
    // limits, so libzip opens it and finds that the declared entries aren't there.
    const Case cases[] = {
        {4'000'000, 0, "the update is larger than Kestrin unpacks"},
        {10, std::uint64_t{1} << 30, "the update is larger than Kestrin unpacks"},
        {10, 1000, "could not unpack the update (Zip archive inconsistent)"},
    };
    for (const auto& c : cases) {
        std::ofstream(archive, std::ios::binary)
            << release_fixture::declared_only_archive(c.entries, c.index_bytes);
        auto staged = lx::stage(archive, "1.2.3", bundle, r.trusted());
        ASSERT_FALSE(staged) << c.entries;
        EXPECT_EQ(staged.error().message, c.error) << c.entries << " " << c.index_bytes;
    }

    // A damaged entry: the message is libzip's, not "No error".
    r.write(archive);
    // Damaged after writing, so the listing and its signature are still good and the fault shows
    // up only while the entry is being unpacked.
    release_fixture::damage_entry(archive, Release::prefix() + "lib/libkestrin.so.1");
    // Calls lx::stage directly, since the fixture's stage() would write the archive afresh and
    // repair the damage.
    auto staged = lx::stage(archive, "1.2.3", bundle, r.trusted());
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().message, "could not unpack the update (Zlib error: data error)");
    EXPECT_EQ(staging_folders(dir.path()), std::vector<std::string>());
}

TEST_F(Staging, StagesAGoodBundleInANewPrivateFolderEachTime) {
    auto r = Release::standard("1.2.3");
    auto first = stage(r);
    ASSERT_TRUE(first) << first.error().message;
    auto second = stage(r);
    ASSERT_TRUE(second) << second.error().message;
    // The parent of app is the staging folder; two runs for one version must not share it, or the
    // second would unpack over the first.
    EXPECT_NE(first->app.parent_path(), second->app.parent_path());
    EXPECT_EQ(staging_folders(dir.path()).size(), 2u) << "staging again removes nothing";
    EXPECT_TRUE(first->app.parent_path().filename().string().starts_with(".Kestrin-update-1.2.3-"));

    struct stat st;
    ASSERT_EQ(::stat(first->app.parent_path().c_str(), &st), 0);
    // The mask keeps the set-id and sticky bits in the comparison, so none of them may be set
    // either.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    auto contents = first->app / "Contents";
    EXPECT_EQ(read_file(contents / "lib/libkestrin.so.1"), std::string(5000, 'k'));
    EXPECT_EQ(fs::read_symlink(contents / "lib/libkestrin.so"), "libkestrin.so.1");
    ASSERT_EQ(::stat((contents / "bin/kestrin-desktop").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((contents / "share").c_str(), &st), 0);
    // The folder has no write permission even for its owner, and an ordinary user can't add or
    // remove files in it. That is why TempDir clears up with force_remove.
    EXPECT_EQ(st.st_mode & 07777, 0555u);
    // Its signed listing stays with it: swapped in, it is an installed tree the next update finds.
    EXPECT_EQ(read_file(contents / "Signature/manifest.json"), r.manifest.to_json());
    // Compared with the canonical path, because the temporary folder may itself be reached through
    // a link.
    EXPECT_EQ(lx::bundle_of(contents / "bin/kestrin-desktop"), fs::canonical(first->app));
}

TEST_F(Staging, SwapExchangesTheBundles) {
    auto staged = stage(Release::standard("1.2.3"));
    ASSERT_TRUE(staged) << staged.error().message;
    // Both are read before the swap, since afterwards the two paths have traded places.
    auto old_inode = inode(bundle), new_inode = inode(staged->app);
    ASSERT_TRUE(lx::swap_in(*staged));
    // The inodes cross over, so the folders themselves were exchanged and nothing was copied.
    EXPECT_EQ(inode(bundle), new_inode);
    EXPECT_EQ(inode(staged->app), old_inode);
    EXPECT_EQ(read_file(bundle / "Contents/Info.json"), "{\"version\":\"1.2.3\"}\n");
    // After the swap staged->app names the old build, which is what the start-up cleanup later
    // removes.
    EXPECT_EQ(read_file(staged->app / "Contents/bin/kestrin-desktop"), "#!/bin/sh\necho old\n");
}

// Staging has already verified the files, but they can change before the swap, so swap_in checks
// them again. Each case changes one thing in between and expects the installed bundle to stay in
// place.
TEST_F(Staging, CheckBeforeTheSwapRefusesLaterChanges) {
    struct Case {
        const char* what;
        std::function<void(const lx::StagedBundle&)> plant;
        const char* error;
    };
    const Case cases[] = {
        {"a hard link",
         [](const lx::StagedBundle& s) {
             // The second name sits outside the app but shares the file's contents, so writing
             // through it would change the bundle even after the swap.
             ASSERT_EQ(::link((s.app / "Contents/Info.json").c_str(), (s.app.parent_path() / "kept").c_str()),
                       0);
         },
         "the staged Info.json has other links"},
        {"an edit",
         [](const lx::StagedBundle& s) {
             // Opening for both reading and writing keeps the contents; writing alone would empty
             // the file. One byte of the 5000 changes and the size doesn't, so a check of sizes
             // would miss it.
             std::fstream f(s.app / "Contents/lib/libkestrin.so.1",
                            std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(100);
             f.put('X');
         },
         "the staged lib/libkestrin.so.1 does not match its signature"},
        {"an added file",
         [](const lx::StagedBundle& s) { std::ofstream(s.app / "Contents/bin/extra") << "x"; },
         "the staged bin/extra is not in the update's signature"},
        {"a removed file", [](const lx::StagedBundle& s) { fs::remove(s.app / "Contents/Info.json"); },
         "the staged Info.json is missing"},
        {"a changed mode",
         [](const lx::StagedBundle& s) { fs::permissions(s.app / "Contents/Info.json", fs::perms(0666)); },
         "the staged Info.json has another mode"},
        {"an opened folder",
         [](const lx::StagedBundle& s) { fs::permissions(s.app.parent_path(), fs::perms(0755)); },
         "the staging folder is no longer this user's private folder"},
    };
    for (const auto& c : cases) {
        // Staged anew for each case, since the change from the case before stays in its own
        // folder.
        auto staged = stage(Release::standard("1.2.3"));
        ASSERT_TRUE(staged) << staged.error().message;
        auto before = inode(bundle);
        c.plant(*staged);
        auto swapped = lx::swap_in(*staged);
        ASSERT_FALSE(swapped) << c.what;
        EXPECT_EQ(swapped.error().message,
                  std::string("could not swap in the updated Kestrin.app: ") + c.error)
            << c.what;
        // Same inode as before: a refused swap must not have moved the installed bundle even for a
        // moment that outlasts the call.
        EXPECT_EQ(inode(bundle), before) << c.what;
    }
}

TEST_F(Staging, RelaunchStartsTheNewBuildOnceItsParentHasEnded) {
    // The staged program writes its version to this file, which is how the test sees that the new
    // build ran.
    auto marker = dir.path() / "started";
    auto staged = stage(Release::standard("1.2.3", marker.string()));
    ASSERT_TRUE(staged) << staged.error().message;

    // The child plays the running app: it asks for the relaunch and ends. It leaves through _exit
    // so that the test process's exit handlers and buffered output aren't run a second time.
    pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0)
        ::_exit(lx::restart_into(*staged) ? 0 : 1);
    // Until it is reaped the parent still exists, so the new build must wait for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_FALSE(fs::exists(marker)) << "the new build started before its parent ended";
    int status = 0;
    // Reaping the child is what makes it disappear and lets the new build go on. Exit status 0
    // says that restart_into reported success.
    ASSERT_EQ(::waitpid(parent, &status, 0), parent);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for the whole text and not just for the file, which can exist for a moment before
    // anything is written to it.
    while (read_file(marker) != "1.2.3\n" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_file(marker), "1.2.3\n");
}

// Covers a folder holding the old build after a swap, a folder staged but not used, and two names
// that must survive: a plain file with the prefix and a folder without it.
TEST_F(Staging, StartUpRemovesEveryStagingFolder) {
    auto staged = stage(Release::standard("1.2.3"));
    ASSERT_TRUE(staged);
    ASSERT_TRUE(lx::swap_in(*staged)); // the old build now sits in the staging folder
    // Staging 1.2.3 beside an installed 1.2.3 succeeds, because the version is compared with the
    // running build, 0.0.0-dev-6, and not with the bundle on disk.
    ASSERT_TRUE(stage(Release::standard("1.2.3")));
    std::ofstream(dir.path() / ".Kestrin-update-plain-file") << "x";
    fs::create_directory(dir.path() / ".Kestrin-update"); // too short to be one
    ::testing::internal::CaptureStderr();
    up::remove_staged_updates_beside(bundle);
    auto printed = ::testing::internal::GetCapturedStderr();
    auto left = staging_folders(dir.path());
    // A directory is read in no fixed order, so the names are sorted before comparing.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".Kestrin-update-plain-file"}));
    EXPECT_TRUE(fs::exists(dir.path() / ".Kestrin-update"));
    EXPECT_EQ(printed, "kestrin-desktop: could not remove an earlier Kestrin update at " +
                           (dir.path() / ".Kestrin-update-plain-file").string() + ": it is not a folder\n");
    // The installed bundle is still the one swapped in: the cleanup took only what lay beside it.
    EXPECT_EQ(read_file(bundle / "Contents/Info.json"), "{\"version\":\"1.2.3\"}\n");
}
