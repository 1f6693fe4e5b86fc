// Hostile releases served by the real release server to the running update service: every
// one is refused with its own line, nothing is staged, and the installed bundle stays whole,
// even after the swap at quit.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "app/updater/service.hpp"
#include "app/updater/tests/release_fixture.hpp"
#include "app/updater/tests/server_fixture.hpp"
#include "app/updater/tests/service_fixture.hpp"
#include "app/updater/tests/temp_dir.hpp"
#include "base/test_support/files.hpp"

namespace up = kestrin_desktop::updater;
namespace lx = kestrin_desktop::updater::platform;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::test_support::read_file;
using release_fixture::Release;

namespace {

// Turns each release into a manifest and archive bytes, writes both into a folder of their own
// under one server, and runs a fresh update service against them. Except in the huge case,
// offering takes hash and size from the finished bytes, so those agree and a refusal has to come
// from elsewhere. Each round starts the service, lets it check, stops it and installs at quit, in
// that order. Status, output and archive requests are compared after the check, the bundle's files
// after the install.
struct Served {
    std::string manifest;
    std::string archive; // the bytes at "a.zip"
};

TEST(HostileRelease, IsRefusedAndTheInstalledBundleStaysWhole) {
    TempDir root;
    ReleaseServer server(root.path());
    auto key = lx::generate_key_pair();
    auto prefix = Release::prefix();
    auto release = [&](const std::string& version, const std::function<void(Release&)>& edit = {}) {
        auto r = Release::standard(version);
        r.key = key;
        if (edit)
            edit(r);
        TempDir scratch;
        r.write(scratch.path() / "a.zip");
        return read_file(scratch.path() / "a.zip");
    };
    // The braced list is evaluated left to right, so hash and size are taken before archive is
    // moved from; they must stay ahead of the move.
    auto offering = [&](const std::string& version, std::string archive, bool required = false) {
        return Served{service_fixture::manifest(version, "a.zip", release_fixture::sha256_of(archive),
                                                archive.size(), required),
                      std::move(archive)};
    };
    auto damaged = [&] {
        TempDir scratch;
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // damage_entry opens it. The hash is taken after the damage, so it matches and the fault
        // first shows in unpacking.
        std::ofstream(scratch.path() / "a.zip", std::ios::binary) << release("0.0.0-dev-7");
        release_fixture::damage_entry(scratch.path() / "a.zip", prefix + "lib/libkestrin.so.1");
        return read_file(scratch.path() / "a.zip");
    };

    struct Case {
        const char* name; // also the case's folder on the server
        Served served;
        up::Status status;
        std::string failure; // the end of the printed line; empty when nothing fails
        const char* fault = "{}";
        // Zero fits cases settled by the manifest alone; a staging failure needs one request, and
        // the trickle case expects three before the service gives up.
        std::size_t archive_requests = 0;
    };
    const std::string staging = "could not stage Kestrin 0.0.0-dev-7: ";
    // The served archive is one byte, while the manifest set next claims 5 << 30 = 5368709120
    // bytes. That claim alone must end the check, before the archive is requested.
    auto huge = offering("0.0.0-dev-7", "x");
    huge.manifest =
        service_fixture::manifest("0.0.0-dev-7", "a.zip", std::string(64, 'e'), std::uint64_t{5} << 30);
    const Case cases[] = {
        {"older", offering("0.0.0-dev-5", release("0.0.0-dev-5"), true),
         up::Status::up_to_date("0.0.0-dev-6"), ""},
        {"huge", huge, up::Status::failed(),
         "the update would be 5368709120 bytes, more than Kestrin downloads"},
        {"entries", offering("0.0.0-dev-7", release_fixture::declared_only_archive(4'000'000)),
         up::Status::failed(), staging + "the update is larger than Kestrin unpacks", "{}", 1},
        {"index", offering("0.0.0-dev-7", release_fixture::declared_only_archive(10, std::uint64_t{1} << 30)),
         up::Status::failed(), staging + "the update is larger than Kestrin unpacks", "{}", 1},
        {"trickle", offering("0.0.0-dev-7", release("0.0.0-dev-7")), up::Status::failed(),
         "the server sent less of the file than asked for", "{\"piece_bytes\":1}", 3},
        {"links",
         offering("0.0.0-dev-7", release("0.0.0-dev-7",
                                         [](Release& r) {
                                             r.add_link("lib/up", "..");
                                             // Read as text, lib/up/../etc/passwd shortens to
                                             // lib/etc/passwd and stays inside. Followed on disk,
                                             // lib/up is already the folder that holds lib, and
                                             // the next .. leaves it. The check must follow links,
                                             // not just cancel segments.
                                             r.add_link("out", "lib/up/../etc/passwd");
                                         })),
         up::Status::failed(), staging + "the update's link out points outside the bundle", "{}", 1},
        {"damaged", offering("0.0.0-dev-7", damaged()), up::Status::failed(),
         staging + "could not unpack the update (Zlib error: data error)", "{}", 1},
        {"names",
         offering("0.0.0-dev-7", release("0.0.0-dev-7",
                                         [&](Release& r) {
                                             // This entry is in the archive but not in the signed
                                             // listing. The escape, the bell and the byte that
                                             // isn't UTF-8 must be printed as visible text, so
                                             // that a terminal doesn't act on them.
                                             r.extra.push_back({prefix + "bin/\x1b]0;owned\x07\xff", "x", 0});
                                         })),
         up::Status::failed(),
         staging + "the update's archive holds " + prefix +
             "bin/\\u{1b}]0;owned\\u{7}\\x{ff}, which its signature doesn't list",
         "{}", 1},
        {"unstartable",
         offering("0.0.0-dev-7",
                  release("0.0.0-dev-7", [](Release& r) { r.manifest.entries[1].mode = 0644; })),
         up::Status::failed(), staging + "the update lacks an executable Contents/bin/kestrin-desktop", "{}",
         1},
    };
    for (const auto& c : cases) {
        auto folder = root.path() / c.name / "kestrin/desktop";
        fs::create_directories(folder);
        std::ofstream(folder / "dev.json") << c.served.manifest;
        std::ofstream(folder / "a.zip", std::ios::binary) << c.served.archive;
        auto archive_path = std::string("/") + c.name + "/kestrin/desktop/a.zip";
        server.set_faults("{\"" + archive_path + "\":" + c.fault + "}");
        server.clear_log();

        // The bundle sits alone in parent and updates go to another folder, so an extra name in
        // parent at the end was left by the service.
        TempDir parent, updates;
        auto bundle = release_fixture::make_installed_bundle(parent.path());
        auto clock = std::make_shared<service_fixture::FakeClock>();
        service_fixture::Threads threads;
        auto config = up::default_config();
        config.transport.ca_file = server.ca_file();
        config.transport.retry_pause = 10ms;
        config.transport.env = [](std::string_view) { return std::nullopt; };
        config.trusted = {key.public_key};
        config.bundle = bundle;
        config.install_kind = up::InstallKind::SelfUpdate;
        config.updates_dir = updates.path();
        config.base_url = server.url(std::string("/") + c.name);
        config.clock = clock;
        threads.into(config);

        ::testing::internal::CaptureStderr();
        auto shared = up::start_with(config, [](std::string_view) { return std::nullopt; });
        clock->sleep(0);
        clock->advance(10s);
        clock->sleep(1);
        // Ends this round's capture; googletest allows one stderr capture at a time, so the next
        // round couldn't begin otherwise.
        auto printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(up::status(*shared), c.status) << c.name;
        if (c.failure.empty())
            EXPECT_EQ(printed, "") << c.name;
        else
            EXPECT_TRUE(printed.ends_with("kestrin-desktop: the update check failed: " + c.failure + "\n"))
                << c.name << ": " << printed;
        EXPECT_EQ(server.ranges(archive_path).size(), c.archive_requests) << c.name;

        // The threads are joined before install_at_quit, so no check is still running while the
        // swap happens and the files are read.
        up::stop(*shared);
        threads.join();
        up::install_at_quit(*shared);
        EXPECT_EQ(read_file(bundle / "Contents/Info.json"), "{\"version\":\"0.0.0-dev-6\"}\n") << c.name;
        EXPECT_EQ(read_file(bundle / "Contents/bin/kestrin-desktop"), "#!/bin/sh\necho old\n") << c.name;
        std::vector<std::string> beside;
        for (const auto& e : fs::directory_iterator(parent.path()))
            beside.push_back(e.path().filename().string());
        EXPECT_EQ(beside, std::vector<std::string>{"Kestrin Dev.app"}) << c.name;
    }
}

} // namespace
