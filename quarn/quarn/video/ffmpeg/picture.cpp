/*
 * Decodes the picture showing at a given time and turns it into upright BGRA. A request goes from
 * seconds to stream ticks, then to a frame found by decoding on or by seeking, then through the
 * SDR conversion to scaling, premultiplying and turning. The decoder remembers the frame shown
 * last and at most one frame beyond it, so rising times mostly decode straight on. That state
 * holds only for the current read position, so a seek clears it together with the codec's buffers.
 */
#include "quarn/quarn/video/ffmpeg/picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace quarn::video::ffmpeg {

namespace {

using native_surface::orientation_entry;

// Only quarter turns and flips are drawn turned; anything else stays upright.
bool swaps_sides(native_surface::Orientation o) { return orientation_entry(o, 0) == 0; }

// Picks the matrix for reading the frame's YUV. An untagged frame is judged by height: 576 rows
// count as BT.601, 720 as BT.709.
int colorspace_of(const AVFrame& f) {
    switch (f.colorspace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_UNSPECIFIED:
        return f.height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    default:
        return SWS_CS_ITU601;
    }
}

} // namespace

// Takes the size as decoded and returns it as displayed, so a quarter turn swaps the sides first.
// With `max_side` 1920, 4000 × 3000 gets a scale of 0.48 and becomes 1920 × 1440. The clamp keeps
// a very thin picture at least one pixel wide. A `max_side` of 0 means no limit.
Size fitted_size(std::uint32_t width, std::uint32_t height, native_surface::Orientation o,
                 std::uint32_t max_side) {
    if (swaps_sides(o))
        std::swap(width, height);
    const std::uint32_t longest = std::max(width, height);
    if (max_side == 0 || longest <= max_side)
        return {width, height};
    const double s = double(max_side) / double(longest);
    const auto side = [&](std::uint32_t v) {
        return std::clamp<std::uint32_t>(std::uint32_t(std::lround(v * s)), 1, max_side);
    };
    return {side(width), side(height)};
}

// Moves each four-byte pixel to its displayed place; `width` and `height` are those before
// turning. For a 4 × 2 picture with a = 0, b = 1, c = -1, d = 0, `ox` is 1, `oy` is 0 and `out_w`
// is 2, so pixel (3, 0) lands at (1, 3), the last of the eight.
std::vector<std::uint8_t> turn_bgra(const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                                    std::uint32_t height, native_surface::Orientation o) {
    const int a = orientation_entry(o, 0), b = orientation_entry(o, 1);
    const int c = orientation_entry(o, 2), d = orientation_entry(o, 3);
    const std::int64_t w = width, h = height;
    const std::int64_t out_w = swaps_sides(o) ? h : w;
    // Displayed x' = a·x + c·y, y' = b·x + d·y, moved so the picture starts at (0, 0).
    const std::int64_t ox = (a < 0 ? w - 1 : 0) + (c < 0 ? h - 1 : 0);
    const std::int64_t oy = (b < 0 ? w - 1 : 0) + (d < 0 ? h - 1 : 0);
    std::vector<std::uint8_t> out(pixels.size());
    const auto* src = reinterpret_cast<const std::uint32_t*>(pixels.data());
    auto* dst = reinterpret_cast<std::uint32_t*>(out.data());
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            const std::int64_t tx = a * x + c * y + ox, ty = b * x + d * y + oy;
            dst[ty * out_w + tx] = src[y * w + x];
        }
    return out;
}

base::Result<native_surface::FrameBytes> to_bgra(const AVFrame& frame, native_surface::Orientation o,
                                                 std::uint32_t max_side, SwsPtr& sws) {
    if (frame.width < 1 || frame.height < 1)
        return base::Error::new_with(base::Code::Io, "decoded an empty frame");
    const std::uint32_t fw = std::uint32_t(frame.width), fh = std::uint32_t(frame.height);
    // Not a quarter turn or a flip: the picture is drawn upright.
    if (orientation_entry(o, 0) == 0 && orientation_entry(o, 1) == 0)
        o = native_surface::IDENTITY;
    // This is the displayed size. The limit is checked on it, then the sides are swapped back,
    // because swscale works on the picture before it is turned.
    auto [out_w, out_h] = fitted_size(fw, fh, o, max_side);
    // Refused before its pixels are made: no surface could take it.
    if (out_w > native_surface::MAX_SIDE || out_h > native_surface::MAX_SIDE)
        return base::Error::invalid_params("decoded a frame of " + std::to_string(frame.width) + " × " +
                                           std::to_string(frame.height) + " pixels");
    if (swaps_sides(o))
        std::swap(out_w, out_h); // the size before turning
    const bool scaled = out_w != fw || out_h != fh;
    sws.reset(sws_getCachedContext(sws.release(), frame.width, frame.height, AVPixelFormat(frame.format),
                                   int(out_w), int(out_h), AV_PIX_FMT_BGRA, scaled ? SWS_BICUBIC : SWS_POINT,
                                   nullptr, nullptr, nullptr));
    if (!sws)
        return base::Error::new_with(base::Code::Unsupported,
                                     std::string("can't convert frames of format ") +
                                         (av_get_pix_fmt_name(AVPixelFormat(frame.format))
                                              ? av_get_pix_fmt_name(AVPixelFormat(frame.format))
                                              : "unknown"));
    const int* table = sws_getCoefficients(colorspace_of(frame));
    // Set on each call, because a reused context is matched by size and format, not by the frame's
    // matrix or range. The output is full range, with brightness 0 and contrast and saturation at
    // 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(sws.get(), table, full_range(frame) ? 1 : 0, sws_getCoefficients(SWS_CS_ITU709),
                             1, 0, 1 << 16, 1 << 16);

    std::vector<std::uint8_t> pixels(std::size_t(out_w) * out_h * 4);
    std::uint8_t* dst[4] = {pixels.data(), nullptr, nullptr, nullptr};
    int dst_stride[4] = {int(out_w * 4), 0, 0, 0};
    const int rows = sws_scale(sws.get(), frame.data, frame.linesize, 0, frame.height, dst, dst_stride);
    // Zero rows is a failure too but carries no error code, so one is supplied for the message.
    if (rows <= 0)
        return media_error("can't convert the frame", rows < 0 ? rows : AVERROR(EINVAL));

    // Surfaces take premultiplied BGRA; a picture with its own alpha comes straight.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    if (desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA))
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            const unsigned alpha = pixels[i + 3];
            // Adding 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255, which is 100. At
            // alpha 255 the value is unchanged.
            for (int k = 0; k < 3; ++k)
                pixels[i + k] = std::uint8_t((pixels[i + k] * alpha + 127) / 255);
        }

    native_surface::FrameBytes bytes;
    bytes.width = out_w;
    bytes.height = out_h;
    if (o != native_surface::IDENTITY) {
        bytes.plane0 = turn_bgra(pixels, out_w, out_h, o);
        if (swaps_sides(o))
            std::swap(bytes.width, bytes.height);
    } else {
        bytes.plane0 = std::move(pixels);
    }
    bytes.bt709 = true;
    bytes.transfer = native_surface::Transfer::Srgb;
    bytes.nv12 = false;
    return bytes;
}

base::Result<std::unique_ptr<PictureDecoder>> PictureDecoder::open(InputPtr input, const Facts& facts) {
    KESTRIN_ASSERT(input && facts.video >= 0 && unsigned(facts.video) < input->nb_streams,
                   "a picture decoder needs the asset's video stream");
    std::unique_ptr<PictureDecoder> d(new PictureDecoder());
    d->stream_ = input->streams[facts.video];
    // Packets of the other streams are dropped by the demuxer, which saves reading sound that
    // nobody decodes.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (int(i) != facts.video)
            input->streams[i]->discard = AVDISCARD_ALL;
    d->codec_ = TRY(open_decoder(*d->stream_));
    d->orientation_ = facts.orientation;
    const AVRational tb = d->stream_->time_base;
    // The container's start is in microseconds, while `origin_` is in stream ticks: 1400000 at a
    // time base of 1/90000 becomes 126000. Media time 0 maps to it.
    if (input->start_time != AV_NOPTS_VALUE)
        d->origin_ = av_rescale_q(input->start_time, AV_TIME_BASE_Q, tb);
    // One frame's length in ticks, 3600 for 1/25 s at 1/90000. At least 1, so guessed timestamps
    // still advance with a coarse time base.
    d->step_ = std::max<std::int64_t>(1, std::llround(facts.info.frame_duration * tb.den / tb.num));
    d->packet_ = new_packet();
    // `stream_` points into the format context, which stays at the same address when its owner is
    // moved.
    d->input_ = std::move(input);
    return d;
}

base::Result<native_surface::FrameBytes> PictureDecoder::decode(double t, std::uint32_t max_side) {
    const AVRational tb = stream_->time_base;
    // A negative or non-finite time means the start. The cap on the next line keeps the cast to 64
    // bits in range and leaves room to add `origin_`.
    double ticks = std::isfinite(t) ? std::max(t, 0.0) * tb.den / tb.num : 0.0;
    ticks = std::min(ticks, double(std::numeric_limits<std::int64_t>::max() / 2));
    const AVFrame* frame = TRY(frame_at(origin_ + std::int64_t(std::floor(ticks))));
    const AVFrame* sdr = TRY(sdr_.convert(*frame));
    return to_bgra(*sdr, orientation_, max_side, sws_);
}

// Tells whether `target` can be reached by decoding on, without a seek. Once positioned, that
// needs a shown frame no later than the target, since decoding can't go back.
bool PictureDecoder::forward_reaches(std::int64_t target) const {
    if (positioned_ && (!shown_ || target < shown_pts_))
        return false;
    auto* stream = const_cast<AVStream*>(stream_);
    // Decoding on is exact when no keyframe lies between where decoding stands (the frame shown,
    // or the start of a fresh input) and the target.
    const int index = av_index_search_timestamp(stream, target, AVSEEK_FLAG_BACKWARD);
    if (index >= 0) {
        if (!positioned_)
            return index == 0;
        // The next frame out (decoded already, or the one after the shown) may be that keyframe.
        const AVIndexEntry* entry = avformat_index_get_entry(stream, index);
        return entry && entry->timestamp <= (ahead_ ? ahead_pts_ : shown_pts_);
    }
    // Without an index, decoding on beats a seek for the next two seconds.
    const AVRational tb = stream_->time_base;
    // At a time base of 1/90000 this is 180000 ticks.
    const std::int64_t two_seconds = 2 * std::int64_t(tb.den) / std::max(tb.num, 1);
    return target - (positioned_ ? shown_pts_ : origin_) <= two_seconds;
}

base::Result<void> PictureDecoder::seek_before(std::int64_t target) {
    ++seeks_;
    int e = av_seek_frame(input_.get(), stream_->index, target, AVSEEK_FLAG_BACKWARD);
    if (e < 0) // before the first keyframe: from wherever the stream starts
        e = avformat_seek_file(input_.get(), stream_->index, std::numeric_limits<std::int64_t>::min(), target,
                               target, 0);
    if (e < 0)
        return media_error("can't seek in the media", e);
    // Without the flush the codec could still give out frames from the old position. It also lets
    // a codec that was drained at the end accept packets again.
    avcodec_flush_buffers(codec_.get());
    shown_.reset();
    ahead_.reset();
    positioned_ = true;
    drained_ = flushing_ = false;
    return base::ok();
}

// Decodes one frame into `ahead_`, or returns false once the codec is drained. It asks the codec
// for a frame first and reads a packet only when told that more input is needed.
base::Result<bool> PictureDecoder::next_frame() {
    while (!drained_) {
        FramePtr frame = new_frame();
        int e = avcodec_receive_frame(codec_.get(), frame.get());
        if (e == 0) {
            ++frames_decoded_;
            std::int64_t pts = frame->best_effort_timestamp;
            // A frame without a timestamp follows the shown one by one step; the first after
            // opening or seeking gets `origin_`.
            if (pts == AV_NOPTS_VALUE)
                pts = (shown_ ? shown_pts_ : origin_ - step_) + step_;
            ahead_ = std::move(frame);
            ahead_pts_ = pts;
            return true;
        }
        if (e == AVERROR_EOF) {
            drained_ = true;
            break;
        }
        if (e != AVERROR(EAGAIN))
            return media_error("can't decode the video", e);
        // The codec wants input: the next packet of the video stream, or the end.
        e = av_read_frame(input_.get(), packet_.get());
        if (e == AVERROR_EOF) {
            // After the null packet the codec should only give out its delayed frames and then
            // end. If it asks for input again, stopping here prevents an endless loop.
            if (flushing_)
                return media_error("can't decode the video", e);
            flushing_ = true;
            avcodec_send_packet(codec_.get(), nullptr);
            continue;
        }
        if (e < 0)
            return media_error("can't read the media", e);
        if (packet_->stream_index == stream_->index) {
            e = avcodec_send_packet(codec_.get(), packet_.get());
            // A damaged packet is passed over, as players do; the codec resynchronises.
            if (e < 0 && e != AVERROR(EAGAIN) && e != AVERROR_INVALIDDATA) {
                av_packet_unref(packet_.get());
                return media_error("can't decode the video", e);
            }
        }
        av_packet_unref(packet_.get());
    }
    return false;
}

// Advances until the next frame lies past the target. With frames at 0, 3600 and 7200 and a target
// of 4500, 3600 is shown and 7200 waits in `ahead_` for a later call. Past the end, the last frame
// stays shown. The pointer returned belongs to `shown_`, so a later call may invalidate it.
base::Result<const AVFrame*> PictureDecoder::frame_at(std::int64_t target) {
    if (!forward_reaches(target))
        TRY(seek_before(target));
    positioned_ = true;
    for (;;) {
        if (!ahead_ && !TRY(next_frame()))
            break;
        if (ahead_pts_ > target && shown_)
            break;
        // The first frame after a seek may lie past the target: nothing earlier shows.
        const bool past = ahead_pts_ > target;
        shown_ = std::move(ahead_);
        shown_pts_ = ahead_pts_;
        if (past)
            break;
    }
    if (!shown_)
        return base::Error::new_with(base::Code::Io, "the video has no pictures");
    return static_cast<const AVFrame*>(shown_.get());
}

} // namespace quarn::video::ffmpeg
