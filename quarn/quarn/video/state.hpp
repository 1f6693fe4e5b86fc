#pragma once
// A video's playback state, as every part of the video layer reads and writes it under the
// video's state lock, and the frame arithmetic they share.

#include <cstdint>
#include <optional>
#include <string>

#include "quarn/quarn/video/backend.hpp"

namespace quarn::video {

struct PlaybackState {
    // Where a run on the virtual clock started: at clock time `clock` the media was at `media`.
    struct Anchor {
        double clock = 0.0;
        double media = 0.0;
    };

    std::optional<double> seek;     // a pending seek target, seconds
    std::optional<double> duration; // shown to users; set with `info`
    std::optional<Anchor> anchor;
    std::optional<std::uint64_t> decoded; // the frame index last decoded in headless runs
    std::optional<std::string> error;     // the first failure; the video is failed for good
    std::optional<MediaInfo> info;        // known once probed
    double time = 0.0;                    // the media time, seconds
    std::uint64_t version = 0;            // raised at every change others must notice
    std::uint64_t frame_counter = 0;      // the seq of the last frame pushed to a surface
    std::optional<Size> size;             // shown to users
    float rate = 1.0f;
    bool playing = false, looping = false, muted = false, ended = false;
    bool placeholder_shown = false;

    // Keeps the first failure (stops playing, raises the version); later ones are dropped.
    void fail(std::string message);
    // Takes the probed facts: the duration and size shown, the time and a pending seek kept
    // within the duration; raises the version.
    void learn(const MediaInfo& facts);
    // The timeline step on the virtual clock at `t`: the media time of a run anchored where it
    // started (anchored now when it has no anchor, or one in the future); wraps when looping,
    // else ends at the duration.
    void step_timeline(double t);
};

// The frame showing at `time`: its index, clamped to the frames the duration holds.
std::uint64_t frame_index(double time, const MediaInfo& info);
// Where a frame is decoded: its middle, never past the end.
double frame_time(std::uint64_t index, const MediaInfo& info);

} // namespace quarn::video
