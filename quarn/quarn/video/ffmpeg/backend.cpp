/*
 * Opens and probes an asset on the calling thread, but hands live playback to a player that opens
 * the asset itself. An error from any step here returns at once as the result.
 */
#include "quarn/quarn/video/ffmpeg/backend.hpp"

#include "quarn/quarn/video/ffmpeg/picture.hpp"
#include "quarn/quarn/video/ffmpeg/player.hpp"
#include "quarn/quarn/video/ffmpeg/probe.hpp"
#include "quarn/quarn/video/ffmpeg/source.hpp"

namespace quarn::video::ffmpeg {

base::Result<Probe> FfmpegBackend::probe(const Source& source, std::span<const Header> headers,
                                         bool audio_only) {
    InputPtr input = TRY(open_input(source, headers));
    const Facts facts = TRY(facts_of(*input, audio_only));
    Probe probe;
    probe.info = facts.info;
    // The facts are read first because the decoder takes over the input. For sound alone the input
    // closes on return and `decoder` stays null.
    if (!audio_only)
        probe.decoder = TRY(PictureDecoder::open(std::move(input), facts));
    return probe;
}

base::Result<std::unique_ptr<LivePlayer>>
FfmpegBackend::make_player(const Source& source, std::span<const Header> headers, bool audio_only) {
    // Only what needs no reading is checked here; the asset opens on the player's own thread.
    TRY(locate(source));
    return std::unique_ptr<LivePlayer>(Player::start(source, headers, audio_only));
}

} // namespace quarn::video::ffmpeg
