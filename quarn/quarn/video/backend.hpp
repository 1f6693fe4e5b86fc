#pragma once
// What the video layer needs of a media library: facts about an asset, single pictures decoded
// exactly at a time, and a live player. The playback state, posters, headless frames and the
// tick are the video layer's own and run the same over any backend (tests use a fake one).
//
// Media are outside input: every failure is an error value whose message becomes the video's
// first error, never a crash.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/result.hpp"
#include "quarn/quarn/native_surface/native_surface.hpp"
#include "quarn/quarn/video/handles.hpp"

namespace quarn::video {

// What to play: a file path, or a URL (sent with the video's header pairs).
struct Source {
    enum class Kind : std::uint8_t { Path, Url };
    Kind kind = Kind::Path;
    std::string text;

    static Source path(std::string p) { return {Kind::Path, std::move(p)}; }
    static Source url(std::string u) { return {Kind::Url, std::move(u)}; }
    bool operator==(const Source&) const = default;
};

using Size = std::pair<std::uint32_t, std::uint32_t>; // width, height

// An asset's facts.
struct MediaInfo {
    double duration = 0.0;              // seconds; 0 when the container gives none or a non-finite one
    double frame_duration = 1.0 / 30.0; // seconds; the shortest frame, else the nominal rate's, else 1/30
    std::optional<Size> size;           // as displayed (after the track's rotation); none for sound alone
    bool operator==(const MediaInfo&) const = default;
};

// The longest side of a poster.
inline constexpr std::uint32_t POSTER_SIDE = 1920;

// Pictures of one opened asset, decoded exactly at a time. Used by one thread at a time (the
// headless runner's, or the poster worker's); never by a player.
class FrameDecoder {
  public:
    virtual ~FrameDecoder() = default;
    // The picture showing at media time `t` seconds: upright (the track's rotation applied), as
    // one BGRA plane (`bt709` set, sRGB transfer, not NV12). With `max_side` above 0 it is
    // scaled, keeping its aspect, to fit inside max_side × max_side; never scaled up.
    virtual base::Result<native_surface::FrameBytes> decode(double t, std::uint32_t max_side) = 0;
};

// An opened asset: its facts and, unless it was opened for sound alone, its decoder.
struct Probe {
    MediaInfo info;
    std::unique_ptr<FrameDecoder> decoder;
};

enum class Readiness : std::uint8_t { Unknown, Ready, Failed };

// A picture the player decoded, and the item time it belongs to.
struct Picture {
    native_surface::AvFramePtr frame;
    double time = 0.0;
};

using Clock = native_surface::Clock;

// A live player of one asset. Called on the main thread only (under the video's media lock),
// and never blocks there: no call waits for a decode, a seek or the sound device. It may be
// destroyed on any thread; destruction stops its sound and joins its threads.
class LivePlayer {
  public:
    virtual ~LivePlayer() = default;

    // Unknown until the streams are open and a first picture (or, for sound alone, the first
    // samples) is decoded; Failed on any error after that, with `failure` saying why.
    virtual Readiness readiness() = 0;
    // Why it failed; empty when there is no message ("playback failed" is shown).
    virtual std::string failure() = 0;

    // Known once ready. The displayed size (rotation applied; none for sound alone), the
    // duration in seconds (0 when unknown) and the picture's orientation.
    virtual std::optional<Size> size() = 0;
    virtual double duration() = 0;
    virtual native_surface::Orientation orientation() = 0;

    // Plays at `rate` (> 0) or pauses (0). The clock moves with it.
    virtual void set_rate(float rate) = 0;
    // The rate playing now: 0 while paused, and 0 once the player stopped at the end.
    virtual float rate() = 0;
    // Moves exactly to `t` seconds; `time` reaches it once the seek is done.
    virtual void seek(double t) = 0;
    // Muted, the player writes silence.
    virtual void set_muted(bool muted) = 0;

    // The item time now, in seconds: the audio clock while sound plays, else a steady clock
    // anchored at play and scaled by the rate.
    virtual double time() = 0;
    // The item time at a given instant (the one a frame is expected on screen).
    virtual double time_at(Clock::time_point instant) = 0;
    // The newest decoded picture at or before item time `t` that was not handed out yet; none
    // when there is no new one.
    virtual std::optional<Picture> take_picture(double t) = 0;

    // True while the player has work that only the periodic tick observes (e.g. sound playing
    // on with no surface pulling it); it keeps the tick running.
    virtual bool needs_tick() = 0;
};

class Backend {
  public:
    virtual ~Backend() = default;

    // Opens and probes an asset; any thread. Sound alone: facts only (frame duration 1/30, no
    // size, no decoder). Errors: "invalid URL: " and the text, "no such file: " and the path,
    // "no playable video track", "no playable audio track (…)", "video track has no size",
    // or the media library's own message.
    virtual base::Result<Probe> probe(const Source& source, std::span<const Header> headers,
                                      bool audio_only) = 0;

    // A live player of the asset; main thread. Opening may go on in the background: an asset
    // that can't be played shows as `Readiness::Failed` later, or as an error here.
    virtual base::Result<std::unique_ptr<LivePlayer>>
    make_player(const Source& source, std::span<const Header> headers, bool audio_only) = 0;
};

} // namespace quarn::video
