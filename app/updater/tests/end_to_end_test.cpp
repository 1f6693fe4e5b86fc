// A bundle really updates itself: the stand-in shell, built as 0.0.0-dev-6 and -7 and packed
// with release-tool, runs against the real release server with a key and authority made here.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "app/updater/platform/bundle.hpp"
#include "app/updater/platform/stage.hpp"
#include "app/updater/tests/server_fixture.hpp"
#include "app/updater/tests/temp_dir.hpp"
#include "base/test_support/files.hpp"
#include "core/json/read.hpp"

namespace fs = std::filesystem;
namespace json = kestrin_core::json;
using namespace std::chrono_literals;
using base::test_support::read_file;
using base::test_support::write_file;

extern char** environ;

namespace {

std::string tool(const std::string& args) {
    std::string out;
    FILE* p = ::popen((std::string(KESTRIN_RELEASE_TOOL) + " " + args + " 2>&1").c_str(), "r");
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, p))
        out.append(buffer, n);
    EXPECT_EQ(::pclose(p), 0) << args << ": " << out;
    return out;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// "{dir}/Kestrin Dev.app" running `program` as its shell, signed for `version`.
fs::path make_bundle(const fs::path& dir, const std::string& version, const char* program,
                     const fs::path& key) {
    auto bundle = dir / "Kestrin Dev.app";
    fs::create_directories(bundle / "Contents/bin");
    fs::copy_file(program, bundle / "Contents/bin/kestrin-desktop");
    fs::permissions(bundle / "Contents/bin/kestrin-desktop", fs::perms(0755));
    write_file(bundle / "Contents/Info.json", "{\"version\":\"" + version + "\"}\n");
    tool("sign " + quoted(bundle / "Contents") + " " + quoted(key) + " " + version);
    return bundle;
}

// Packs the signed `bundle` into "{folder}/a.zip" and publishes it there in "dev.json" as the
// dev channel's release `version`; the archive's size.
std::uint64_t publish(const fs::path& bundle, const fs::path& folder, const std::string& version) {
    fs::create_directories(folder);
    auto packed = json::parse(tool("pack " + quoted(bundle) + " " + quoted(folder / "a.zip")));
    EXPECT_TRUE(packed);
    auto size = *packed->find("size")->as_u64();
    write_file(
        folder / "dev.json",
        "{\"schema\":1,\"app\":\"kestrin\",\"artifact\":\"desktop\",\"channel\":\"dev\",\"sequence\":7,"
        "\"published_at\":\"today\",\"release\":{\"version\":\"" +
            version + "\",\"targets\":{\"linux-x86_64\":{\"url\":\"a.zip\",\"size\":" + std::to_string(size) +
            ",\"sha256\":\"" + *packed->find("sha256")->as_string() +
            "\"},\"linux-x86_64-download\":{\"url\":\"page.html\",\"size\":1,\"sha256\":\"" +
            std::string(64, '0') + "\"}},\"rollout_percent\":100,\"distributions\":[]}}");
    return size;
}

// Installs `program` as the desktop program of `version` into `prefix` with the build's install
// step, signing the tree with `secret`.
void install(const fs::path& prefix, const char* program, const std::string& version,
             const fs::path& secret) {
    auto command = std::string(KESTRIN_CMAKE) + " -DCMAKE_INSTALL_PREFIX=" + quoted(prefix) +
                   " -DKESTRIN_DESKTOP_PROGRAM=" + quoted(program) + " -DKESTRIN_VERSION=" + version +
                   " -DKESTRIN_RELEASE_SECRET=" + quoted(secret) + " -P " + quoted(KESTRIN_INSTALL_SCRIPT) +
                   " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

struct EndToEnd : ::testing::Test {
    static inline TempDir* root;
    static inline ReleaseServer* server;
    static inline std::string public_key;
    static inline fs::path key_file;
    static inline std::uint64_t archive_size;

    TempDir parent, home;
    fs::path bundle, log_file;
    std::map<std::string, std::string> env;

    static void SetUpTestSuite() {
        root = new TempDir;
        key_file = root->path() / "release.key";
        public_key = tool("keygen " + quoted(key_file)).substr(0, 64);
        TempDir scratch;
        auto release = make_bundle(scratch.path(), "0.0.0-dev-7", KESTRIN_UPDATE_HARNESS_7, key_file);
        archive_size = publish(release, root->path() / "r/kestrin/desktop", "0.0.0-dev-7");
        server = new ReleaseServer(root->path());
    }
    static void TearDownTestSuite() {
        delete server;
        delete root;
    }

    void SetUp() override {
        server->clear_log();
        bundle = make_bundle(parent.path(), "0.0.0-dev-6", KESTRIN_UPDATE_HARNESS_6, key_file);
        log_file = home.path() / "harness.jsonl";
        // What the shell is given; the CA sits where a user without privileges reads it too.
        fs::copy_file(server->ca_file(), home.path() / "ca.pem");
        env = {{"PATH", std::getenv("PATH")},
               {"KESTRIN_HOME", (home.path() / "library").string()},
               {"KESTRIN_RELEASE_BASE_URL", server->url("/r")},
               {"KESTRIN_HARNESS_CA", (home.path() / "ca.pem").string()},
               {"KESTRIN_HARNESS_KEY", public_key},
               {"KESTRIN_HARNESS_LOG", log_file.string()},
               {"KESTRIN_HARNESS_ON_READY", "restart"}};
    }

    // Starts `program` with `env`; its standard error goes to "stderr" in the home. A file size
    // limit (its signal ignored, so writes past it fail) stands in for a full disk.
    pid_t launch(const fs::path& program, bool unprivileged = false, rlim_t file_limit = RLIM_INFINITY) {
        std::vector<std::string> vars;
        for (const auto& [k, v] : env)
            vars.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& v : vars)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        auto err = (home.path() / "stderr").string();
        pid_t pid = ::fork();
        if (pid == 0) {
            int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
            ::dup2(fd, 2);
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{file_limit, file_limit};
            if (file_limit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(125);
            if (unprivileged &&
                (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(126);
            ::execle(program.c_str(), program.c_str(), nullptr, envp.data());
            ::_exit(127);
        }
        return pid;
    }
    int run(const fs::path& program, bool unprivileged = false, rlim_t file_limit = RLIM_INFINITY) {
        auto pid = launch(program, unprivileged, file_limit);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    fs::path program() const { return bundle / "Contents/bin/kestrin-desktop"; }

    // The status lines logged so far, as "{running} {status} {version} {url}".
    std::vector<std::string> statuses() const {
        std::vector<std::string> out;
        std::ifstream in(log_file);
        for (std::string line; std::getline(in, line);) {
            auto v = json::parse(line);
            std::string s = *v->find("running")->as_string() + " " + *v->find("status")->as_string();
            for (auto key : {"version", "url"})
                if (!v->find(key)->as_string()->empty())
                    s += " " + *v->find(key)->as_string();
            out.push_back(s);
        }
        return out;
    }
    bool wait_for_status(const std::string& line) {
        for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(20ms)) {
            auto s = statuses();
            if (std::find(s.begin(), s.end(), line) != s.end())
                return true;
        }
        return false;
    }
    std::vector<std::string> requested() const {
        std::vector<std::string> out;
        for (const auto& r : server->requests())
            out.push_back(*r.find("path")->as_string());
        return out;
    }
    std::vector<std::string> beside_bundle() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(parent.path()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> downloads() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(home.path() / "library/updates", ec))
            if (e.is_directory())
                out.push_back(e.path().filename().string());
        return out;
    }
};

const std::string MANIFEST = "/r/kestrin/desktop/dev.json";
const std::string ARCHIVE = "/r/kestrin/desktop/a.zip";

} // namespace

TEST_F(EndToEnd, RestartsIntoTheNewBuild) {
    ASSERT_EQ(run(program()), 0);
    ASSERT_TRUE(wait_for_status("0.0.0-dev-7 up_to_date 0.0.0-dev-7")) << read_file(home.path() / "stderr");
    // The old build may show its restart pass's Checking, and Ready again, or not, as its polls
    // fall.
    auto lines = statuses();
    std::erase(lines, "0.0.0-dev-6 checking");
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"0.0.0-dev-6 downloading", "0.0.0-dev-6 ready 0.0.0-dev-7",
                                        "0.0.0-dev-7 checking", "0.0.0-dev-7 up_to_date 0.0.0-dev-7"}));
    EXPECT_EQ(statuses().front(), "0.0.0-dev-6 checking");
    // The manifest, the archive in ranges, the manifest of the restart pass, then the new
    // build's own check.
    auto paths = requested();
    ASSERT_GE(paths.size(), 4u);
    EXPECT_EQ(paths.front(), MANIFEST);
    EXPECT_EQ(paths[1], ARCHIVE);
    EXPECT_EQ(std::vector<std::string>(paths.end() - 2, paths.end()),
              (std::vector<std::string>{MANIFEST, MANIFEST}));
    EXPECT_EQ(read_file(bundle / "Contents/Info.json"), "{\"version\":\"0.0.0-dev-7\"}\n");
    EXPECT_EQ(read_file(program()), read_file(KESTRIN_UPDATE_HARNESS_7));

    // The new build's start-up and pass removed the swapped-out build and the download.
    auto v7 = json::parse(read_file(log_file).substr(read_file(log_file).rfind('{')));
    auto pid = static_cast<pid_t>(*v7->find("pid")->as_i64());
    for (auto until = std::chrono::steady_clock::now() + 20s;
         ::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(::kill(pid, 0), 0) << "no process is left";
    EXPECT_EQ(beside_bundle(), std::vector<std::string>{"Kestrin Dev.app"});
    EXPECT_EQ(downloads(), std::vector<std::string>());
    EXPECT_EQ(read_file(home.path() / "stderr"), "");
}

TEST_F(EndToEnd, AnInstalledCopyReplacesItsTreeAndStaysInstalled) {
    // The release, an installed tree of the new build signed with the release key, and the copy
    // it replaces, installed the same way into a prefix of its own.
    TempDir scratch, prefix;
    install(scratch.path(), KESTRIN_UPDATE_HARNESS_7, "0.0.0-dev-7", key_file);
    // The installed copy's own listing needs no release key.
    tool("keygen " + quoted(scratch.path() / "own.key"));
    publish(scratch.path() / "lib/kestrin/Kestrin Dev.app", root->path() / "installed/kestrin/desktop",
            "0.0.0-dev-7");
    install(prefix.path(), KESTRIN_UPDATE_HARNESS_6, "0.0.0-dev-6", scratch.path() / "own.key");
    env["KESTRIN_RELEASE_BASE_URL"] = server->url("/installed");

    // Started as the desktop entry starts it, through the link on PATH.
    const auto program = prefix.path() / "bin/kestrin-desktop";
    ASSERT_EQ(run(program), 0);
    ASSERT_TRUE(wait_for_status("0.0.0-dev-7 up_to_date 0.0.0-dev-7")) << read_file(home.path() / "stderr");
    EXPECT_EQ(read_file(program), read_file(KESTRIN_UPDATE_HARNESS_7));
    // Still an installed tree with its own signed listing, which the next update replaces in turn;
    // the links into it and the icons resolve.
    const auto tree = prefix.path() / "lib/kestrin/Kestrin Dev.app";
    EXPECT_EQ(kestrin_desktop::updater::platform::bundle_of(program), fs::canonical(tree));
    EXPECT_EQ(read_file(tree / "Contents/Signature/manifest.json"),
              read_file(scratch.path() / "lib/kestrin/Kestrin Dev.app/Contents/Signature/manifest.json"));
    EXPECT_TRUE(fs::is_regular_file(prefix.path() / "share/icons/hicolor/48x48/apps/kestrin-desktop.png"));
    EXPECT_TRUE(fs::is_regular_file(prefix.path() / "bin/kestrin"));
    EXPECT_EQ(read_file(home.path() / "stderr"), "");

    // Once the new build has removed the old one beside it, the uninstall leaves nothing.
    auto v7 = json::parse(read_file(log_file).substr(read_file(log_file).rfind('{')));
    auto pid = static_cast<pid_t>(*v7->find("pid")->as_i64());
    for (auto until = std::chrono::steady_clock::now() + 20s;
         ::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(prefix.path() / "lib/kestrin"))
        beside.push_back(e.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"Kestrin Dev.app", "uninstall"}));
    ASSERT_EQ(std::system(quoted(prefix.path() / "lib/kestrin/uninstall").c_str()), 0);
    EXPECT_TRUE(fs::is_empty(prefix.path()));
}

TEST_F(EndToEnd, QuitOnReadySwapsWithoutRelaunching) {
    env["KESTRIN_HARNESS_ON_READY"] = "quit";
    ASSERT_EQ(run(program()), 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"0.0.0-dev-6 checking", "0.0.0-dev-6 downloading",
                                                    "0.0.0-dev-6 ready 0.0.0-dev-7"}));
    EXPECT_EQ(read_file(bundle / "Contents/Info.json"), "{\"version\":\"0.0.0-dev-7\"}\n");
    ASSERT_EQ(run(program()), 0);
    EXPECT_EQ(statuses().back(), "0.0.0-dev-7 up_to_date 0.0.0-dev-7");
}

TEST_F(EndToEnd, AKilledProgramStagesAgainFromItsDownload) {
    env["KESTRIN_HARNESS_ON_READY"] = "wait";
    auto pid = launch(program());
    ASSERT_TRUE(wait_for_status("0.0.0-dev-6 ready 0.0.0-dev-7"));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    auto staged_before = beside_bundle();
    ASSERT_EQ(staged_before.size(), 2u);

    server->clear_log();
    env["KESTRIN_HARNESS_ON_READY"] = "quit";
    ASSERT_EQ(run(program()), 0);
    EXPECT_EQ(statuses().back(), "0.0.0-dev-6 ready 0.0.0-dev-7");
    EXPECT_EQ(requested(), std::vector<std::string>{MANIFEST}) << "staged again without an archive request";
    // The killed program's staging folder is gone; the new one holds the old build after the
    // swap at quit.
    auto staged_after = beside_bundle();
    ASSERT_EQ(staged_after.size(), 2u);
    EXPECT_NE(staged_after[0], staged_before[0]);
    EXPECT_EQ(read_file(bundle / "Contents/Info.json"), "{\"version\":\"0.0.0-dev-7\"}\n");
}

TEST_F(EndToEnd, ACopyItCantReplaceOffersTheDownloadPage) {
    bool root_user = ::geteuid() == 0;
    if (root_user) {
        // Root writes anywhere: the program runs as nobody, which can read but not write here.
        for (const auto& p : {parent.path(), home.path()})
            fs::permissions(p, fs::perms(0755));
        fs::permissions(home.path(), fs::perms(0777));
        write_file(log_file, "");
        fs::permissions(log_file, fs::perms(0666));
        fs::permissions(home.path() / "ca.pem", fs::perms(0644));
    } else {
        fs::permissions(parent.path(), fs::perms(0555));
    }
    ASSERT_EQ(run(program(), root_user), 0) << read_file(home.path() / "stderr");
    fs::permissions(parent.path(), fs::perms(0755));
    EXPECT_EQ(statuses(), (std::vector<std::string>{"0.0.0-dev-6 checking",
                                                    "0.0.0-dev-6 available 0.0.0-dev-7 " +
                                                        server->url("/r/kestrin/desktop/page.html")}));
    EXPECT_EQ(requested(), std::vector<std::string>{MANIFEST});
}

TEST_F(EndToEnd, StaysOffWhenToldOrOutsideABundle) {
    env["KESTRIN_DISABLE_UPDATES"] = "1";
    ASSERT_EQ(run(program()), 0);
    env.erase("KESTRIN_DISABLE_UPDATES");
    ASSERT_EQ(run(KESTRIN_UPDATE_HARNESS_6), 0);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"0.0.0-dev-6 off", "0.0.0-dev-6 off"}));
    EXPECT_EQ(requested(), std::vector<std::string>());
}

TEST_F(EndToEnd, SaysWhenTheServerIsDown) {
    env["KESTRIN_RELEASE_BASE_URL"] = "https://127.0.0.1:1/r";
    ASSERT_EQ(run(program()), 0);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"0.0.0-dev-6 checking", "0.0.0-dev-6 failed"}));
    EXPECT_EQ(
        read_file(home.path() / "stderr"),
        "kestrin-desktop: the update check failed: Couldn't reach 127.0.0.1:1: the connection failed\n");
}

TEST_F(EndToEnd, AFullDiskEndsThePassWithOneLine) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's runtime backs part of its shadow memory with a temporary file at start;
    // the file size limit cuts that file short and the program dies on its first read of it.
    GTEST_SKIP() << "a file size limit breaks ThreadSanitizer's own start";
#endif
    ASSERT_EQ(run(program(), false, archive_size / 2), 0) << read_file(home.path() / "stderr");
    // The pass may fail before the harness's poll sees Downloading.
    EXPECT_EQ(statuses().back(), "0.0.0-dev-6 failed");
    auto partial = home.path() / "library/updates" / downloads().at(0) / "a.zip.partial";
    EXPECT_EQ(read_file(home.path() / "stderr"),
              "kestrin-desktop: the update check failed: could not write the "
              "update to " +
                  partial.string() + ": File too large (os error 27)\n");
    EXPECT_EQ(requested(), (std::vector<std::string>{MANIFEST, ARCHIVE}));
    EXPECT_FALSE(fs::exists(partial));
}

TEST_F(EndToEnd, QuitsAgainAndAgainDuringAStalledDownload) {
    // The thread is inside a TLS download when the process ends: nothing it uses may have been
    // torn down by exit. Each run resumes the download and gets a tenth of the archive more,
    // whatever size the build gives it, so the five runs never finish it.
    server->set_faults("{\"" + ARCHIVE + "\":{\"stall_after\":" + std::to_string(archive_size / 10) + "}}");
    env["KESTRIN_HARNESS_QUIT_MS"] = "700";
    for (int run_index = 0; run_index < 5; ++run_index)
        ASSERT_EQ(run(program()), 0) << "run " << run_index << ": " << read_file(home.path() / "stderr");
    server->set_faults("{}");
    EXPECT_EQ(read_file(home.path() / "stderr"), "");
    EXPECT_EQ(statuses().back(), "0.0.0-dev-6 downloading");
    EXPECT_EQ(beside_bundle(), std::vector<std::string>{"Kestrin Dev.app"});
}
