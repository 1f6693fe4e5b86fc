// Resolving archive URLs against the manifest's, and the page offered for a manual download.

#include <gtest/gtest.h>

#include "app/updater/build.hpp"
#include "app/updater/url.hpp"

namespace up = kestrin_desktop::updater;

// Checks how the updater turns manifest text into addresses a user or downloader may follow. One
// table-driven test feeds relative and absolute targets to resolve_url and expects either a
// normalised https address on the manifest's host or nothing. The other builds small manifests in
// memory and checks the order in which manual_download_url falls back from one page to the next.
// Neither test touches the network or disk.
TEST(ResolveUrl, StaysOnTheManifestsHost) {
    const std::string manifest = "https://h.example/r/kestrin/desktop/dev.json";
    struct Case {
        const char* target;
        const char* expected; // nullptr: nothing
    };
    // The manifest sits three directories deep (r, kestrin, desktop), so three "../" steps land on
    // the root and a fourth, which would climb above it, gives nothing.
    const Case cases[] = {
        {"files/a.zip", "https://h.example/r/kestrin/desktop/files/a.zip"},
        {"../a.zip", "https://h.example/r/kestrin/a.zip"},
        {"./a.zip", "https://h.example/r/kestrin/desktop/a.zip"},
        {"/a.zip", "https://h.example/a.zip"},
        {"https://h.example/x/a.zip", "https://h.example/x/a.zip"},
        {"https://h.example/x/../a.zip", "https://h.example/a.zip"},
        {"a//b.zip", "https://h.example/r/kestrin/desktop/a//b.zip"},
        {"https://other.example/a.zip", nullptr},
        {"http://h.example/a.zip", nullptr},
        {"https://h.example.evil/a.zip", nullptr},
        {"a.zip?x=1", nullptr},
        {"a.zip#top", nullptr},
        {"a\\b.zip", nullptr},
        {"a b.zip", nullptr},
        {"a\u00a0b.zip", nullptr},
        {"a\u0085b.zip", nullptr},
        {"//h.example/a.zip", nullptr},
        {"../../../a.zip", "https://h.example/a.zip"},
        {"../../../../a.zip", nullptr},
        {"/../a.zip", nullptr},
    };
    for (const auto& c : cases) {
        auto got = up::resolve_url(manifest, c.target);
        if (c.expected)
            EXPECT_EQ(got, std::optional<std::string>(c.expected)) << c.target;
        else
            EXPECT_EQ(got, std::nullopt) << c.target;
    }
    // A plain http manifest yields nothing even for a relative target that would stay on its host.
    EXPECT_EQ(up::resolve_url("http://h.example/dev.json", "a.zip"), std::nullopt);
}

TEST(ManualDownloadUrl, PrefersTheDownloadTargetThenTheNotes) {
    const std::string url = "https://h.example/r/dev.json";
    auto manifest = [](const std::string& extra_target, const std::string& notes) {
        std::string sha(64, 'a');
        // Both arguments are spliced in as raw JSON members that bring their own leading comma, so
        // an empty string still leaves a valid document.
        return R"({"schema":1,"app":"kestrin","artifact":"desktop","channel":"dev","sequence":1,"published_at":"",
            "release":{"version":"2.0.0","rollout_percent":100,"distributions":[])" +
               notes + R"(,"targets":{"linux-x86_64":{"url":"a.zip","size":1,"sha256":")" + sha + "\"}" +
               extra_target + "}}}";
    };
    std::string sha(64, 'a');
    auto download = R"(,"linux-x86_64-download":{"url":"b.tar.xz","size":1,"sha256":")" + sha + "\"}";
    // The host differs from the manifest's, so this target must be passed over in favour of the
    // notes.
    auto elsewhere = R"(,"linux-x86_64-download":{"url":"https://other/b","size":1,"sha256":")" + sha + "\"}";
    auto notes = std::string(R"(,"notes_url":"https://h.example/notes")");
    EXPECT_EQ(up::manual_download_url(manifest(download, notes), url), "https://h.example/r/b.tar.xz");
    EXPECT_EQ(up::manual_download_url(manifest(elsewhere, notes), url), "https://h.example/notes");
    // The ordinary a.zip target is present here, yet the notes page is what gets offered.
    EXPECT_EQ(up::manual_download_url(manifest("", notes), url), "https://h.example/notes");
    EXPECT_EQ(up::manual_download_url(manifest("", ""), url), up::build::RELEASES_PAGE);
    EXPECT_EQ(up::manual_download_url("{}", url), up::build::RELEASES_PAGE);
}
