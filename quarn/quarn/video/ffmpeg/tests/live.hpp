#pragma once
// What the live tests share: the sound device sent to a file (SDL's "disk" driver) and what
// its samples say, waiting on a player, and the index an NV12 picture of the counting clip shows.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "quarn/quarn/video/ffmpeg/tests/clips.hpp"

namespace quarn::video::ffmpeg::testing {

// The file the process's sound device writes (32-bit float stereo at 48 kHz), chosen before the
// device opens and kept for the process.
inline const std::filesystem::path& disk_sound() {
    static const std::filesystem::path path = [] {
        static base::test_support::TempDir dir("quarn-sound");
        const auto p = dir.path / "device.raw";
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", p.c_str(), 1);
        return p;
    }();
    return path;
}

inline std::uintmax_t sound_written() {
    std::error_code ec;
    const auto n = std::filesystem::file_size(disk_sound(), ec);
    return ec ? 0 : n;
}

// The samples of the left channel written since byte `from`.
inline std::vector<float> left_samples_since(std::uintmax_t from) {
    std::vector<float> left;
    std::FILE* f = std::fopen(disk_sound().c_str(), "rb");
    if (!f)
        return left;
    std::fseek(f, long(from), SEEK_SET);
    float frame[2];
    while (std::fread(frame, sizeof frame, 1, f) == 1)
        left.push_back(frame[0]);
    std::fclose(f);
    return left;
}

struct Heard {
    double seconds = 0;   // how long the sound was not silent
    double frequency = 0; // from its zero crossings while it sounded
    float loudest = 0;
};

// Silence is a run of 64 or more samples of exactly zero: the device's padding between players,
// or a gap where a busy machine let the player's queue run dry.
inline Heard listen(const std::vector<float>& left) {
    Heard h;
    std::size_t sounding = 0, zeros = 0;
    int crossings = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        h.loudest = std::max(h.loudest, std::fabs(left[i]));
        zeros = left[i] == 0.0f ? zeros + 1 : 0;
        if (zeros == 64)
            sounding -= 63; // the run so far was counted as sound
        else if (zeros < 64)
            ++sounding;
        if (i > 0 && left[i] != 0.0f && left[i - 1] != 0.0f)
            crossings += (left[i - 1] < 0) != (left[i] < 0);
    }
    h.seconds = double(sounding) / 48000;
    if (sounding > 0)
        h.frequency = crossings / 2.0 / h.seconds;
    return h;
}

template <class Done>
bool wait_until(Done done, double seconds = 15) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return true;
}

// The counting clip's index an NV12 picture shows at its centre.
inline int nv12_index(const AVFrame& f) {
    const int x = f.width / 2, y = f.height / 2;
    const double luma = f.data[0][y * f.linesize[0] + x];
    const std::uint8_t* uv = f.data[1] + (y / 2) * f.linesize[1] + (x / 2) * 2;
    double r, g, b;
    rgb_of(luma, uv[0], uv[1], r, g, b);
    return index_of(r, g);
}

} // namespace quarn::video::ffmpeg::testing
