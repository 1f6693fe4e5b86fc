// The video half of the writer: the encoder's command line, and the writer against stand-in
// encoders on PATH (one that keeps what it reads, one that leaves at once, none at all).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quarn/quarn/record/video.hpp"
#include "quarn/quarn/record/writer.hpp"

using namespace quarn::record;
namespace fs = std::filesystem;

namespace video_test {

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Video, TheExtensionPicksTheContainer) {
    struct Case {
        const char* path;
        std::optional<ContainerKind> kind;
    };
    // Only the last dot of the last path component counts: "x.tar.mp4" is an mp4, while the dot in
    // "dir.mp4/out" belongs to the folder and the one in ".mp4" starts the name.
    const Case cases[] = {
        {"out.mp4", ContainerKind::Mp4}, {"OUT.MP4", ContainerKind::Mp4}, {"a/b.MoV", ContainerKind::Mov},
        {"c.webm", ContainerKind::Webm}, {"out.mkv", std::nullopt},       {"out", std::nullopt},
        {".mp4", std::nullopt},          {"dir.mp4/out", std::nullopt},   {"x.tar.mp4", ContainerKind::Mp4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(container_of(c.path), c.kind) << c.path;
}

TEST(Video, TheEncodersCommandLine) {
    auto mp4 = encoder_args("-clip.mp4", 2080, 1360, 30);
    ASSERT_TRUE(mp4.ok());
    const std::vector<std::string> head = {
        "ffmpeg",   "-hide_banner", "-loglevel", "error",     "-nostdin", "-y", "-f", "rawvideo",
        "-pix_fmt", "rgba",         "-s",        "2080x1360", "-r",       "30", "-i", "-"};
    // The length is the 16 shared input arguments, the container's own options (16 for mp4 and
    // mov, 20 for webm) and the output path. The fixed indexes below count on that layout: 16 is
    // "-c:v" and 17 the codec.
    ASSERT_EQ(mp4->size(), head.size() + 16 + 1);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), mp4->begin()));
    EXPECT_EQ(mp4->at(17), "libx264");
    EXPECT_EQ(mp4->back(), "./-clip.mp4") << "a leading '-' is not an option";

    // The path starts with '/', so it stays as given even though the file name starts with '-'.
    // The odd 7x5 size is passed on unchanged, since it describes the input frames.
    auto mov = encoder_args("/tmp/-a.MOV", 7, 5, 29.97);
    ASSERT_TRUE(mov.ok());
    EXPECT_EQ(mov->size(), head.size() + 16 + 1);
    EXPECT_EQ(mov->at(11), "7x5");
    EXPECT_EQ(mov->at(13), "29.97");
    EXPECT_EQ(mov->at(21), "yuva444p10le");
    EXPECT_EQ(mov->back(), "/tmp/-a.MOV");

    auto webm = encoder_args("v.webm", 8, 8, 60);
    ASSERT_TRUE(webm.ok());
    EXPECT_EQ(webm->size(), head.size() + 20 + 1);
    EXPECT_EQ(webm->at(13), "60");
    EXPECT_EQ(webm->at(17), "libvpx-vp9");

    for (const char* bad : {"out.mkv", "out"}) {
        auto r = encoder_args(bad, 8, 8, 60);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error().message, std::string("--video ") + bad + ": use a .mp4, .mov or .webm file");
    }
}

// PATH points at a folder of this test's own, holding an "ffmpeg" script or nothing, for as
// long as the fixture lives.
class FakeEncoder : public ::testing::Test {
  protected:
    // The process id keeps test processes that run at the same time out of each other's folders.
    fs::path dir = fs::path(testing::TempDir()) / ("quarn-fake-ffmpeg-" + std::to_string(::getpid()));
    // Member initialisers run before SetUp, so this still reads the PATH the test was started
    // with.
    std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";

    void SetUp() override {
        fs::remove_all(dir);
        // The folder starts without an encoder, which is how the missing ffmpeg is tested. As PATH
        // holds nothing else, the scripts have to call /bin/cat by its full path.
        fs::create_directories(dir / "bin");
        ::setenv("PATH", (dir / "bin").c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", saved_path.c_str(), 1);
        fs::remove_all(dir);
    }
    void encoder(const std::string& body) {
        // The temporary stream closes at the end of its statement, so the script is complete on
        // disk before it becomes executable.
        const fs::path script = dir / "bin" / "ffmpeg";
        std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
        ::chmod(script.c_str(), 0755);
    }
};

TEST_F(FakeEncoder, FramesReachTheEncoderWholeAndInOrder) {
    // The stand-in keeps its arguments and its input; the output goes in a folder yet to make.
    encoder("printf '%s\\n' \"$@\" >'" + (dir / "argv").string() + "'\nexec /bin/cat >'" +
            (dir / "in").string() + "'");
    const std::string out = (dir / "made/later/clip.mp4").string();
    Writer w(3, 2);
    ASSERT_TRUE(w.video(out, 60).ok());
    std::string expected;
    for (std::uint8_t i = 0; i < 10; ++i) {
        // Each frame is 3 * 2 * 4 = 24 bytes of its own number, so a lost, cut or swapped frame
        // changes the 240 bytes expected in the end.
        std::vector<std::uint8_t> px(3 * 2 * 4, i);
        expected.append(px.begin(), px.end());
        ASSERT_TRUE(w.frame(std::move(px)).ok());
    }
    // The files are read only after this, because finish joins the thread that feeds the encoder.
    auto finished = w.finish();
    ASSERT_TRUE(finished.ok()) << finished.error().message;
    EXPECT_EQ(*finished, std::optional<std::string>(out));
    EXPECT_TRUE(slurp(dir / "in") == expected);
    const std::string argv = slurp(dir / "argv");
    // The script prints one argument per line, and the newlines around the text make it match
    // whole arguments: the size, then "-r" and the rate without decimals.
    EXPECT_NE(argv.find("\n3x2\n-r\n60\n"), std::string::npos) << argv;
    EXPECT_TRUE(argv.ends_with(out + "\n")) << argv;
    EXPECT_TRUE(fs::is_directory(dir / "made/later"));
}

TEST_F(FakeEncoder, AnEncoderThatLeavesEarlyIsTheRunsError) {
    encoder("exit 1");
    Writer w(512, 512); // a frame larger than the pipe holds
    ASSERT_TRUE(w.video((dir / "early.mp4").string(), 60).ok());
    std::optional<std::string> message;
    // How many frames are accepted before the failure is noticed depends on timing, so the loop
    // stops at the first refusal, whichever frame that is.
    for (int i = 0; i < 20 && !message; ++i)
        if (auto r = w.frame(std::vector<std::uint8_t>(512 * 512 * 4, 9)); !r)
            message = r.error().message;
    // If every frame was queued in time, the error comes out of finish instead. It is reported
    // only once, as a failing frame() has already closed the video.
    if (!message)
        if (auto r = w.finish(); !r)
            message = r.error().message;
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, "ffmpeg stopped reading frames (Broken pipe (os error 32); exit status 1); see its "
                        "message above");
}

TEST_F(FakeEncoder, StartFailuresNameTheirCause) {
    Writer w(4, 4);
    // No script has been written yet, so the lookup on PATH finds nothing.
    auto missing = w.video((dir / "a.mp4").string(), 60);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "--video needs ffmpeg on PATH (Debian/Ubuntu: apt install ffmpeg)");

    encoder("exit 0");
    std::ofstream(dir / "file") << "";
    // The parent folder is a regular file, so making it fails before any encoder is started.
    auto no_folder = w.video((dir / "file/a.mp4").string(), 60);
    ASSERT_FALSE(no_folder.ok());
    EXPECT_EQ(no_folder.error().message, (dir / "file").string() + ": Not a directory (os error 20)");

    // Without a video, frames are dropped and finishing names no file.
    EXPECT_TRUE(w.frame(std::vector<std::uint8_t>(64)).ok());
    // Both failed starts left the writer without a video, so there is no error left to report
    // here.
    auto finished = w.finish();
    ASSERT_TRUE(finished.ok());
    EXPECT_FALSE(*finished);
}

TEST_F(FakeEncoder, DroppingTheWriterEndsTheVideoNormally) {
    encoder("exec /bin/cat >'" + (dir / "in").string() + "'");
    {
        // The closing brace runs the destructor, which closes the queue and joins the feeder
        // thread. Three frames of 2 * 2 * 4 = 16 bytes make the 48 expected.
        Writer w(2, 2);
        ASSERT_TRUE(w.video((dir / "drop.webm").string(), 24).ok());
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(w.frame(std::vector<std::uint8_t>(16, 1)).ok());
    }
    EXPECT_EQ(slurp(dir / "in").size(), 48u)
        << "the queued frames were written before the encoder was waited for";
}

} // namespace video_test
