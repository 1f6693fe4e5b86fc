/*
 * Turns one decoded frame into NV12 with even sides, by the cheapest of three routes: a new
 * reference to the same pixels, a row-by-row repack, or a swscale conversion. The repack and the
 * conversion write into a fresh frame that carries the source's properties, with the colour tags
 * corrected where the new pixels differ from them. The caller keeps the scaling context between
 * calls.
 */
#include "quarn/quarn/video/ffmpeg/nv12.hpp"

#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace quarn::video::ffmpeg {

namespace {

// Format and size must be set before the buffer is requested, since they decide its planes.
// Copying the properties brings over timestamps and colour tags but leaves format and size alone.
FramePtr empty_nv12(const AVFrame& like, int width, int height) {
    FramePtr out = new_frame();
    out->format = AV_PIX_FMT_NV12;
    out->width = width;
    out->height = height;
    KESTRIN_ASSERT(av_frame_get_buffer(out.get(), 0) >= 0, "av_frame_get_buffer failed");
    av_frame_copy_props(out.get(), &like);
    return out;
}

} // namespace

base::Result<FramePtr> to_nv12(const AVFrame& frame, SwsPtr& sws) {
    // Clearing the lowest bit rounds down to even: 1921 × 1081 becomes 1920 × 1080, and a side of
    // 1 becomes 0 and is refused below.
    const int width = frame.width & ~1, height = frame.height & ~1;
    // No surface takes a side above its limit: refused before a copy is made.
    if (width < 2 || height < 2 || !frame.data[0] || frame.width > int(native_surface::MAX_SIDE) ||
        frame.height > int(native_surface::MAX_SIDE))
        return base::Error::invalid_params("decoded a frame of " + std::to_string(frame.width) + " × " +
                                           std::to_string(frame.height) + " pixels");
    const auto format = AVPixelFormat(frame.format);
    if (format == AV_PIX_FMT_NV12 && width == frame.width && height == frame.height) {
        FramePtr ref(av_frame_clone(&frame));
        KESTRIN_ASSERT(ref != nullptr, "av_frame_clone failed");
        return ref;
    }
    FramePtr out = empty_nv12(frame, width, height);
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_NV12) {
        if (format == AV_PIX_FMT_YUVJ420P)
            out->color_range = AVCOL_RANGE_JPEG;
        // Rows are copied one at a time because each frame has its own stride, which may be wider
        // than the picture.
        for (int y = 0; y < height; ++y)
            std::memcpy(out->data[0] + std::ptrdiff_t(y) * out->linesize[0],
                        frame.data[0] + std::ptrdiff_t(y) * frame.linesize[0], std::size_t(width));
        for (int y = 0; y < height / 2; ++y) {
            std::uint8_t* dst = out->data[1] + std::ptrdiff_t(y) * out->linesize[1];
            if (format == AV_PIX_FMT_NV12) {
                std::memcpy(dst, frame.data[1] + std::ptrdiff_t(y) * frame.linesize[1], std::size_t(width));
                continue;
            }
            // Chroma has half the rows and half the columns. For a width of 6 the row becomes u0
            // v0 u1 v1 u2 v2, again 6 bytes.
            const std::uint8_t* u = frame.data[1] + std::ptrdiff_t(y) * frame.linesize[1];
            const std::uint8_t* v = frame.data[2] + std::ptrdiff_t(y) * frame.linesize[2];
            for (int x = 0; x < width / 2; ++x) {
                dst[2 * x] = u[x];
                dst[2 * x + 1] = v[x];
            }
        }
        return out;
    }
    // swscale either returns the context it was given or frees it and makes another, so ownership
    // is released first; otherwise the old one would be freed twice.
    sws.reset(sws_getCachedContext(sws.release(), width, height, format, width, height, AV_PIX_FMT_NV12,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!sws)
        return base::Error::new_with(base::Code::Unsupported, "can't convert this video's pictures");
    if (sws_scale(sws.get(), frame.data, frame.linesize, 0, height, out->data, out->linesize) <= 0)
        return base::Error::new_with(base::Code::Io, "can't convert the video's picture");
    // The conversion writes video range; from RGB it uses the BT.601 matrix.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc && (desc->flags & AV_PIX_FMT_FLAG_RGB))
        out->colorspace = AVCOL_SPC_SMPTE170M;
    if ((desc && (desc->flags & AV_PIX_FMT_FLAG_RGB)) ||
        std::strncmp(av_get_pix_fmt_name(format), "yuvj", 4) == 0)
        out->color_range = AVCOL_RANGE_MPEG;
    return out;
}

} // namespace quarn::video::ffmpeg
