#pragma once
// The facts of an opened asset: which streams play, its duration, the shortest frame, and the
// picture's size and turn as displayed.

#include "base/result.hpp"
#include "quarn/quarn/native_surface/native_surface.hpp"
#include "quarn/quarn/video/backend.hpp"
#include "quarn/quarn/video/ffmpeg/av.hpp"

namespace quarn::video::ffmpeg {

// The 2 × 2 part of a track's display matrix: displayed x' = a·x + c·y, y' = b·x + d·y.
struct Transform {
    double a = 1, b = 0, c = 0, d = 1;
    bool operator==(const Transform&) const = default;
};

struct Facts {
    MediaInfo info;
    Transform transform;
    native_surface::Orientation orientation = native_surface::IDENTITY;
    int video = -1; // stream indices; -1 none
    int audio = -1;
};

// The stream's display matrix, identity without one.
Transform display_transform(const AVStream& stream);

// A coded size as displayed through the transform, each side rounded; either side below 1 fails
// with "video track has no size".
base::Result<Size> displayed_size(int width, int height, const Transform& t);

// The first stream of the kind that a decoder here can read; cover art is no video. -1 none.
int playable_stream(const AVFormatContext& input, AVMediaType kind);

// The seconds one frame shows: the shortest frame (1 / r_frame_rate) when valid, else the
// nominal rate's, else 1/30.
double frame_duration(const AVStream& stream);

// The container's duration in seconds; 0 when it gives none.
double container_duration(const AVFormatContext& input);

// A decoder for the stream, opened; its timestamps in the stream's time base.
base::Result<CodecPtr> open_decoder(const AVStream& stream);

// The facts of an opened asset; for sound alone, frame duration 1/30 and no size. Fails with
// "no playable video track", "no playable audio track (…)" or "video track has no size".
base::Result<Facts> facts_of(const AVFormatContext& input, bool audio_only);

} // namespace quarn::video::ffmpeg
