#pragma once
// Single pictures decoded exactly: the frame that shows at a media time, found by seeking to the
// keyframe before it and decoding forward, turned upright and converted to BGRA. Steps forward
// in time decode on from where the last one stopped when no keyframe lies between.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/result.hpp"
#include "quarn/quarn/video/backend.hpp"
#include "quarn/quarn/video/ffmpeg/av.hpp"
#include "quarn/quarn/video/ffmpeg/probe.hpp"
#include "quarn/quarn/video/ffmpeg/sdr.hpp"

namespace quarn::video::ffmpeg {

// The displayed size of a `width` × `height` picture turned by `o`, scaled to fit inside
// max_side × max_side (never up; 0 = no limit), each side at least 1.
Size fitted_size(std::uint32_t width, std::uint32_t height, native_surface::Orientation o,
                 std::uint32_t max_side);

// Turns a BGRA picture of `width` × `height` (rows `width` × 4 bytes) as `o` displays it.
std::vector<std::uint8_t> turn_bgra(const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                                    std::uint32_t height, native_surface::Orientation o);

// Converts a decoded frame to one upright BGRA plane, scaled to fit `max_side` (0 = full size).
// `sws` is the conversion kept from the last call, remade when the shapes change.
base::Result<native_surface::FrameBytes> to_bgra(const AVFrame& frame, native_surface::Orientation o,
                                                 std::uint32_t max_side, SwsPtr& sws);

class PictureDecoder final : public FrameDecoder {
  public:
    // Takes the opened asset and the facts read from it (which name its video stream).
    static base::Result<std::unique_ptr<PictureDecoder>> open(InputPtr input, const Facts& facts);

    base::Result<native_surface::FrameBytes> decode(double t, std::uint32_t max_side) override;

    // Pictures decoded since opening (each one the codec handed out), and seeks made.
    std::uint64_t frames_decoded() const { return frames_decoded_; }
    std::uint64_t seeks() const { return seeks_; }

  private:
    PictureDecoder() = default;
    // The decoded frame showing at stream timestamp `target`.
    base::Result<const AVFrame*> frame_at(std::int64_t target);
    base::Result<void> seek_before(std::int64_t target);
    // The next frame from the codec into `ahead_`; false at the end of the stream.
    base::Result<bool> next_frame();
    bool forward_reaches(std::int64_t target) const;

    InputPtr input_;
    CodecPtr codec_;
    PacketPtr packet_;
    SwsPtr sws_;
    ToSdr sdr_;
    const AVStream* stream_ = nullptr;
    native_surface::Orientation orientation_ = native_surface::IDENTITY;
    std::int64_t origin_ = 0; // the stream timestamp of media time 0
    // The frame handed out last and the one decoded after it, each with its timestamp.
    FramePtr shown_, ahead_;
    std::int64_t shown_pts_ = 0, ahead_pts_ = 0, step_ = 1;
    bool positioned_ = false, drained_ = false, flushing_ = false;
    std::uint64_t frames_decoded_ = 0, seeks_ = 0;
};

} // namespace quarn::video::ffmpeg
