#pragma once
// One owner for each FFmpeg object this module makes, and FFmpeg's error codes as text.
// Included by this module's sources only: callers see the backend interface.

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "base/error.hpp"
#include "quarn/quarn/native_surface/native_surface.hpp"

namespace quarn::video::ffmpeg {

struct CloseInput {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct FreeCodec {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FreePacket {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FreeSws {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct FreeSwr {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct FreeGraph {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};

using InputPtr = std::unique_ptr<AVFormatContext, CloseInput>;
using CodecPtr = std::unique_ptr<AVCodecContext, FreeCodec>;
using PacketPtr = std::unique_ptr<AVPacket, FreePacket>;
using FramePtr = native_surface::AvFramePtr;
using SwsPtr = std::unique_ptr<SwsContext, FreeSws>;
using SwrPtr = std::unique_ptr<SwrContext, FreeSwr>;
using GraphPtr = std::unique_ptr<AVFilterGraph, FreeGraph>;

// FFmpeg's sentence for an error code.
inline std::string error_text(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, buf, sizeof buf) < 0)
        return "media error " + std::to_string(code);
    return buf;
}

// A failed FFmpeg call as the video's error: what was being done, and FFmpeg's reason.
inline base::Error media_error(const char* doing, int code) {
    return base::Error::new_with(base::Code::Io, std::string(doing) + ": " + error_text(code));
}

// A frame or packet that could not be allocated: the process is out of memory.
inline FramePtr new_frame() {
    FramePtr f(av_frame_alloc());
    KESTRIN_ASSERT(f != nullptr, "av_frame_alloc failed");
    return f;
}
inline PacketPtr new_packet() {
    PacketPtr p(av_packet_alloc());
    KESTRIN_ASSERT(p != nullptr, "av_packet_alloc failed");
    return p;
}

} // namespace quarn::video::ffmpeg
