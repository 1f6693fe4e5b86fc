/*
 * Reads an opened FFmpeg input and turns its stream headers into plain facts, and opens decoders
 * for the streams picked. The facts are gathered in one pass: duration and sound stream first,
 * then, unless only sound is wanted, the video stream with its matrix, orientation, displayed size
 * and frame time. No state is kept between calls, and stream indices returned here index
 * `input.streams`, so they hold only for that input.
 */
#include "quarn/quarn/video/ffmpeg/probe.hpp"

#include <cmath>

extern "C" {
#include <libavutil/display.h>
}

namespace quarn::video::ffmpeg {

Transform display_transform(const AVStream& stream) {
    std::size_t size = 0;
    const std::uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // A matrix shorter than nine 32-bit values (36 bytes) counts as none, so the reads below stay
    // in bounds.
    if (!data || size < 9 * sizeof(std::int32_t))
        return {};
    // Rows (a, b, u), (c, d, v), (x, y, w); a to d in 16.16 fixed point.
    const auto* m = reinterpret_cast<const std::int32_t*>(data);
    const auto fixed = [](std::int32_t v) { return double(v) / 65536.0; };
    // Indices 2 and 5 are u and v, hence the jump from 1 to 3. A raw 65536 becomes 1.0, -65536
    // becomes -1.0.
    return {fixed(m[0]), fixed(m[1]), fixed(m[3]), fixed(m[4])};
}

base::Result<Size> displayed_size(int width, int height, const Transform& t) {
    const double w = width, h = height;
    // The absolute value drops the sign a turn or flip brings: 1920 × 1080 with a=0, b=1, c=-1,
    // d=0 gives 1080 × 1920.
    const double dw = std::round(std::fabs(w * t.a + h * t.c));
    const double dh = std::round(std::fabs(w * t.b + h * t.d));
    // Written as a negated "all in range" so that NaN fails too; the upper bound keeps the casts
    // to 32 bits defined.
    if (!(dw >= 1 && dh >= 1 && dw <= 4294967295.0 && dh <= 4294967295.0))
        return base::Error::invalid_params("video track has no size");
    return Size{std::uint32_t(dw), std::uint32_t(dh)};
}

int playable_stream(const AVFormatContext& input, AVMediaType kind) {
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVStream& s = *input.streams[i];
        if (s.codecpar->codec_type != kind || (s.disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        if (avcodec_find_decoder(s.codecpar->codec_id))
            return int(i);
    }
    return -1;
}

double frame_duration(const AVStream& stream) {
    // The rate is inverted: 30000/1001 gives 1001/30000, about 0.0334 s. Checking both parts
    // avoids dividing by zero.
    for (AVRational r : {stream.r_frame_rate, stream.avg_frame_rate})
        if (r.num > 0 && r.den > 0)
            return double(r.den) / double(r.num);
    return 1.0 / 30.0;
}

double container_duration(const AVFormatContext& input) {
    if (input.duration == AV_NOPTS_VALUE || input.duration <= 0)
        return 0.0;
    const double seconds = double(input.duration) / AV_TIME_BASE;
    return std::isfinite(seconds) ? seconds : 0.0;
}

base::Result<CodecPtr> open_decoder(const AVStream& stream) {
    const bool video = stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    const char* track = video ? "video" : "sound";
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec)
        return base::Error::invalid_params(std::string("no decoder for the ") + track + " track");
    CodecPtr c(avcodec_alloc_context3(codec));
    KESTRIN_ASSERT(c != nullptr, "avcodec_alloc_context3 failed");
    if (const int e = avcodec_parameters_to_context(c.get(), stream.codecpar); e < 0)
        return media_error(video ? "can't read the video track" : "can't read the sound track", e);
    // The codec parameters carry no time base, so it is set separately, before the decoder opens.
    c->pkt_timebase = stream.time_base;
    if (const int e = avcodec_open2(c.get(), codec, nullptr); e < 0)
        return media_error(video ? "can't open the video decoder" : "can't open the sound decoder", e);
    return c;
}

base::Result<Facts> facts_of(const AVFormatContext& input, bool audio_only) {
    Facts facts;
    facts.info.duration = container_duration(input);
    facts.audio = playable_stream(input, AVMEDIA_TYPE_AUDIO);
    if (audio_only) {
        // Missing sound is an error only here; a video without it keeps `audio` at -1.
        if (facts.audio < 0)
            return base::Error::invalid_params(
                "no playable audio track (unreachable, or a format FFmpeg can't read)");
        return facts;
    }
    facts.video = playable_stream(input, AVMEDIA_TYPE_VIDEO);
    if (facts.video < 0)
        return base::Error::invalid_params("no playable video track");
    const AVStream& video = *input.streams[facts.video];
    facts.transform = display_transform(video);
    facts.orientation = native_surface::orientation_from_transform(facts.transform.a, facts.transform.b,
                                                                   facts.transform.c, facts.transform.d);
    facts.info.size = TRY(displayed_size(video.codecpar->width, video.codecpar->height, facts.transform));
    facts.info.frame_duration = frame_duration(video);
    return facts;
}

} // namespace quarn::video::ffmpeg
