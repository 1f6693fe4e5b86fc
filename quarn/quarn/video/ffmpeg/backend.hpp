#pragma once
// The media backend on FFmpeg: assets opened from a path or a URL and probed, pictures decoded
// exactly, and live players whose sound plays through the process's one audio device.

#include <memory>

#include "quarn/quarn/video/backend.hpp"

namespace quarn::video::ffmpeg {

class FfmpegBackend final : public Backend {
  public:
    base::Result<Probe> probe(const Source& source, std::span<const Header> headers,
                              bool audio_only) override;
    base::Result<std::unique_ptr<LivePlayer>>
    make_player(const Source& source, std::span<const Header> headers, bool audio_only) override;
};

} // namespace quarn::video::ffmpeg
