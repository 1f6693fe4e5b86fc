// The manifest request and resumable downloads against the test release server.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "app/updater/tests/server_fixture.hpp"
#include "app/updater/tests/temp_dir.hpp"
#include "app/updater/transport/download.hpp"
#include "app/updater/transport/fetch_manifest.hpp"
#include "app/updater/transport/sha256.hpp"
#include "core/json/read.hpp"

namespace up = kestrin_desktop::updater;
namespace tr = kestrin_desktop::updater::transport;
namespace fs = std::filesystem;
namespace json = kestrin_core::json;
using namespace std::chrono_literals;

namespace {

// Runs the real download and manifest code against a local HTTPS server that can be told, path by
// path, how to misbehave. A test sets the faults, makes the call, then compares the message, the
// ranges the server logged and the files left on disk. The server and its files are shared by the
// whole suite, while each test gets its own download folder and config and starts with no faults
// and an empty log. Two tests run the download in a separate probe program, because they kill it
// or limit the size of its files.
constexpr std::uint64_t MIB = 1 << 20;
const std::string AGENT = "kestrin/dev/0.0.0-dev-6";

// The fixed seed gives the same bytes on each run, and random bytes make a misplaced piece change
// the hash. Whole groups of 8 are filled, so a length that isn't a multiple of 8 ends in zeros:
// for 12, the last 4.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::string out(n, '\0');
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        auto v = rng();
        std::memcpy(out.data() + i, &v, 8);
    }
    return out;
}

std::string sha_of(std::string_view s) {
    tr::Sha256 sha;
    sha.update(s);
    return sha.hex();
}

// The static members live from SetUpTestSuite to TearDownTestSuite, so the 20 MiB file and the
// server are made once for all the tests.
struct Transport : ::testing::Test {
    static inline TempDir* root;
    static inline ReleaseServer* server;
    static inline std::string big; // 20 MiB
    TempDir updates;
    tr::Config config;

    static void SetUpTestSuite() {
        root = new TempDir;
        big = random_bytes(20 * MIB, 1);
        auto put = [](const std::string& name, const std::string& bytes) {
            fs::create_directories((root->path() / name).parent_path());
            std::ofstream(root->path() / name, std::ios::binary) << bytes;
        };
        // The archives are links to two files, so every test process writes little.
        put("big.zip", big);
        put("small.zip", big.substr(0, MIB));
        // Faults are set by path, so each test can have its own name for the same bytes without
        // touching the others.
        auto link = [](const std::string& name, const char* to) {
            fs::create_directories((root->path() / name).parent_path());
            fs::create_symlink(root->path() / to, root->path() / name);
        };
        // Downloads are kept by hash and file name, without the URL's folder. A download begun at
        // /stall/resume.zip can therefore be resumed from /resume.zip.
        for (auto name : {"stall/resume.zip", "resume.zip", "full/big.zip"})
            link(name, "big.zip");
        for (auto name :
             {"range/ignored.zip", "start/wrong.zip", "empty/piece.zip", "over/size.zip", "flaky/a.zip",
              "down/a.zip", "short/a.zip", "slow/a.zip", "stuck/a.zip", "full/a.zip"})
            link(name, "small.zip");
        put("dev.json", "{\"schema\":1}");
        // One manifest exactly at the limit and, below, one a byte over it, to pin down the
        // boundary.
        put("exact.json", std::string(tr::MANIFEST_LIMIT, ' '));
        put("over.json", std::string(tr::MANIFEST_LIMIT + 1, ' '));
        server = new ReleaseServer(root->path());
    }
    static void TearDownTestSuite() {
        // The server goes first, since it serves files out of root.
        delete server;
        delete root;
    }
    void SetUp() override {
        config.ca_file = server->ca_file();
        config.retry_pause = 10ms;
        // Reports each variable as unset, so proxy settings on the machine running the tests can't
        // change the route.
        config.env = [](std::string_view) { return std::nullopt; };
        server->set_faults("{}");
        server->clear_log();
    }

    // Describes the bytes truthfully; tests that need a wrong hash or size change the result
    // afterwards.
    up::Target target(const std::string& bytes) { return {"linux-x86_64", "", sha_of(bytes), bytes.size()}; }
};

} // namespace

// The file is fetched in pieces of 8 MiB, or 8388608 bytes. 20 MiB is 20971520 bytes, so the third
// range is the remaining 4 MiB.
TEST_F(Transport, DownloadsTwentyMebibytesInThreeRanges) {
    auto path = tr::download(server->url("/big.zip"), AGENT, target(big), updates.path(), config);
    ASSERT_TRUE(path) << path.error().message;
    // The folder is named after the hash, so archives with the same file name but other contents
    // don't collide.
    EXPECT_EQ(*path, updates.path() / sha_of(big) / "big.zip");
    EXPECT_EQ(
        server->ranges("/big.zip"),
        (std::vector<std::string>{"bytes=0-8388607", "bytes=8388608-16777215", "bytes=16777216-20971519"}));
    EXPECT_FALSE(fs::exists(updates.path() / sha_of(big) / "big.zip.partial"));
    EXPECT_EQ(*server->requests().front().find("user_agent")->as_string(), AGENT);

    auto again = tr::download(server->url("/big.zip"), AGENT, target(big), updates.path(), config);
    ASSERT_TRUE(again);
    EXPECT_EQ(server->ranges("/big.zip").size(), 3u) << "a verified archive is used without a request";
}

// A separate process is killed outright, so nothing can be tidied or flushed at the end: what the
// next download finds is just what had reached the file.
TEST_F(Transport, ResumesADownloadKilledMidway) {
    // Less than the first 8 MiB piece, so the download is cut off in the middle of a range.
    constexpr std::uint64_t sent = 5'000'000;
    server->set_faults("{\"/stall/resume.zip\":{\"stall_after\":" + std::to_string(sent) + "}}");
    auto sha = sha_of(big);
    auto partial = updates.path() / sha / "resume.zip.partial";
    pid_t probe = ::fork();
    ASSERT_GE(probe, 0);
    if (probe == 0) {
        ::execl(KESTRIN_UPDATE_PROBE, KESTRIN_UPDATE_PROBE, "download",
                server->url("/stall/resume.zip").c_str(), sha.c_str(), std::to_string(big.size()).c_str(),
                updates.path().c_str(), "--ca", server->ca_file().c_str(), nullptr);
        ::_exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + 60s;
    std::error_code ec;
    // Until the file exists file_size reports an error and returns its largest value, which isn't
    // the count either, so the loop simply goes on.
    while (fs::file_size(partial, ec) != sent && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ::kill(probe, SIGKILL);
    ::waitpid(probe, nullptr, 0);
    ASSERT_EQ(fs::file_size(partial), sent);

    server->set_faults("{}");
    auto path = tr::download(server->url("/resume.zip"), AGENT, target(big), updates.path(), config);
    ASSERT_TRUE(path) << path.error().message;
    // Starts at the first missing byte and asks for a full piece from there: 5000000 + 8388608 - 1
    // = 13388607.
    EXPECT_EQ(server->ranges("/resume.zip").front(), "bytes=5000000-13388607");
}

// The number of requests separates faults that are retried until the third attempt from those that
// a single answer can survive.
TEST_F(Transport, RefusesWhatTheServerGetsWrong) {
    struct Case {
        const char* path;
        const char* fault;
        std::string error; // empty: the download succeeds
        const char* first_range;
        std::size_t requests;
        // Text the attempt must print even though the download succeeds; an empty one is found in
        // any output.
        const char* printed = "";
    };
    auto piece = big.substr(0, MIB);
    const Case cases[] = {
        {"/range/ignored.zip", "{\"ignore_range\":true}", "", "bytes=1000-1048575", 1},
        {"/start/wrong.zip", "{\"wrong_start\":true}",
         "the server sent a different part of the file than asked for", "bytes=0-1048575", 3},
        {"/empty/piece.zip", "{\"empty_206\":true}", "the server sent an empty part of the file",
         "bytes=0-1048575", 3},
        // What fits is kept and verifies, so the refused attempt is the only one.
        {"/over/size.zip", "{\"extra_bytes\":10}", "", "bytes=0-1048575", 1,
         "(the server sent more than the file's size); attempt 1 of 3\n"},
        {"/flaky/a.zip", "{\"fail_times\":2}", "", "bytes=0-1048575", 3},
        {"/down/a.zip", "{\"status\":503}",
         "Couldn't reach " + server->host() + ": the server answered HTTP 503", "bytes=0-1048575", 3},
    };
    // Joins the faults of all cases into one JSON object; the length is 1 only before the first
    // entry, which therefore gets no comma.
    std::string faults = "{";
    for (const auto& c : cases)
        faults += std::string(faults.size() > 1 ? "," : "") + "\"" + c.path + "\":" + c.fault;
    server->set_faults(faults + "}");
    // A partial file from an earlier pass, which a server ignoring ranges overwrites.
    fs::create_directories(updates.path() / sha_of(piece));
    // These are the true first 1000 bytes, so the first request asks from byte 1000 on, and the
    // server answers with the whole file all the same.
    std::ofstream(updates.path() / sha_of(piece) / "ignored.zip.partial", std::ios::binary)
        << piece.substr(0, 1000);

    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        auto path = tr::download(server->url(c.path), AGENT, target(piece), updates.path(), config);
        auto printed = ::testing::internal::GetCapturedStderr();
        if (c.error.empty()) {
            ASSERT_TRUE(path) << c.path << ": " << path.error().message;
            EXPECT_TRUE(tr::verify(*path, target(piece))) << c.path;
            EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        } else {
            ASSERT_FALSE(path) << c.path;
            EXPECT_EQ(path.error().message, c.error) << c.path;
            // A refused download must have used up all three attempts before giving up.
            EXPECT_NE(printed.find("; attempt 3 of 3\n"), std::string::npos) << printed;
        }
        auto ranges = server->ranges(c.path);
        ASSERT_EQ(ranges.size(), c.requests) << c.path;
        EXPECT_EQ(ranges.front(), c.first_range) << c.path;
        // The cases share one hash folder, and two of them the name a.zip. Left in place, the
        // archive from /flaky/a.zip would satisfy /down/a.zip without a request.
        fs::remove_all(updates.path() / sha_of(piece) / fs::path(c.path).filename());
    }
}

// Three ways to end without an archive: answers that are too short, a transfer that is too slow
// and a size refused before anything is asked for.
TEST_F(Transport, EndsADownloadThatCrawlsOrIsTooLarge) {
    auto piece = big.substr(0, MIB);
    server->set_faults("{\"/short/a.zip\":{\"piece_bytes\":300000},\"/slow/a.zip\":{\"rate\":65536}}");
    struct Case {
        const char* path;
        up::Target target;
        std::string error;
        std::size_t requests;
        // Left unset for the slow case, where the amount depends on timing.
        std::optional<std::uint64_t> kept; // bytes the partial file keeps for the next pass
        // The deadline is the size divided by this rate, plus the grace. At 1 MiB a second the 1
        // MiB file gets 1 s + 200 ms, shown as 1 s; at 1 byte a second it gets about 12 days.
        std::uint64_t min_rate;            // the floor rate behind the whole download's deadline
    };
    auto huge = target(piece);
    huge.size = std::uint64_t{5} << 30;
    // Three answers of 300000 bytes leave 900000 of 1048576. The slow path sends 65536 bytes a
    // second and would need 16 s, well past its deadline.
    const Case cases[] = {
        // Each short answer is kept, but counts as a failed attempt (the deadline is far off,
        // so a loaded machine can't end the download first).
        {"/short/a.zip", target(piece), "the server sent less of the file than asked for", 3, 900'000, 1},
        // Under the floor rate (here 1 MiB a second after 200 ms) the whole download ends.
        {"/slow/a.zip", target(piece), "the update download took longer than 1 s", 1, std::nullopt, MIB},
        {"/short/a.zip", huge, "the update would be 5368709120 bytes, more than Kestrin downloads", 0, 0,
         MIB},
    };
    config.download_grace = 200ms;
    for (const auto& c : cases) {
        config.min_rate = c.min_rate;
        // /short/a.zip comes up twice, and the second time must count 0 requests.
        server->clear_log();
        ::testing::internal::CaptureStderr();
        auto started = std::chrono::steady_clock::now();
        auto path = tr::download(server->url(c.path), AGENT, c.target, updates.path(), config);
        ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(path) << c.path;
        EXPECT_EQ(path.error().message, c.error) << c.path;
        // Below the 16 s the slow file would take in full, so passing means the deadline ended it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << c.path;
        EXPECT_EQ(server->ranges(c.path).size(), c.requests) << c.path;
        auto partial = updates.path() / c.target.sha256 / "a.zip.partial";
        std::error_code ec;
        if (c.kept) {
            EXPECT_EQ(fs::exists(partial) ? fs::file_size(partial, ec) : 0, *c.kept) << c.path;
        }
        if (!c.requests) {
            EXPECT_FALSE(fs::exists(updates.path() / c.target.sha256)) << "nothing written for " << c.path;
        }
        // All cases share the hash and the file name; without this the slow case would resume from
        // the 900000 bytes kept by the first.
        fs::remove_all(updates.path() / c.target.sha256);
    }
}

// The server sends 1000 bytes and then goes quiet, so the download has to notice the flag while no
// data is arriving.
TEST_F(Transport, CancellingEndsAStalledDownload) {
    server->set_faults("{\"/stuck/a.zip\":{\"stall_after\":1000}}");
    std::atomic<bool> cancel = false;
    config.cancel = &cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancel = true;
    });
    auto started = std::chrono::steady_clock::now();
    auto path =
        tr::download(server->url("/stuck/a.zip"), AGENT, target(big.substr(0, MIB)), updates.path(), config);
    // Joined before the first assertion, because a failed ASSERT returns and destroying a thread
    // that is still joinable ends the program.
    canceller.join();
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message, "the update download was cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(Transport, AFailedWriteEndsTheDownloadAtOnce) {
    // A file size limit stands in for a full disk. However far the download got, the failed
    // write ends it with the disk's words and the file's path, and frees what it held: no retry
    // from byte 0, no range asked again.
    struct Case {
        const char* path;
        std::string bytes;
        rlim_t limit;
        std::vector<std::string> ranges;
    };
    // The first limit is hit inside the first piece. The second, 10 MiB, lets the piece up to 8
    // MiB through and fails within the next, so exactly two ranges are asked for.
    const Case cases[] = {
        {"/full/a.zip", big.substr(0, MIB), 100'000, {"bytes=0-1048575"}},
        {"/full/big.zip", big, 10 * MIB, {"bytes=0-8388607", "bytes=8388608-16777215"}},
    };
    for (const auto& c : cases) {
        server->clear_log();
        auto sha = sha_of(c.bytes);
        auto partial = updates.path() / sha / (fs::path(c.path).filename().string() + ".partial");
        // Carries the probe's standard output, where it prints its result as JSON.
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        pid_t probe = ::fork();
        ASSERT_GE(probe, 0);
        if (probe == 0) {
            ::dup2(out[1], 1);
            ::signal(SIGXFSZ, SIG_IGN);
            // The limit is set in the child, so the test itself can still write, and it survives
            // exec, as does ignoring SIGXFSZ. With that signal ignored a write past the limit
            // returns an error instead of killing the probe.
            rlimit limit{c.limit, c.limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::execl(KESTRIN_UPDATE_PROBE, KESTRIN_UPDATE_PROBE, "download", server->url(c.path).c_str(),
                    sha.c_str(), std::to_string(c.bytes.size()).c_str(), updates.path().c_str(), "--ca",
                    server->ca_file().c_str(), "--retry-ms", "10", nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        // The probe ends by itself, or is stopped once it asks for more than it should have.
        int status = 0;
        bool ended = false;
        // Polls without blocking so that it can also watch the log: one range more than expected
        // means the probe is retrying, and there is no point in waiting for it to finish.
        while (!(ended = ::waitpid(probe, &status, WNOHANG) == probe) &&
               server->ranges(c.path).size() <= c.ranges.size())
            std::this_thread::sleep_for(10ms);
        if (!ended) {
            ::kill(probe, SIGKILL);
            ::waitpid(probe, &status, 0);
        }
        std::string printed;
        char buffer[4096];
        // The probe has ended and this process closed its own write end, so read returns 0 after
        // the last byte instead of waiting for more.
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
            printed.append(buffer, static_cast<std::size_t>(n));
        ::close(out[0]);
        // Compared before the exit status, so a probe that had to be stopped still shows which
        // ranges it asked for.
        EXPECT_EQ(server->ranges(c.path), c.ranges) << c.path;
        ASSERT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.path << ": " << printed;
        auto error = json::parse(printed);
        ASSERT_TRUE(error) << printed;
        EXPECT_EQ(*error->find("error")->as_string(),
                  "could not write the update to " + partial.string() + ": File too large (os error 27)")
            << c.path;
        // The partial file is removed as well, since keeping it would go on filling the disk that
        // had no room.
        EXPECT_FALSE(fs::exists(partial)) << c.path;
    }
}

TEST_F(Transport, ThrowsAwayADownloadThatDoesntVerify) {
    auto wrong = target(big.substr(0, MIB));
    // The size stays right, so the download runs to the end and the hash alone can refuse it.
    wrong.sha256 = std::string(64, '0');
    auto path = tr::download(server->url("/flaky/a.zip"), AGENT, wrong, updates.path(), config);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message, "the update's SHA-256 does not match the manifest");
    EXPECT_FALSE(fs::exists(updates.path() / wrong.sha256 / "a.zip.partial"));

    // No file name at all, a name starting with a dot and one with a space. The name becomes part
    // of a path on disk, and the message is about the name, not about an HTTP answer.
    for (auto url : {"/files/", "/files/.hidden", "/files/a b.zip"}) {
        auto refused = tr::download(server->url(url), AGENT, wrong, updates.path(), config);
        ASSERT_FALSE(refused) << url;
        EXPECT_EQ(refused.error().message, "the update file name is not usable") << url;
    }
}

TEST_F(Transport, FetchesTheManifestConditionally) {
    server->set_faults("{\"/stale.json\":{\"always_304\":true}}");
    // Holds the tag and the body of the last answer; passing the same cache again is what makes
    // the next request conditional.
    tr::ManifestCache cache;
    auto first = tr::fetch_manifest(cache, server->url("/dev.json"), AGENT, 10s, config);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(*first, "{\"schema\":1}");
    ASSERT_TRUE(cache.etag);
    auto second = tr::fetch_manifest(cache, server->url("/dev.json"), AGENT, 10s, config);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, "{\"schema\":1}");
    auto log = server->requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(*log[0].find("if_none_match")->as_string(), "");
    // The second request offers the tag from the first, and the caller gets the full text either
    // way.
    EXPECT_EQ(*log[1].find("if_none_match")->as_string(), *cache.etag);

    // The same cache with another URL: its tag and body belong to /dev.json, so a 304 here refers
    // to nothing that could be returned.
    auto stale = tr::fetch_manifest(cache, server->url("/stale.json"), AGENT, 10s, config);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message, "the update service sent 304 for nothing cached");
    EXPECT_FALSE(cache.body) << "a new URL forgets the old body";
}

// Checks the wording a user would see, and that an address with a password in it doesn't put the
// password into the message.
TEST_F(Transport, ManifestAnswersAndFailuresReadAsSentences) {
    // /slow.json doesn't answer, so the time limit has to end it. /moved.json leads there under
    // the name localhost, which shows that the message names the host that failed and not the one
    // first asked.
    server->set_faults("{\"/slow.json\":{\"stall\":true},\"/moved.json\":{\"redirect\":\"" +
                       server->url("/slow.json", "localhost") +
                       "\"},\"/plain.json\":{\"redirect\":\"http://" + server->host() +
                       "/dev.json\"},\"CONNECT\":{}}");
    struct Case {
        std::string url;
        std::string result; // the text, or the error
        bool ok;
        std::chrono::milliseconds limit = 10s;
    };
    const Case cases[] = {
        {server->url("/exact.json"), std::string(tr::MANIFEST_LIMIT, ' '), true},
        {server->url("/over.json"), "the update manifest is too large", false},
        {server->url("/hop/9/dev.json"), "{\"schema\":1}", true},
        {server->url("/hop/10/dev.json"),
         "Couldn't reach " + server->host() + ": Maximum (10) redirects followed", false},
        {server->url("/missing.json"), "the update manifest request failed with HTTP 404", false},
        {server->url("/moved.json"),
         "Couldn't reach localhost:" + server->host().substr(10) + ": the connection timed out", false,
         1500ms},
        {server->url("/plain.json"), "Couldn't reach " + server->host() + ": ", false},
        {"https://user:secret@" + server->host() + "/slow.json",
         "Couldn't reach " + server->host() + ": the connection timed out", false, 500ms},
    };
    for (const auto& c : cases) {
        // A new cache for each case, so no tag or body carries over from the one before.
        tr::ManifestCache cache;
        auto got = tr::fetch_manifest(cache, c.url, AGENT, c.limit, config);
        ASSERT_EQ(got.ok(), c.ok) << c.url;
        if (c.ok) {
            EXPECT_EQ(*got, c.result) << c.url;
        } else {
            // Compares the start only, since the refused plain HTTP redirect ends in text that the
            // case leaves open.
            EXPECT_TRUE(got.error().message.starts_with(c.result)) << c.url << ": " << got.error().message;
            EXPECT_EQ(got.error().message.find("secret"), std::string::npos);
        }
    }
}

TEST_F(Transport, GoesThroughTheProxyTheRulesChoose) {
    std::map<std::string, std::string> env = {{"HTTPS_PROXY", server->proxy()}};
    // Looks the name up in env at the time of the call, so changing the map below changes the
    // proxy rules without a new config.
    config.env = [&](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(std::string(name));
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    tr::ManifestCache cache;
    ASSERT_TRUE(tr::fetch_manifest(cache, server->url("/dev.json"), AGENT, 10s, config));
    auto log = server->requests();
    // One request to the proxy to open a tunnel to the host and port, then the manifest request
    // through it.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(*log[0].find("method")->as_string(), "CONNECT");
    EXPECT_EQ(*log[0].find("path")->as_string(), server->host());

    server->set_faults("{\"CONNECT\":{\"status\":407}}");
    tr::ManifestCache fresh;
    auto refused = tr::fetch_manifest(fresh, server->url("/dev.json"), AGENT, 10s, config);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "Couldn't reach " + server->host() + ": the proxy needs a sign-in Kestrin can't give");

    // The proxy is still set and still answers 407, so success can only mean that it was passed
    // by. The entry has no port and covers the host on any port.
    env["NO_PROXY"] = "127.0.0.1";
    ASSERT_TRUE(tr::fetch_manifest(fresh, server->url("/dev.json"), AGENT, 10s, config))
        << "excluded: direct";

    // Replaces the whole map, so the NO_PROXY entry is gone too. An unusable proxy address is
    // reported and the request goes out directly instead of failing.
    env = {{"HTTPS_PROXY", "http://[bad"}};
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(tr::fetch_manifest(fresh, server->url("/dev.json"), AGENT, 10s, config));
    EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with(
        "kestrin-desktop: ignoring a proxy it can't use: "));
}

TEST_F(Transport, RefusesAnUntrustedCertificate) {
    // Without the test server's own authority file its certificate has nothing to vouch for it, so
    // the connection must fail before a manifest is read.
    config.ca_file.reset();
    tr::ManifestCache cache;
    auto got = tr::fetch_manifest(cache, server->url("/dev.json"), AGENT, 10s, config);
    ASSERT_FALSE(got);
    EXPECT_TRUE(
        got.error().message.starts_with("Couldn't reach " + server->host() +
                                        ": the certificate isn't trusted or the secure connection failed ("))
        << got.error().message;
}
