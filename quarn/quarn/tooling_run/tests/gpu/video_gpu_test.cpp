// Videos of the demo through the real encoder, read back with ffprobe and decoded frame by
// frame, and through a stand-in encoder on PATH that keeps its command line.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "../demo_run.hpp"
#include "base/json/read.hpp"
#include "quarn/quarn/testing/png_image.hpp"

namespace fs = std::filesystem;

namespace video_gpu_test {

std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    ::pclose(p);
    return out;
}

// The first video stream's members, frames counted by decoding.
base::json::Value probe(const std::string& video) {
    const std::string out = run(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,profile,pix_fmt,width,height,r_frame_rate,nb_read_frames,color_space -of json '" +
        video + "'");
    auto doc = base::json::parse(out);
    EXPECT_TRUE(doc) << out;
    return doc ? (*doc->find("streams")->as_array())[0] : base::json::Value();
}

std::string text(const base::json::Value& v, const char* key) {
    const base::json::Value* m = v.find(key);
    return m && m->as_string() ? *m->as_string() : "";
}

// A script whose last event is at 2 s: the run lasts to 3 s, frames 0 to 180.
std::string two_second_script(const Folder& dir) {
    const std::string path = dir / "two.json";
    std::ofstream(path) << R"([{"t": 0.1, "key": "go"}, {"t": 2, "type": "move", "x": 10, "y": 10}])";
    return path;
}

TEST(Video, AnMp4HasEveryFrameOfTheRunAndDecodesToTheFrameFiles) {
    Folder dir;
    const DemoRun r = run_demo("--scale 1 --script '" + two_second_script(dir) + "' --video '" +
                               (dir / "v/OUT.MP4") + "' --out '" + (dir / "frames") + "' --chrome");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\nquarn: wrote " + (dir / "v/OUT.MP4") + " (181 frames at 60 fps)\n"),
              std::string::npos)
        << r.err;
    const base::json::Value s = probe(dir / "v/OUT.MP4");
    EXPECT_EQ(text(s, "codec_name"), "h264");
    EXPECT_EQ(text(s, "pix_fmt"), "yuv420p");
    EXPECT_EQ(text(s, "color_space"), "bt709");
    EXPECT_EQ(text(s, "r_frame_rate"), "60/1");
    EXPECT_EQ(text(s, "nb_read_frames"), "181");

    // Frames decoded back with the same colour matrix match the PNGs the run wrote: H.264 at
    // CRF 18 with halved chroma stays within a few levels on average, and within 48 anywhere
    // outside the thinnest edges of text.
    for (int n : {0, 30, 180}) {
        const std::string raw =
            run("ffmpeg -v error -i '" + (dir / "v/OUT.MP4") + "' -vf 'select=eq(n\\," + std::to_string(n) +
                "),scale=in_color_matrix=bt709:in_range=tv' -vframes 1 -f rawvideo "
                "-pix_fmt rgba -");
        char name[32];
        std::snprintf(name, sizeof name, "frames/frame_%04d.png", n);
        auto png = quarn::testing::read_png(dir / name, quarn::testing::Channels::Rgba);
        ASSERT_TRUE(png) << png.error().message;
        ASSERT_EQ(raw.size(), png->pixels.size()) << "frame " << n;
        double sum = 0;
        std::size_t far = 0;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (i % 4 == 3)
                continue;
            const int d = std::abs(int(std::uint8_t(raw[i])) - int(png->pixels[i]));
            sum += d;
            far += d > 48;
        }
        const double mean = sum / double(raw.size() / 4 * 3);
        // The close button's red at (14, 13) went into the video too.
        const std::uint8_t* red = reinterpret_cast<const std::uint8_t*>(&raw[(13 * png->width + 14) * 4]);
        EXPECT_NEAR(red[0], 255, 16) << "frame " << n;
        EXPECT_NEAR(red[1], 95, 16) << "frame " << n;
        EXPECT_LT(mean, 2.0) << "frame " << n;
        EXPECT_LT(double(far) / double(raw.size() / 4 * 3), 0.002) << "frame " << n;
    }
}

TEST(Video, ProResKeepsAlphaAndOddSizesAndTheOthersPad) {
    Folder dir;
    struct Case {
        const char* name;
        const char* codec;
        const char* pix_fmt; // as decoded: ProRes 4444 with alpha decodes to 12 bits
        const char* profile;
        double width, height;
    };
    const Case cases[] = {
        {"odd.mp4", "h264", "yuv420p", "High", 182, 102},
        {"odd.mov", "prores", "yuva444p12le", "4444", 181, 101},
        {"odd.webm", "vp9", "yuv420p", "Profile 0", 182, 102},
    };
    for (const Case& c : cases) {
        const DemoRun r = run_demo("--scale 1 --size 181x101 --frames 3 --video '" + (dir / c.name) + "'");
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        const base::json::Value s = probe(dir / c.name);
        EXPECT_EQ(text(s, "codec_name"), c.codec) << c.name;
        EXPECT_EQ(text(s, "pix_fmt"), c.pix_fmt) << c.name;
        EXPECT_EQ(text(s, "profile"), c.profile) << c.name;
        EXPECT_EQ(s.find("width")->as_f64(), c.width) << c.name;
        EXPECT_EQ(s.find("height")->as_f64(), c.height) << c.name;
        EXPECT_EQ(text(s, "nb_read_frames"), "3") << c.name;
    }
}

// A stand-in "ffmpeg" first on PATH, written into `dir`.
std::string fake_path(const Folder& dir, const std::string& body) {
    fs::create_directories(dir.path / "bin");
    const std::string script = dir / "bin/ffmpeg";
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    ::chmod(script.c_str(), 0755);
    return "PATH='" + (dir / "bin") + "':/usr/bin:/bin";
}

TEST(Video, TheEncoderIsStartedAsTheRunAsks) {
    Folder dir;
    // The stand-in keeps its arguments and reads everything: a 1040 × 680 window at scale 2,
    // 30 fps, and a name starting with '-' given relative to the run's folder.
    const std::string env =
        "cd '" + dir.path.string() + "' && " + fake_path(dir, "printf '%s\\n' \"$@\" >argv; cat >/dev/null");
    DemoRun r = run_demo("--size 1040x680 --fps 30 --frames 2 --video -clip.mp4", env);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string argv = read_text(dir / "argv");
    EXPECT_NE(argv.find("\n-s\n2080x1360\n-r\n30\n-i\n-\n"), std::string::npos) << argv;
    EXPECT_TRUE(argv.ends_with("\n./-clip.mp4\n")) << argv;
    EXPECT_NE(r.err.find("quarn: wrote -clip.mp4 (2 frames at 30 fps)"), std::string::npos) << r.err;

    // An encoder that leaves without reading ends the run with its message.
    r = run_demo("--frames 30 --video early.mp4",
                 "cd '" + dir.path.string() + "' && " + fake_path(dir, "exit 3"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("ffmpeg stopped reading frames (Broken pipe (os error 32); exit status 3); see its "
                         "message above"),
              std::string::npos)
        << r.err;
}

TEST(Video, RefusalsComeBeforeAnyDevice) {
    Folder dir;
    const std::string nowhere = "VK_ICD_FILENAMES=/nonexistent.json";
    fs::create_directories(dir.path / "empty");
    DemoRun r = run_demo("--video '" + (dir / "a.mp4") + "'", nowhere + " PATH='" + (dir / "empty") + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "--video needs ffmpeg on PATH (Debian/Ubuntu: apt install ffmpeg)\n");
    r = run_demo("--video '" + (dir / "out.mkv") + "'", nowhere);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "--video " + (dir / "out.mkv") + ": use a .mp4, .mov or .webm file\n");
}

} // namespace video_gpu_test
