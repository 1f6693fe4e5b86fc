// Frames from FFmpeg's decoders: what the renderer can draw of them, read in place.

#include <string>

#include "quarn/quarn/native_surface/native_surface.hpp"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace quarn::native_surface {

void FreeAvFrame::operator()(AVFrame* frame) const { av_frame_free(&frame); }

Frame::Plane Frame::plane(int i) const {
    if (const auto* bytes = std::get_if<Bytes>(&planes)) {
        const auto& p = i == 0 ? bytes->plane0 : bytes->plane1;
        // NV12's second plane has half the rows of Cb, Cr pairs: as many bytes a row as luma.
        const std::size_t stride = kind == FrameKind::Bgra ? std::size_t(width) * 4 : width;
        return {p.data(), stride};
    }
    const AVFrame& f = *std::get<PixelBuffer>(planes).frame;
    return {f.data[i], std::size_t(f.linesize[i])};
}

base::Result<Inspected> inspect_pixel_buffer(const AVFrame& f) {
    const auto bad = [](std::string what) { return base::Error::invalid_params(std::move(what)); };
    Inspected seen;
    if (f.format == AV_PIX_FMT_NV12) {
        seen.kind = f.color_range == AVCOL_RANGE_JPEG ? FrameKind::Nv12FullRange : FrameKind::Nv12VideoRange;
    } else if (f.format == AV_PIX_FMT_BGRA) {
        seen.kind = FrameKind::Bgra;
    } else {
        const char* name = av_get_pix_fmt_name(AVPixelFormat(f.format));
        return bad(std::string("unsupported frame format ") + (name ? name : std::to_string(f.format)) +
                   "; use BGRA or NV12");
    }
    if (f.width < 1 || f.width > int(MAX_SIDE) || f.height < 1 || f.height > int(MAX_SIDE))
        return bad("invalid video dimensions");
    seen.width = std::uint32_t(f.width);
    seen.height = std::uint32_t(f.height);
    const bool nv12 = seen.kind != FrameKind::Bgra;
    if (nv12 && (f.width % 2 != 0 || f.height % 2 != 0 || !f.data[1]))
        return bad("NV12 requires two planes and even dimensions");
    // The planes are read row by row at their line sizes: a plane that is missing, runs
    // bottom-up or has rows shorter than the picture would be read outside its memory.
    const std::size_t row0 = nv12 ? seen.width : std::size_t(seen.width) * 4;
    if (!f.data[0] || f.linesize[0] < 0 || std::size_t(f.linesize[0]) < row0 ||
        (nv12 && (f.linesize[1] < 0 || std::size_t(f.linesize[1]) < seen.width)))
        return bad("video planes must be top-down rows at least the picture's width");
    switch (f.colorspace) {
    case AVCOL_SPC_UNSPECIFIED:
        seen.bt709 = f.height > 576;
        break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        seen.bt709 = false;
        break;
    case AVCOL_SPC_BT709:
        seen.bt709 = true;
        break;
    default:
        return bad("unsupported YCbCr matrix; use BT.601 or BT.709");
    }
    switch (f.color_trc) {
    case AVCOL_TRC_UNSPECIFIED:
        seen.transfer = nv12 ? Transfer::Bt709 : Transfer::Srgb;
        break;
    case AVCOL_TRC_IEC61966_2_1:
        seen.transfer = Transfer::Srgb;
        break;
    case AVCOL_TRC_BT709:
    case AVCOL_TRC_SMPTE170M: // the same curve under the SD name
        seen.transfer = Transfer::Bt709;
        break;
    default:
        return bad("unsupported transfer function; use sRGB or BT.709 (HDR is not supported)");
    }
    return seen;
}

} // namespace quarn::native_surface
