#include "quarn/quarn/video/ffmpeg/sdr.hpp"

#include <cstdio>
#include <string>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace quarn::video::ffmpeg {

namespace {

bool rgb(const AVFrame& f) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f.format));
    return desc && (desc->flags & AV_PIX_FMT_FLAG_RGB);
}

// Files carry the reserved codes now and then; players read them as unspecified.
bool unspecified(AVColorSpace v) { return v == AVCOL_SPC_UNSPECIFIED || v == AVCOL_SPC_RESERVED; }
bool unspecified(AVColorTransferCharacteristic v) {
    return v == AVCOL_TRC_UNSPECIFIED || v == AVCOL_TRC_RESERVED0 || v == AVCOL_TRC_RESERVED;
}
bool unspecified(AVColorPrimaries v) {
    return v == AVCOL_PRI_UNSPECIFIED || v == AVCOL_PRI_RESERVED0 || v == AVCOL_PRI_RESERVED;
}

bool wide(const AVFrame& f) {
    switch (f.color_trc) {
    case AVCOL_TRC_SMPTE2084:
    case AVCOL_TRC_ARIB_STD_B67:
    case AVCOL_TRC_BT2020_10:
    case AVCOL_TRC_BT2020_12:
        return true;
    default:
        return f.color_primaries == AVCOL_PRI_BT2020 || f.colorspace == AVCOL_SPC_BT2020_NCL ||
               f.colorspace == AVCOL_SPC_BT2020_CL;
    }
}

// The curve zscale reads the picture with: BT.1361's, which zscale doesn't know, is BT.709's
// extended below black and above white, and is read as it. SMPTE 428's (digital cinema) passes
// as it is, and zscale refuses it.
int zscale_curve(AVColorTransferCharacteristic trc) {
    if (unspecified(trc) || trc == AVCOL_TRC_BT1361_ECG)
        return AVCOL_TRC_BT709;
    return trc;
}

} // namespace

bool shows_as_is(const AVFrame& f) {
    const bool matrix = rgb(f) || unspecified(f.colorspace) || f.colorspace == AVCOL_SPC_BT709 ||
                        f.colorspace == AVCOL_SPC_BT470BG || f.colorspace == AVCOL_SPC_SMPTE170M;
    const bool curve = unspecified(f.color_trc) || f.color_trc == AVCOL_TRC_BT709 ||
                       f.color_trc == AVCOL_TRC_SMPTE170M || f.color_trc == AVCOL_TRC_IEC61966_2_1;
    const bool primaries = unspecified(f.color_primaries) || f.color_primaries == AVCOL_PRI_BT709 ||
                           f.color_primaries == AVCOL_PRI_BT470BG || f.color_primaries == AVCOL_PRI_SMPTE170M;
    return matrix && curve && primaries;
}

bool full_range(const AVFrame& f) {
    switch (AVPixelFormat(f.format)) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return rgb(f) || f.color_range == AVCOL_RANGE_JPEG;
    }
}

bool high_dynamic_range(const AVFrame& f) {
    return f.color_trc == AVCOL_TRC_SMPTE2084 || f.color_trc == AVCOL_TRC_ARIB_STD_B67;
}

base::Result<const AVFrame*> ToSdr::convert(const AVFrame& frame) {
    if (shows_as_is(frame))
        return &frame;
    // What the picture leaves unspecified is read as its neighbours suggest: a wide-gamut
    // curve or gamut means BT.2020 throughout; otherwise BT.709, or BT.601 at SD sizes.
    Shape s;
    s.width = frame.width;
    s.height = frame.height;
    s.format = frame.format;
    if (rgb(frame))
        s.matrix = AVCOL_SPC_RGB;
    else if (!unspecified(frame.colorspace))
        s.matrix = frame.colorspace;
    else
        s.matrix = wide(frame)          ? AVCOL_SPC_BT2020_NCL
                   : frame.height > 576 ? AVCOL_SPC_BT709
                                        : AVCOL_SPC_SMPTE170M;
    s.transfer = zscale_curve(frame.color_trc);
    if (!unspecified(frame.color_primaries))
        s.primaries = frame.color_primaries;
    else if (wide(frame))
        s.primaries = AVCOL_PRI_BT2020;
    else
        s.primaries = s.matrix == AVCOL_SPC_SMPTE170M || s.matrix == AVCOL_SPC_BT470BG ? AVCOL_PRI_SMPTE170M
                                                                                       : AVCOL_PRI_BT709;
    s.range = full_range(frame) ? 1 : 0;
    if (!graph_ || !(s == shape_)) {
        graph_.reset();
        if (base::Result<void> made = set_up(s); !made)
            return std::move(made).error();
        shape_ = s;
    }
    if (!out_)
        out_ = new_frame();
    av_frame_unref(out_.get());
    int e = av_buffersrc_add_frame_flags(source_, const_cast<AVFrame*>(&frame), AV_BUFFERSRC_FLAG_KEEP_REF);
    if (e >= 0)
        e = av_buffersink_get_frame(sink_, out_.get());
    if (e < 0) {
        // The filters may be left holding half a picture: the next one sets them up afresh.
        graph_.reset();
        return media_error("can't convert this video's colours", e);
    }
    return static_cast<const AVFrame*>(out_.get());
}

base::Result<void> ToSdr::set_up(const Shape& s) {
    graph_.reset(avfilter_graph_alloc());
    KESTRIN_ASSERT(graph_ != nullptr, "avfilter_graph_alloc failed");
    char args[256];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/1:pixel_aspect=1/1", s.width,
                  s.height, s.format);
    int e = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args, nullptr,
                                         graph_.get());
    if (e >= 0)
        e = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                         graph_.get());
    if (e < 0)
        return media_error("can't set up the video's colour conversion", e);
    // Linear light on BT.709's primaries, SDR white at 100 cd/m², in floating point so that
    // highlights survive until the tone map; then BT.709's curve and matrix in video range.
    // Every side of the first step is named: one the picture leaves open is no path to zimg.
    char chain[512];
    std::snprintf(chain, sizeof chain,
                  "zscale=min=%d:tin=%d:pin=%d:rin=%d:t=linear:p=709:npl=100,format=gbrpf32le,"
                  "%szscale=t=709:m=709:r=tv,format=yuv420p",
                  s.matrix, s.transfer, s.primaries, s.range,
                  s.transfer == AVCOL_TRC_SMPTE2084 || s.transfer == AVCOL_TRC_ARIB_STD_B67
                      ? "tonemap=tonemap=mobius:desat=0,"
                      : "");
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    KESTRIN_ASSERT(outputs && inputs, "avfilter_inout_alloc failed");
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source_;
    outputs->pad_idx = 0;
    outputs->next = nullptr;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    e = avfilter_graph_parse_ptr(graph_.get(), chain, &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (e >= 0)
        e = avfilter_graph_config(graph_.get(), nullptr);
    if (e < 0) {
        graph_.reset();
        return media_error("can't set up the video's colour conversion", e);
    }
    return base::ok();
}

} // namespace quarn::video::ffmpeg
