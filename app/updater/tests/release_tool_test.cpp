// A release made with release-tool (key, signature, archive) stages; a tree edited after
// signing doesn't.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "app/updater/platform/stage.hpp"
#include "app/updater/tests/release_fixture.hpp"
#include "app/updater/tests/temp_dir.hpp"
#include "core/json/read.hpp"

namespace lx = kestrin_desktop::updater::platform;
namespace fs = std::filesystem;

namespace {

std::string run(const std::string& args) {
    std::string out;
    FILE* p = ::popen((std::string(KESTRIN_RELEASE_TOOL) + " " + args + " 2>&1").c_str(), "r");
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, p))
        out.append(buffer, n);
    EXPECT_EQ(::pclose(p), 0) << args << ": " << out;
    return out;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

} // namespace

TEST(ReleaseTool, MakesReleasesThatStage) {
    TempDir dir;
    auto installed = release_fixture::make_installed_bundle(dir.path() / "installed");
    auto bundle = dir.path() / "release" / "Kestrin Dev.app";
    auto contents = bundle / "Contents";
    fs::create_directories(contents / "bin");
    fs::create_directories(contents / "lib");
    std::ofstream(contents / "bin/kestrin-desktop") << "#!/bin/sh\n";
    fs::permissions(contents / "bin/kestrin-desktop", fs::perms(0755));
    std::ofstream(contents / "lib/libk.so.2") << std::string(100'000, 'z');
    fs::create_symlink("libk.so.2", contents / "lib/libk.so");
    std::ofstream(contents / "Info.json") << "{}\n";

    auto key = dir.path() / "release.key";
    auto public_hex = run("keygen " + quoted(key));
    auto public_key = lx::PublicKey::from_hex(public_hex.substr(0, 64));
    ASSERT_TRUE(public_key) << public_hex;
    run("sign " + quoted(contents) + " " + quoted(key) + " 2.0.0");
    auto packed =
        kestrin_core::json::parse(run("pack " + quoted(bundle) + " " + quoted(dir.path() / "r.zip")));
    ASSERT_TRUE(packed);
    EXPECT_EQ(*packed->find("size")->as_u64(), fs::file_size(dir.path() / "r.zip"));

    auto staged = lx::stage(dir.path() / "r.zip", "2.0.0", installed, {*public_key});
    ASSERT_TRUE(staged) << staged.error().message;
    EXPECT_EQ(fs::read_symlink(staged->app / "Contents/lib/libk.so"), "libk.so.2");
    EXPECT_EQ(fs::file_size(staged->app / "Contents/lib/libk.so.2"), 100'000u);

    std::ofstream(contents / "Info.json") << "[]\n";
    run("pack " + quoted(bundle) + " " + quoted(dir.path() / "edited.zip"));
    auto refused = lx::stage(dir.path() / "edited.zip", "2.0.0", installed, {*public_key});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the update's Info.json does not match its signature");
}
