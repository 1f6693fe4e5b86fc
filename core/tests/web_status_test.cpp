// The status of the web methods, with the helper programs replaced by small fakes on PATH.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/server/web.hpp"

namespace fs = std::filesystem;
using namespace kestrin_core::server;

namespace {

// A folder of fake programs put first on PATH for the test's length.
class FakePath {
  public:
    FakePath() {
        // mkdtemp writes the chosen name over the six X's, so it needs a string of its own that it
        // may change.
        std::string tmpl = (fs::temp_directory_path() / "kestrin-path-XXXXXX").string();
        dir_ = ::mkdtemp(tmpl.data());
        old_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (dir_.string() + ":" + old_).c_str(), 1);
    }
    ~FakePath() {
        ::setenv("PATH", old_.c_str(), 1);
        fs::remove_all(dir_);
    }
    const fs::path& dir() const { return dir_; }
    void program(const std::string& name, const std::string& script) {
        auto path = dir_ / name;
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before it is made executable and run.
        std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
        fs::permissions(path, fs::perms::owner_all);
    }

  private:
    fs::path dir_;
    std::string old_;
};

const web::Config OPEN_CONFIG{true, "0.0.0.0", 8787, "kw_TOKEN"};

// The URLs without the LAN address, which depends on the machine running the test.
std::vector<std::string> without_lan(std::vector<std::string> urls) {
    std::erase_if(urls, [](const std::string& u) {
        return u.size() > 7 && std::isdigit(static_cast<unsigned char>(u[7])) &&
               u.find("100.64.0.7") == std::string::npos;
    });
    return urls;
}

TEST(WebStatusReport, WithoutSettingsTheDefaultsAndNoAddresses) {
    auto s = web::status(std::nullopt, false, std::nullopt);
    EXPECT_FALSE(s.enabled);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.bind, "0.0.0.0");
    EXPECT_EQ(s.port, 8787);
    EXPECT_FALSE(s.token);
    EXPECT_TRUE(s.urls.empty());
    EXPECT_FALSE(s.link);
    EXPECT_FALSE(s.error);

    // Switched off, the saved port and token are still reported, but there are no URLs and no
    // link. The error text passes through unchanged.
    auto off = web::status(web::Config{false, "0.0.0.0", 9000, "kw_T"}, false, "why");
    EXPECT_EQ(off.port, 9000);
    EXPECT_EQ(off.token, "kw_T");
    EXPECT_TRUE(off.urls.empty());
    EXPECT_FALSE(off.link);
    EXPECT_EQ(off.error, "why");
}

TEST(WebStatusReport, ALoopbackBindListsOnlyLocalhost) {
    FakePath path;
    // $0 is the script's own path, so a run would leave tailscale.ran beside it, which the last
    // check looks for.
    path.program("tailscale", "echo ran > \"$0.ran\"; exit 1");
    for (auto bind : {"127.0.0.1", "::1", "localhost"}) {
        auto s = web::status(web::Config{true, bind, 8787, "kw_T"}, true, std::nullopt);
        EXPECT_EQ(s.urls, std::vector<std::string>{"http://localhost:8787"}) << bind;
        EXPECT_EQ(s.link, "http://localhost:8787/#token=kw_T") << bind;
    }
    EXPECT_FALSE(fs::exists(path.dir() / "tailscale.ran")); // no address source was asked
}

TEST(WebStatusReport, TailnetThenLanThenMachineName) {
    FakePath path;
    // The DNS name ends in a dot that the expected URL lacks, and the IPv6 address listed first
    // doesn't appear among the expected URLs.
    path.program(
        "tailscale",
        R"(echo '{"BackendState":"Running","Self":{"DNSName":"studio.tail.ts.net.","TailscaleIPs":["fd7a::1","100.64.0.7"]}}')");
    // The padding and the newline have to be trimmed before ".local" is added to the name.
    path.program("hostname", "printf '  studio \\n'");
    auto s = web::status(OPEN_CONFIG, true, std::nullopt);
    EXPECT_EQ(without_lan(s.urls),
              (std::vector<std::string>{"http://studio.tail.ts.net:8787", "http://100.64.0.7:8787",
                                        "http://studio.local:8787"}));
    EXPECT_EQ(s.link, "http://studio.tail.ts.net:8787/#token=kw_TOKEN");
}

TEST(WebStatusReport, FailingOrHungHelpersAreSkipped) {
    struct Case {
        std::string tailscale, hostname;
        std::vector<std::string> want;
    };
    // The exit code counts as much as the output: the second case prints usable JSON but exits
    // with 1, so it adds no URL. A blank host name adds none either. "exec" replaces the shell
    // with sleep, so killing the helper ends the sleep itself and leaves no child behind.
    const Case cases[] = {
        {"exit 3", "echo studio", {"http://studio.local:8787"}},
        {R"(echo '{"BackendState":"Running","Self":{"DNSName":"a","TailscaleIPs":[]}}'; exit 1)",
         "echo studio",
         {"http://studio.local:8787"}},
        {"echo not json", "echo '   '", {}},
        {"exec sleep 30", "printf 'm\\377'", {}}, // hung: killed; a name that isn't UTF-8
        {R"(echo '{"BackendState":"Running","Self":{"DNSName":"a","TailscaleIPs":[]}}')",
         "exec sleep 30",
         {"http://a:8787"}},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so its destructor restores PATH and removes the scripts before
        // the next case writes its own.
        FakePath path;
        path.program("tailscale", c.tailscale);
        path.program("hostname", c.hostname);
        auto start = std::chrono::steady_clock::now();
        auto s = web::status(OPEN_CONFIG, false, std::nullopt);
        EXPECT_EQ(without_lan(s.urls), c.want) << c.tailscale << " / " << c.hostname;
        // A hung helper is given about two seconds, never its whole run.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
}

} // namespace
