// Opening and probing assets: facts of real clips, the messages of what can't be opened, and the
// protocols a path or a URL may reach.

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "quarn/quarn/video/ffmpeg/backend.hpp"
#include "quarn/quarn/video/ffmpeg/source.hpp"
#include "quarn/quarn/video/ffmpeg/tests/clips.hpp"

namespace quarn::video::ffmpeg {
namespace {

using base::test_support::TempDir;

// Probes each clip and compares duration, frame duration and shown size. The tone has no picture,
// so its size is `nullopt`, while its frame duration is still expected to be 1/30.
TEST(MediaProbe, FactsOfClips) {
    TempDir dir("quarn-probe");
    struct Case {
        std::string path;
        bool audio_only;
        MediaInfo info;
    };
    const Case cases[] = {
        {testing::counting_clip(dir.path), false, {2.0, 1.0 / 30, Size{64, 36}}},
        // A quarter turn shows the 1920 × 1080 track upright.
        {testing::turned_clip(dir.path), false, {0.1, 1.0 / 30, Size{1080, 1920}}},
        {testing::clip_at_25(dir.path), false, {1.0, 0.04, Size{64, 36}}},
        {testing::tone(dir.path), true, {1.0, 1.0 / 30, std::nullopt}},
    };
    FfmpegBackend backend;
    for (const Case& c : cases) {
        auto probe = backend.probe(Source::path(c.path), {}, c.audio_only);
        ASSERT_TRUE(probe.ok()) << c.path << ": " << probe.error().message;
        // The tolerance is a little under one frame at 30 fps (0.0333 s), so a length off by a
        // whole frame fails.
        EXPECT_NEAR(probe->info.duration, c.info.duration, 0.03) << c.path;
        // Tight enough to tell the clip's real rate from a default: 25 fps must give 0.04, not
        // 1/30.
        EXPECT_NEAR(probe->info.frame_duration, c.info.frame_duration, 1e-9) << c.path;
        EXPECT_EQ(probe->info.size, c.info.size) << c.path;
        // An asset probed for audio only comes without a picture decoder; the others must have
        // one.
        EXPECT_EQ(probe->decoder != nullptr, !c.audio_only) << c.path;
    }
}

// Covers the ways a probe fails: a file that isn't there, a malformed URL, a missing track of the
// wanted kind, and data or protocols that can't be opened. Messages are compared whole except
// where the rest of the text is left open.
TEST(MediaProbe, WhatCantBeOpenedSaysWhy) {
    TempDir dir("quarn-probe");
    const std::string counting = testing::counting_clip(dir.path);
    const std::string tone = testing::tone(dir.path);
    const std::string garbage = (dir.path / "garbage.mp4").string();
    // One byte repeated 4096 times: the file exists, so the failure comes from its contents and
    // not from a missing path.
    std::ofstream(garbage) << std::string(4096, '\x5a');
    const std::string missing = (dir.path / "missing.mp4").string();
    struct Case {
        Source source;
        bool audio_only;
        std::string message; // the whole message, or its start when it ends in "…"
    };
    const Case cases[] = {
        {Source::path(missing), false, "no such file: " + missing},
        {Source::path(""), false, "no such file: "},
        {Source::url("example.com/clip.mp4"), false, "invalid URL: example.com/clip.mp4"},
        {Source::url("http://example.com/a clip.mp4"), false, "invalid URL: http://example.com/a clip.mp4"},
        {Source::url("http://example.com/%zz"), false, "invalid URL: http://example.com/%zz"},
        {Source::url("1http://example.com/"), false, "invalid URL: 1http://example.com/"},
        {Source::url("http://example.com/\xc3\xa9"), false, "invalid URL: http://example.com/\xc3\xa9"},
        {Source::path(tone), false, "no playable video track"},
        {Source::path(counting), true,
         "no playable audio track (unreachable, or a format FFmpeg can't read)"},
        {Source::path(garbage), false, "can't open the media: …"},
        // A URL reaches the network protocols only, never local files.
        {Source::url("file://" + counting), false, "can't open the media: …"},
    };
    FfmpegBackend backend;
    for (const Case& c : cases) {
        auto probe = backend.probe(c.source, {}, c.audio_only);
        ASSERT_FALSE(probe.ok()) << c.source.text;
        const std::string& m = probe.error().message;
        if (c.message.ends_with("…"))
            EXPECT_TRUE(m.starts_with(c.message.substr(0, c.message.size() - 3)))
                << c.source.text << ": " << m;
        else
            EXPECT_EQ(m, c.message) << c.source.text;
    }
}

// The accepting side of the URL check: a scheme may contain "+", and "%20" passes because two hex
// digits follow the percent sign, unlike "%zz" in the test above.
TEST(MediaProbe, UrlsWithASchemeAndUrlCharactersPass) {
    for (const char* url : {"http://example.com/clip.mp4", "https://a.b/c%20d?e=f&g=h#i", "crypto+http://x/y",
                            "tcp://127.0.0.1:9/"})
        EXPECT_TRUE(check_url(url).ok()) << url;
}

// A path is a file name even when it looks like a URL: "http:clip.mp4" names no protocol.
TEST(MediaProbe, PathsWithAColonOpenAsFiles) {
    TempDir dir("quarn-probe");
    const std::string counting = testing::counting_clip(dir.path);
    std::filesystem::copy_file(counting, dir.path / "http:clip.mp4");
    const auto before = std::filesystem::current_path();
    // The name has to be given relative to be mistaken for a URL, since an absolute path would
    // start with "/" and not with "http:". That takes a change of the working directory, which the
    // whole process shares.
    std::filesystem::current_path(dir.path);
    FfmpegBackend backend;
    auto probe = backend.probe(Source::path("http:clip.mp4"), {}, false);
    // Restored before the assertion, because a failing `ASSERT_TRUE` returns from the test at once
    // and would leave later tests running inside the temporary folder.
    std::filesystem::current_path(before);
    ASSERT_TRUE(probe.ok()) << probe.error().message;
    EXPECT_EQ(probe->info.size, (Size{64, 36}));
}

} // namespace
} // namespace quarn::video::ffmpeg
