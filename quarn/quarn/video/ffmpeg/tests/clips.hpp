#pragma once
// Clips the tests make with the ffmpeg program in a temporary folder, and how the counting
// clip's colours give back each frame's index.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/test_support/run.hpp"
#include "base/test_support/temp_dir.hpp"

namespace quarn::video::ffmpeg::testing {

// Makes `name` in `dir` from the ffmpeg arguments (inputs, codecs) unless it exists; the test
// stops when the program fails.
inline std::string make_clip(const std::filesystem::path& dir, const std::string& name,
                             const std::string& args) {
    const std::filesystem::path out = dir / name;
    if (!std::filesystem::exists(out)) {
        const auto ran = base::test_support::run_shell(std::string(FFMPEG_PROGRAM_PATH) +
                                                       " -hide_banner -loglevel error -nostdin -y " + args +
                                                       " '" + out.string() + "' 2>&1");
        EXPECT_EQ(ran.status, 0) << ran.out;
    }
    return out.string();
}

// 64 × 36 at 30 fps for 2 s, inter-coded with a keyframe every 12 frames; frame N is the
// colour R = 16 + 28·(N mod 8), G = 16 + 28·⌊N / 8⌋, B = 128.
inline std::string counting_clip(const std::filesystem::path& dir) {
    return make_clip(dir, "counting.mp4",
                     "-f lavfi -i \"color=c=black:s=64x36:r=30:d=2,format=rgb24,"
                     "geq=r='16+28*mod(N\\,8)':g='16+28*floor(N/8)':b=128\" "
                     "-c:v libx264 -g 12 -keyint_min 12 -sc_threshold 0 -bf 2 -crf 8 -pix_fmt yuv420p");
}

// The counting clip with a 440 Hz tone under it.
inline std::string counting_with_sound(const std::filesystem::path& dir) {
    return make_clip(dir, "counting-sound.mp4",
                     "-f lavfi -i \"color=c=black:s=64x36:r=30:d=2,format=rgb24,"
                     "geq=r='16+28*mod(N\\,8)':g='16+28*floor(N/8)':b=128\" "
                     "-f lavfi -i sine=frequency=440:duration=2 "
                     "-c:v libx264 -g 12 -bf 2 -crf 8 -pix_fmt yuv420p -c:a aac -shortest");
}

// A 1920 × 1080 clip whose top-left quarter is blue on red, stored turned a quarter turn.
inline std::string turned_clip(const std::filesystem::path& dir) {
    const std::string upright = make_clip(
        dir, "upright.mp4",
        "-f lavfi -i \"color=c=red:s=1920x1080:r=30:d=0.1,drawbox=x=0:y=0:w=960:h=540:c=blue:t=fill\" "
        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    return make_clip(dir, "turned.mp4", "-i '" + upright + "' -c copy -metadata:s:v:0 rotate=90");
}

inline std::string clip_at_25(const std::filesystem::path& dir) {
    return make_clip(dir, "at25.mp4",
                     "-f lavfi -i testsrc=s=64x36:r=25:d=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
}

// A 1 s 440 Hz tone alone.
inline std::string tone(const std::filesystem::path& dir) {
    return make_clip(dir, "tone.wav", "-f lavfi -i sine=frequency=440:duration=1 -c:a pcm_s16le");
}

// The frame index the counting clip's colour stands for.
inline int index_of(double r, double g) {
    return int(std::lround((r - 16) / 28)) + 8 * int(std::lround((g - 16) / 28));
}

// The colour of a BT.601 video-range YCbCr sample.
inline void rgb_of(double y, double cb, double cr, double& r, double& g, double& b) {
    const double yy = (y - 16) * 255.0 / 219.0, u = (cb - 128) * 255.0 / 224.0,
                 v = (cr - 128) * 255.0 / 224.0;
    r = yy + 1.402 * v;
    g = yy - 0.344136 * u - 0.714136 * v;
    b = yy + 1.772 * u;
}

} // namespace quarn::video::ffmpeg::testing
