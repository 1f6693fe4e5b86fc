/*
 * Carries one headless run from its script to its closing report. load_script fixes the events and
 * the frame plan, and size_target the pixel size; start_gpu builds the target, the readback ring
 * and the delivery settings from both, so it must come after them. run_frames applies the events
 * due before each frame and then calls frame, which steps the host, draws if something needs the
 * pixels and passes them through the ring to delivery_. Pixels can therefore arrive later than the
 * frame they belong to, and a tag travels with them. finish drains the ring before it closes the
 * outputs.
 */
#include "quarn/quarn/tooling_run/context.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "quarn/quarn/clipboard/memory.hpp"
#include "quarn/quarn/clipboard/service.hpp"
#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/record/writer.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/quarn/runtime/draw/draw.hpp"
#include "quarn/quarn/runtime/frame/viewport.hpp"
#include "quarn/quarn/tooling/crop.hpp"
#include "quarn/quarn/tooling/desktop.hpp"
#include "quarn/quarn/tooling/script.hpp"
#include "quarn/quarn/tooling/strip.hpp"
#include "quarn/quarn/tooling_run/elements.hpp"
#include "quarn/quarn/tooling_run/replay.hpp"
#include "quarn/quarn/tooling_run/tree.hpp"

namespace quarn::tooling {

namespace {

constexpr double MAX_SIDE = 16384;
// An event is due in the frame whose time reaches it within a nanosecond, so 0.5 s at 60 fps
// lands on frame 30 whatever the rounding of 30 × (1 / 60).
constexpr double DUE_SLACK = 1e-9;

std::string number(double v) { return report::plain(v); }

} // namespace

waker::Waker noop_wake() {
    return std::make_shared<const std::function<void()>>([] {});
}

void use_memory_clipboard() {
    // A clipboard that is already installed is kept.
    if (!clipboard::service::installed())
        clipboard::service::install(&clipboard::memory_clipboard());
}

std::optional<std::uint32_t> pixel_side(double points, double scale) {
    const double px = std::round(points * scale);
    // Checked before the cast, because converting NaN or an out-of-range double to an integer is
    // undefined. 0.2 points at scale 2 rounds to 0 and is refused.
    if (!std::isfinite(px) || px < 1 || px > MAX_SIDE)
        return std::nullopt;
    return std::uint32_t(px);
}

// Members are destroyed in reverse order, so this struct's hold on the device outlasts its
// renderers, target and ring.
struct RunContext::Gpu {
    std::shared_ptr<gpu::Device> device;
    gpu::Format format = gpu::Format::Rgba8Srgb;
    std::unique_ptr<render::Renderer> renderer;
    std::unique_ptr<render::Offscreen> target;
    std::unique_ptr<record::Readback> ring;
    std::unique_ptr<render::Renderer> caps_renderer; // the key caps' own
};

RunContext::RunContext(const args::Args& a, Clock::time_point start)
    : args(a), start_(start), state_at_(start), runtime_at_(start), loop_at_(start) {}

// Defaulted here because the unique_ptr members need complete types to delete, and the header only
// declares them.
RunContext::~RunContext() = default;

double RunContext::since(Clock::time_point from) const {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

void RunContext::load_script() {
    const std::optional<json::Value> doc = read_script(args);
    if (doc)
        events = script::parse_events(tooling::load_script(*doc));
    // The plan is made from the events, so they are parsed first; without a script the list stays
    // empty.
    auto planned = Timeline::of(args, events);
    if (!planned)
        args::die(planned.error().message);
    timeline = *planned;
    desktop = tooling::desktop(args, doc ? &*doc : nullptr);
}

void RunContext::size_target(std::pair<float, float> points,
                             std::optional<std::pair<std::uint32_t, std::uint32_t>> pixels) {
    scale = args.scale.value_or(2.0f);
    viewport = points;
    // A size given in the arguments wins over the program's pixel size. Otherwise 1080 pixels at
    // scale 2 become 540 points, which pixel_side turns back into 1080.
    if (pixels && !args.size)
        viewport = {float(double(pixels->first) / scale), float(double(pixels->second) / scale)};
    const auto w = pixel_side(viewport.first, scale), h = pixel_side(viewport.second, scale);
    if (!w || !h)
        args::die("a window of " + number(viewport.first) + " × " + number(viewport.second) +
                  " points at scale " + number(scale) + " is not 1 to 16384 pixels a side");
    width = *w;
    height = *h;
}

void RunContext::start_video() {
    writer_ = std::make_unique<record::Writer>(width, height);
    // Before any device or frame: a missing encoder or a bad name ends the run at once.
    if (args.video)
        if (auto started = writer_->video(*args.video, timeline.fps); !started)
            args::die(started.error().message);
}

void RunContext::placed_line(std::string_view line) {
    // The view need not end in a null character, so its length is passed along.
    std::printf("%.*s\n", int(line.size()), line.data());
    std::fflush(stdout);
    constexpr std::string_view PREFIX = "quarn-placed ";
    // Each placement replaces the one before, so the tree shows the latest. Lines without the
    // prefix are printed only.
    if (line.starts_with(PREFIX))
        placed_ = std::string(line.substr(PREFIX.size()));
}

void RunContext::start_gpu(runtime::RuntimeCore& rt, const Chrome& chrome) {
    dark_ = rt.options.dark;
    const Clock::time_point began = Clock::now();
    auto opened = render::Gpu::try_for(render::Gpu::instance(), nullptr, hook ? hook->features() : 0, false);
    if (!opened)
        args::die(opened.error().message);
    gpu_ = std::make_unique<Gpu>();
    gpu_->device = opened->device;
    // The renderer, the target and the key caps' renderer share this format, since they all draw
    // into the same texture.
    gpu_->format = rt.options.blends_srgb ? gpu::Format::Rgba8Srgb : gpu::Format::Rgba8Unorm;
    gpu_->renderer = std::make_unique<render::Renderer>(gpu_->device, gpu_->format);
    gpu_->target = std::make_unique<render::Offscreen>(
        render::Offscreen::with_format(gpu_->device, width, height, gpu_->format));
    gpu_->ring = std::make_unique<record::Readback>(*gpu_->device, *gpu_->target);
    if (args.keys != args::KeysCorner::Off || args.pointer) {
        caps_ = std::make_unique<keycaps::Drawing>(keycaps::Overlay(args.keys, args.pointer), viewport.first,
                                                   viewport.second, scale);
        gpu_->caps_renderer = std::make_unique<render::Renderer>(gpu_->device, gpu_->format);
    }
    gpu_init_ms_ = since(began);

    // start_video may have made the writer already, with a video open in it. Without one, a plain
    // writer is made, because delivery and finish use it unconditionally.
    if (!writer_)
        writer_ = std::make_unique<record::Writer>(width, height);
    // delivery_ keeps plain pointers to the arguments and the writer, so writer_ must not be
    // replaced from here on.
    delivery_.args = &args;
    delivery_.chrome = chrome;
    delivery_.width = width;
    delivery_.height = height;
    delivery_.scale = scale;
    delivery_.regions = strip::regions_of(args, scale);
    delivery_.gap = strip::gap_of(scale);
    delivery_.writer = writer_.get();
    delivery_.start = timeline.start;
    if (args.strip) {
        std::uint32_t tw = 0, th = 0;
        strip::tile_size(width, height, delivery_.regions, delivery_.gap, tw, th);
        const std::uint64_t every = args.every ? args.every : 1;
        // The tile count rounds up: 10 frames with every = 4 give (10 + 3) / 4 = 3 tiles, for
        // offsets 0, 4 and 8.
        strip::check_budget(tw, th, (timeline.frames + every - 1) / every);
    }
    // The tree lists the runtime's warnings from the start of the run.
    if (args.tree)
        rt.diagnostics.emplace();
    if (args.trace) {
        trace_ = Trace::open(*args.trace, viewport.first, viewport.second, timeline.fps, scale);
        trace_->trace_all = args.trace_all;
        rt.trace_open = true;
        rt.trace_notes.clear();
    }
}

void RunContext::deliver(std::vector<record::ReadFrame> frames) {
    for (record::ReadFrame& f : frames)
        record::deliver_frame(delivery_, f.tag, std::move(f.pixels));
}

void RunContext::run_frames(runtime::RuntimeCore& rt, quarn::host::HeadlessHost& host,
                            quarn::host::RuntimePort& adapter) {
    loop_at_ = Clock::now();
    Replay replay{rt, adapter, [&host] { host.reopen_hook(host.shown()); }};
    // An event at time 0 meets a laid-out tree: one frame of length 0 comes first.
    for (const Ev& e : events) {
        // A mark does not call for a laid-out tree, so the first event of another kind decides. A
        // mark at 0 followed by a press at 1 s adds no extra frame.
        if (std::holds_alternative<kind::Mark>(e.kind))
            continue;
        if (e.time <= DUE_SLACK) {
            host.turn(0);
            host.frame(0);
            adapter.open_pending_popup();
        }
        break;
    }
    // timeline.last is inclusive. Time is computed from n instead of summed, so rounding errors do
    // not build up over a long run.
    for (std::uint64_t n = 0; n <= timeline.last; ++n) {
        const double t = double(n) * timeline.interval;
        // Needs the events in time order, since a later one at the head would hold back those
        // behind it. Events due after the last frame are not applied.
        while (next_event_ < events.size() && events[next_event_].time <= t + DUE_SLACK) {
            const Ev& e = events[next_event_++];
            replay.apply(e);
            // After the event, so a press names the point it was resolved to.
            if (caps_)
                caps_->overlay().event(e, replay.press_point);
        }
        frame(rt, host, adapter, n);
    }
    finish(rt);
}

void RunContext::frame(runtime::RuntimeCore& rt, quarn::host::HeadlessHost& host,
                       quarn::host::RuntimePort& adapter, std::uint64_t n) {
    const Clock::time_point began = Clock::now();
    const double t = double(n) * timeline.interval;
    host.turn(t);
    // Frame 0 has length 0, so nothing advances before time 0.
    bool wanted = host.frame(n == 0 ? 0 : timeline.interval);
    adapter.open_pending_popup();
    // Placements the frame's handlers asked for are printed with this frame's time.
    host.turn(t);

    Gpu& g = *gpu_;
    const std::uint64_t every = args.every ? args.every : 1;
    // The first test guards the unsigned subtraction, which would wrap for frames before the
    // start.
    const bool in_range = n >= timeline.start && n - timeline.start < timeline.frames;
    FrameTag tag;
    tag.index = n;
    // With start 10 and every 3, frames 10, 13 and 16 are dumped, up to the end of the range.
    tag.dump = in_range && (args.out || args.strip) && (n - timeline.start) % every == 0;
    // Every frame of the range goes to the video; --every thins only the files.
    tag.video = in_range && args.video.has_value();
    // Does not depend on the range, so a snapshot can be taken outside it.
    tag.snapshot = n == timeline.at && args.snap.has_value();
    const bool first_pixels = n == 0 && args.first_pixels;
    const bool read = tag.dump || tag.video || tag.snapshot || first_pixels;
    // A frame no output reads is stepped and not drawn: on a software GPU drawing is most of a
    // run's time. A program's own GPU work is recorded every frame, since it may carry over.
    std::unique_ptr<gpu::Encoder> encoder = read || hook ? g.device->encoder() : nullptr;
    if (hook) {
        HookFrame f{g.device.get(),
                    encoder.get(),
                    &g.target->texture,
                    &rt,
                    g.renderer.get(),
                    g.format,
                    width,
                    height,
                    t,
                    since(began)};
        // The hook stands first in the expression, so it records even when another frame is wanted
        // already.
        wanted = hook->record(f) || wanted;
    } else if (encoder) {
        const auto c = runtime::root_clear_color(rt, false, g.format == gpu::Format::Rgba8Srgb);
        runtime::draw::draw_frame(rt, *g.renderer, *encoder, g.target->texture, {c[0], c[1], c[2], c[3]},
                                  {width, height});
    }
    // Comes after the window's drawing, because the caps lie on top. It runs without an encoder
    // too, so their animation keeps time through undrawn frames.
    if (caps_)
        draw_caps(rt, encoder.get(), n);

    if (tag.snapshot && (args.crop_key || args.playground.given)) {
        // The snapshot's pixels may be delivered some frames later, when the tree has moved on, so
        // its crop is resolved against the tree of this frame.
        delivery_.snap_crop = crop::resolve_key(crop_nodes(rt), args, width, height, scale);
    }
    if (read) {
        // A frame pushed out to make room still has to reach its outputs, so it is delivered here.
        if (auto oldest = g.ring->make_room(*g.device))
            record::deliver_frame(delivery_, oldest->tag, std::move(oldest->pixels));
        // The ring records into the encoder, so this must come before the encoder is handed over
        // for submission; the ring is told afterwards.
        g.ring->submit(*encoder, *g.target, tag);
        g.renderer->submit(std::move(encoder));
        g.ring->submitted();
    } else if (encoder) {
        g.renderer->submit(std::move(encoder));
    }
    // Taken before the pixel reads below, so waiting there does not count as frame time.
    const double cpu_ms = since(began);
    times_.add(n, cpu_ms, wanted);
    if (trace_)
        trace_->write_frame(rt, {}, t * 1000.0, cpu_ms);
    if (hook)
        g.device->poll(true);

    if (first_pixels) {
        const Clock::time_point wait_began = Clock::now();
        // This is frame 0 and the ring held nothing before it, so back() is this frame.
        std::vector<record::ReadFrame> frames = g.ring->flush(*g.device);
        report::FirstPixels r;
        r.readback_ms = since(wait_began);
        r.frame_cpu_ms = cpu_ms;
        r.gpu_init_ms = gpu_init_ms_;
        r.headless_ms = since(start_);
        r.pixel_bytes = frames.empty() ? 0 : frames.back().pixels.size();
        // These spans come from note_state and note_runtime, which have to be called in that order
        // before the run; a step that was not noted still holds the start time.
        r.runtime_ms = std::chrono::duration<double, std::milli>(runtime_at_ - state_at_).count();
        r.state_ms = std::chrono::duration<double, std::milli>(state_at_ - start_).count();
        const std::string line = report::first_pixels_line(r) + "\n";
        // A reader that went away (a closed pipe) must not see a run that reports success.
        if (std::fputs(line.c_str(), stdout) == EOF || std::fflush(stdout) != 0)
            fail(std::string("quarn: standard output: ") + std::strerror(errno));
        deliver(std::move(frames));
    } else if (read) {
        // Frames that are not handed out here come later, through make_room or the flush in
        // finish.
        deliver(g.ring->ready(*g.device));
    }

    // Needs no pixels, so both reports work on a frame that was not drawn.
    if (n == timeline.at) {
        if (args.chrome) {
            for (const std::string& line : chrome_report(delivery_.chrome, chrome_elements(rt)))
                std::fprintf(stderr, "%s\n", line.c_str());
        }
        if (args.tree)
            write_tree(rt, t);
    }
}

void RunContext::draw_caps(runtime::RuntimeCore& rt, gpu::Encoder* encoder, std::uint64_t n) {
    // Over the window's own background: light caps on a light window, dark on a dark one.
    const std::uint8_t background = runtime::root_background_is_dark(rt, false);
    // A result of 2 passes no background, 1 passes dark and any other value light. The window's
    // own theme goes along as the last argument.
    const bool dark = keycaps::dark_caps(
        args.keys_theme, background == 2 ? std::nullopt : std::optional<bool>(background == 1), !dark_);
    caps_->resize(rt.viewport[0], rt.viewport[1]);
    // Steps the animation before the early return, which skips only the drawing.
    caps_->frame(dark, double(n) * timeline.interval, n == 0 ? 0 : timeline.interval);
    if (!encoder || !caps_->shows())
        return;
    runtime::RuntimeCore& caps = caps_->core();
    gpu_->caps_renderer->prepare(caps.text->atlas().pages(), caps.paint.instances, width, height);
    gpu_->caps_renderer->draw_over(*encoder, gpu_->target->texture);
}

void RunContext::fail(const std::string& message) {
    // The writers read frames out of the GPU's buffers: they stop before the process ends.
    if (writer_)
        (void)writer_->finish();
    args::die(message);
}

void RunContext::write_tree(runtime::RuntimeCore& rt, double t) {
    const std::string text = tree_text(rt, t, placed_);
    std::FILE* f = std::fopen(args.tree->c_str(), "wb");
    if (!f)
        fail(*args.tree + ": " + std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Saved at once, because fclose may overwrite errno.
    const int saved = errno;
    // fclose stands first so that the file is closed even after a short write. Buffered data may
    // fail only at this point, so its result counts as well; an earlier write error takes
    // precedence in the message.
    if (std::fclose(f) != 0 || !written)
        fail(*args.tree + ": " + std::strerror(written ? errno : saved));
}

void RunContext::finish(runtime::RuntimeCore& rt) {
    Gpu& g = *gpu_;
    // The last frames are still in the ring, and they must be delivered while the writer is open.
    deliver(g.ring->flush(*g.device));
    trace_.reset();
    auto finished = writer_->finish();
    if (!finished)
        args::die(finished.error().message);
    // Success can still hold an empty value, and then there is no video line to print.
    if (*finished)
        std::fprintf(stderr, "%s\n",
                     record::video_line(**finished, delivery_.video_frames, timeline.fps).c_str());
    g.device->wait_idle();
    // Waits until after the flush, since the tiles gather in delivery_ as frames are delivered.
    if (args.strip)
        if (auto s = strip::write_strip(*args.strip, delivery_.tiles, delivery_.gap, args.cols); !s)
            args::die(s.error().message);
    report::Closing c;
    // The last index is inclusive, so a plan ending at frame 30 ran 31 frames.
    c.frames = timeline.last + 1;
    c.fps = timeline.fps;
    c.dumped = timeline.frames;
    c.wall_s = since(loop_at_) / 1000.0;
    c.gpu_init_ms = gpu_init_ms_;
    // The instance, node and glyph counts are those the runtime holds at the end, not totals over
    // the run.
    c.instances = rt.paint.instances.size();
    c.layout_nodes = rt.nodes.size();
    c.glyphs = rt.paint.glyphs;
    for (const std::string& line : report::closing_lines(c, times_))
        std::fprintf(stderr, "%s\n", line.c_str());
    if (hook)
        if (auto text = hook->closing())
            std::fprintf(stderr, "%s\n", text->c_str());
    std::fflush(stderr);
}

} // namespace quarn::tooling
