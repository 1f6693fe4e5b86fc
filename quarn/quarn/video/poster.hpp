#pragma once
// Posters: a still picture and the facts of a video without a player, decoded on a worker
// thread ("quarn-poster", one per video at most, alive while requests keep coming). Requests
// coalesce: a request made while a picture is being decoded replaces any older waiting one, so
// only the newest time is decoded next. The main thread applies the result at its next tick or
// pull.

#include <mutex>
#include <optional>
#include <string>

#include "quarn/quarn/native_surface/native_surface.hpp"
#include "quarn/quarn/video/backend.hpp"
#include "quarn/quarn/video/state.hpp"

namespace quarn::video {

class Shared;
struct Player;

// Shared by a video's player record and its worker.
struct PosterSlot {
    enum class Result : std::uint8_t { None, Taken, Failed, Info, Frame };

    std::mutex mutex;
    std::optional<double> request; // the media time wanted; a newer request replaces it
    Result result = Result::None;
    std::string message;                             // with Failed
    std::optional<native_surface::FrameBytes> frame; // with Frame
    std::optional<MediaInfo> facts;                  // delivered with Info and Frame
    bool worker_running = false;
};

// Asks for the picture at `time`; starts the worker unless it runs. Called under the video's
// media lock.
void request_poster(Shared& video, Player& player, double time);

// Applies a finished poster: its failure, its facts, and (when `surface` is given, the video
// has no live player and wants it) its picture. Called under the media and state locks.
void apply_poster(Player& player, PlaybackState& state, const native_surface::NativeSurface* surface);

} // namespace quarn::video
