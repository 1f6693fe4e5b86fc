/*
 * Turns decoded audio frames into interleaved float samples at the device's rate, changed in tempo
 * and stamped with media time. At a rate other than 1, feed pushes each frame through a chain of
 * atempo filters and hands what comes out to convert; otherwise the frame goes to convert
 * directly. There the resampler is built on demand and the result is emitted. Media time comes
 * from a single cursor, set by the first frame and advanced by the samples produced, so frames
 * must be fed in order.
 */
#include "quarn/quarn/video/ffmpeg/sound_path.hpp"

#include <cmath>
#include <cstdio>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace quarn::video::ffmpeg {

// Halves or doubles the rate until the rest lies within 0.5 to 2: a rate of 5 gives 2, 2, 1.25,
// and 0.2 gives 0.5, 0.5, 0.8. The product of the steps is the rate.
std::vector<double> tempo_steps(double rate) {
    std::vector<double> steps;
    // Zero and infinity would never leave the loops below; the negated comparison also catches
    // NaN.
    if (!(rate > 0) || !std::isfinite(rate))
        return steps;
    while (rate > 2.0) {
        steps.push_back(2.0);
        rate /= 2.0;
    }
    while (rate < 0.5) {
        steps.push_back(0.5);
        rate /= 0.5;
    }
    // The tolerance keeps a rate of 1, or a rest that differs from it only by rounding, from
    // adding a filter that does nothing.
    if (std::fabs(rate - 1.0) > 1e-9)
        steps.push_back(rate);
    return steps;
}

namespace {

// A native-order layout for the channels (one the resampler and the filters name).
AVChannelLayout native_layout(const AVChannelLayout& given) {
    AVChannelLayout layout{};
    // Any other channel order is replaced by the default layout for the same number of channels,
    // counting at least one.
    if (given.order == AV_CHANNEL_ORDER_NATIVE && given.nb_channels > 0)
        av_channel_layout_copy(&layout, &given);
    else
        av_channel_layout_default(&layout, std::max(given.nb_channels, 1));
    return layout;
}

} // namespace

base::Result<SoundPath> SoundPath::make(const AVCodecContext& codec, sound::Format device, double rate) {
    return make(codec.sample_fmt, codec.sample_rate, codec.ch_layout, device, rate);
}

base::Result<SoundPath> SoundPath::make_for(const AVFrame& frame, sound::Format device, double rate) {
    return make(frame.format, frame.sample_rate, frame.ch_layout, device, rate);
}

bool SoundPath::takes(const AVFrame& frame) const {
    // Without filters the resampler follows any change itself.
    return !graph_ || (frame.format == in_format_ && frame.sample_rate == in_rate_ &&
                       frame.ch_layout.nb_channels == in_layout_.nb_channels);
}

base::Result<SoundPath> SoundPath::make(int format, int sample_rate, const AVChannelLayout& layout,
                                        sound::Format device, double rate) {
    SoundPath p;
    p.device_ = device;
    p.rate_ = rate;
    p.in_layout_ = native_layout(layout);
    p.in_rate_ = sample_rate;
    p.in_format_ = format;
    // Checked before the graph is built, because the source filter's arguments need a real rate
    // and a format that has a name.
    if (p.in_rate_ <= 0 || p.in_format_ < 0)
        return base::Error::invalid_params("the sound track has no sample rate or format");

    const std::vector<double> steps = tempo_steps(rate);
    // With no steps graph_ stays null, which is how feed and takes know that the resampler works
    // alone.
    if (!steps.empty()) {
        p.graph_.reset(avfilter_graph_alloc());
        KESTRIN_ASSERT(p.graph_ != nullptr, "avfilter_graph_alloc failed");
        char layout[128] = {};
        av_channel_layout_describe(&p.in_layout_, layout, sizeof layout);
        char args[512];
        // A time base of one over the sample rate makes each pts unit one sample, which matches
        // how feed numbers its frames.
        std::snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s",
                      p.in_rate_, p.in_rate_, av_get_sample_fmt_name(AVSampleFormat(p.in_format_)), layout);
        // From here e carries the first failure: each later step runs only while it isn't
        // negative, and a single check at the end reports it. The graph owns the filters, so
        // returning early frees them with it.
        int e = avfilter_graph_create_filter(&p.source_, avfilter_get_by_name("abuffer"), "in", args, nullptr,
                                             p.graph_.get());
        if (e >= 0)
            e = avfilter_graph_create_filter(&p.sink_, avfilter_get_by_name("abuffersink"), "out", nullptr,
                                             nullptr, p.graph_.get());
        // Links the filters in a row: for three steps, in, tempo0, tempo1, tempo2, out.
        AVFilterContext* last = p.source_;
        for (std::size_t i = 0; e >= 0 && i < steps.size(); ++i) {
            AVFilterContext* tempo = nullptr;
            char tempo_args[64];
            std::snprintf(tempo_args, sizeof tempo_args, "tempo=%.9f", steps[i]);
            e = avfilter_graph_create_filter(&tempo, avfilter_get_by_name("atempo"),
                                             ("tempo" + std::to_string(i)).c_str(), tempo_args, nullptr,
                                             p.graph_.get());
            if (e >= 0)
                e = avfilter_link(last, 0, tempo, 0);
            last = tempo;
        }
        if (e >= 0)
            e = avfilter_link(last, 0, p.sink_, 0);
        // Configuring has to come last, as it checks the links and settles the formats between the
        // filters.
        if (e >= 0)
            e = avfilter_graph_config(p.graph_.get(), nullptr);
        if (e < 0)
            return media_error("can't set up the sound's rate", e);
    }
    return p;
}

base::Result<void> SoundPath::feed(const AVFrame* frame, double start, const Emit& emit) {
    // Only the first frame's start is used; later ones are ignored and the cursor follows the
    // samples that come out.
    if (frame && !started_) {
        cursor_ = start;
        started_ = true;
    }
    if (!graph_)
        return convert(frame, emit);
    // The filters count time in samples from the first one fed; the clock keeps its own.
    FramePtr in;
    if (frame) {
        // A clone shares the sample data but has its own pts, so the caller's frame stays
        // unchanged.
        in.reset(av_frame_clone(frame));
        KESTRIN_ASSERT(in != nullptr, "av_frame_clone failed");
        // Frames of 1024 samples get 0, 1024, 2048 and so on, whatever media time they started
        // from.
        in->pts = fed_;
        fed_ += frame->nb_samples;
    }
    // A null frame tells the filters that the stream has ended, so they release what they still
    // hold.
    if (const int e = av_buffersrc_add_frame(source_, in.get()); e < 0)
        return media_error("can't change the sound's rate", e);
    FramePtr out = new_frame();
    // One frame in may give none or several out. EAGAIN means the filters want more input and EOF
    // that they are drained; neither is an error.
    for (;;) {
        const int e = av_buffersink_get_frame(sink_, out.get());
        if (e == AVERROR(EAGAIN) || e == AVERROR_EOF)
            break;
        if (e < 0)
            return media_error("can't change the sound's rate", e);
        const base::Result<void> r = convert(out.get(), emit);
        av_frame_unref(out.get());
        if (!r)
            return r;
    }
    // At the end the resampler is flushed too, after the filters' last frames have gone through
    // it.
    return frame ? base::ok() : convert(nullptr, emit);
}

base::Result<void> SoundPath::convert(const AVFrame* frame, const Emit& emit) {
    if (frame && frame->ch_layout.nb_channels < 1)
        return base::Error::invalid_params("the sound has a frame without channels");
    if (frame && (!swr_ || frame->format != in_format_ || frame->sample_rate != in_rate_ ||
                  frame->ch_layout.nb_channels != in_layout_.nb_channels)) {
        // The filters may hand out another format than the decoder's, and a stream may change
        // its channels midway: the resampler follows, reading only the channels each frame has.
        in_format_ = frame->format;
        in_rate_ = frame->sample_rate;
        av_channel_layout_uninit(&in_layout_);
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
            av_channel_layout_copy(&in_layout_, &frame->ch_layout);
        else
            av_channel_layout_default(&in_layout_, frame->ch_layout.nb_channels);
        AVChannelLayout out_layout{};
        av_channel_layout_default(&out_layout, device_.channels);
        SwrContext* raw = nullptr;
        int e = swr_alloc_set_opts2(&raw, &out_layout, AV_SAMPLE_FMT_FLT, device_.rate, &in_layout_,
                                    AVSampleFormat(in_format_), in_rate_, 0, nullptr);
        // Ownership is taken before e is checked, so the error return below frees the context as
        // well.
        swr_.reset(raw);
        if (e >= 0)
            e = swr_init(swr_.get());
        if (e < 0)
            return media_error("can't convert the sound", e);
    }
    // A flush before any frame has arrived finds no resampler, so nothing is held.
    if (!swr_)
        return base::ok();
    const int in_count = frame ? frame->nb_samples : 0;
    // An upper bound that includes samples the resampler still holds; the vector is cut to the
    // real count after converting.
    const int room = swr_get_out_samples(swr_.get(), in_count);
    if (room <= 0)
        return base::ok();
    std::vector<float> samples(std::size_t(room) * std::size_t(device_.channels));
    // Interleaved output has a single plane, so one pointer is enough.
    std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(samples.data())};
    const int got =
        swr_convert(swr_.get(), out, room,
                    frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr, in_count);
    if (got < 0)
        return media_error("can't convert the sound", got);
    samples.resize(std::size_t(got) * std::size_t(device_.channels));
    // Media seconds per device frame: at rate 2 and 48000 Hz it is 1/24000, so 1024 frames move
    // the cursor about 42.7 ms.
    const double step = rate_ / device_.rate;
    const double start = cursor_;
    cursor_ += got * step;
    // The resampler may keep all its input for later; then the cursor stays put and no empty piece
    // is emitted.
    if (got > 0)
        emit(std::move(samples), start, step);
    return base::ok();
}

} // namespace quarn::video::ffmpeg
