/*
 * Runs a program's windows together without a screen and writes the frames out. Setting up turns
 * the script into timed events, places the windows, then opens one GPU device and makes the
 * targets, the writer and the readback ring. Each frame first applies the script's events and
 * window steps, then renders the visible windows, composes them over the backdrop and copies the
 * result into the ring if an output wants it. Pixels leave the ring later than they were drawn, so
 * a tag travels with them to say where they go. Finishing drains the ring before it closes the
 * writer, then prints the report.
 */
#include "quarn/quarn/desktop/run.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "quarn/quarn/desktop/backdrop.hpp"
#include "quarn/quarn/desktop/composer.hpp"
#include "quarn/quarn/desktop/draw_list.hpp"
#include "quarn/quarn/desktop/frame_steps.hpp"
#include "quarn/quarn/desktop/report.hpp"
#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/keycaps/view.hpp"
#include "quarn/quarn/record/deliver.hpp"
#include "quarn/quarn/record/readback.hpp"
#include "quarn/quarn/record/writer.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/quarn/tooling/desktop.hpp"
#include "quarn/quarn/tooling/script.hpp"
#include "quarn/quarn/tooling/strip.hpp"
#include "quarn/quarn/tooling/timeline.hpp"

namespace quarn::desktop {

namespace {

namespace args = tooling::args;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// One window's texture, made again when its size changes.
struct WindowTexture {
    PixelSize size;
    std::shared_ptr<gpu::Texture> texture;
};

class Run {
  public:
    // Keeps a reference to the arguments, so they must outlive the run. The clock starts here, so
    // the set-up time and the wall time in the report both count from construction.
    Run(const args::Args& a, bool accessory) : a_(a), accessory_(accessory), start_(Clock::now()) {}
    ~Run();

    void set_up(tooling::ToolWindows defs, std::size_t selected);
    void frames();
    void finish();

  private:
    // Ends the run, once the writers have stopped reading the frames' buffers.
    [[noreturn]] void fail(const std::string& message);
    // Unwraps a result: a value is moved out, an error ends the run through fail. Since fail
    // checks for a writer first, this also works in set_up before there is one.
    template <class T>
    T checked(base::Result<T> r) {
        if (!r)
            fail(r.error().message);
        if constexpr (!std::is_void_v<T>)
            return std::move(r.value());
    }
    void upload_backdrop(const Backdrop& b);
    void frame(FrameSteps& steps, std::uint64_t k);
    void draw_caps(gpu::Encoder& encoder, std::uint64_t k);
    void deliver(std::vector<record::ReadFrame> frames);
    void write_tree(double t);

    const args::Args& a_;
    const bool accessory_;
    const Clock::time_point start_;
    std::vector<tooling::Ev> events_;
    tooling::Timeline timeline_;
    std::optional<virtual_desktop::VirtualDesktop> desktop_;
    float scale_ = 2;
    geometry::Size points_;
    PixelSize pixels_;
    // Picks the window whose tree and trace are written. It is an index into the stack's windows,
    // as are the indices of textures_.
    std::size_t selected_ = 0;
    std::unique_ptr<WindowStack> stack_;
    std::shared_ptr<SharedStateLog> state_log_ = std::make_shared<SharedStateLog>();

    std::shared_ptr<gpu::Device> device_;
    std::uint32_t limit_ = 0; // the device's largest 2-D texture side
    std::unique_ptr<Composer> composer_;
    std::shared_ptr<gpu::Texture> backdrop_;
    std::vector<WindowTexture> textures_; // by window index
    std::unique_ptr<record::Writer> writer_;
    std::unique_ptr<render::Offscreen> target_;
    std::unique_ptr<record::Readback> ring_;
    std::unique_ptr<keycaps::Drawing> caps_;
    std::unique_ptr<render::Renderer> caps_renderer_;
    // Holds plain pointers to the arguments and to the writer, so it must not be used once either
    // is gone. It also gathers the strip's tiles and the count of video frames that finish reads.
    record::Delivery delivery_;
    double gpu_init_ms_ = 0;
    double cpu_sum_ms_ = 0;
    std::uint64_t frame_count_ = 0;
};

// The windows go first, while the device and the readback ring they may share are still here.
Run::~Run() { stack_.reset(); }

// The writer's own result is dropped, because the run already has the error it will end with.
void Run::fail(const std::string& message) {
    if (writer_)
        (void)writer_->finish();
    args::die(message);
}

// The order matters: the events shape the timeline, the windows need the desktop to be placed on,
// the device needs the windows' feature bits, and the output size can only be checked against the
// opened device's limit. Errors found before the writer exists go straight to args::die.
void Run::set_up(tooling::ToolWindows defs, std::size_t selected) {
    selected_ = selected;
    const std::string backdrop_path = *a_.desktop;
    // A composed desktop has several windows' scenes, so listing them names no one window's.
    if (a_.list_scenes)
        args::die("--list-scenes lists one window's scenes; drop --desktop");

    const std::optional<tooling::json::Value> doc = tooling::read_script(a_);
    if (doc)
        events_ = tooling::script::parse_events(tooling::load_script(*doc));
    auto planned = tooling::Timeline::of(a_, events_);
    if (!planned)
        args::die(planned.error().message);
    timeline_ = *planned;

    scale_ = a_.scale.value_or(2.0f);
    desktop_.emplace(tooling::desktop(a_, doc ? &*doc : nullptr));
    const virtual_desktop::VirtualDisplay& primary = desktop_->primary();
    // A given size replaces only the display's width and height; the origin stays the primary
    // display's corner. A display of 1440x900 points at scale 2 makes an output of 2880x1800
    // pixels.
    points_ = a_.size ? *a_.size : geometry::Size{float(primary.width), float(primary.height)};
    const Point origin{float(primary.x), float(primary.y)};

    std::vector<std::unique_ptr<DesktopWindow>> windows;
    for (std::size_t i = 0; i < defs.size(); ++i)
        windows.push_back(defs[i]->desktop_window(a_, i == selected, scale_));
    defs.clear();
    for (const auto& w : windows)
        w->place_on(*desktop_);
    if (a_.trace)
        windows[selected]->start_trace(*a_.trace, timeline_.fps, scale_, a_.trace_all);
    stack_ = std::make_unique<WindowStack>(std::move(windows), origin, scale_);

    // All windows draw on one device, so it is opened with the union of the features they ask for.
    std::uint64_t features = 0;
    for (const auto& w : stack_->windows)
        features |= w->gpu_features();
    auto opened = render::Gpu::try_for(render::Gpu::instance(), nullptr, features, false);
    if (!opened)
        args::die(opened.error().message);
    device_ = opened->device;
    limit_ = device_->limits.maxImageDimension2D;
    pixels_ = checked(output_pixels(points_, scale_, limit_));

    composer_ = std::make_unique<Composer>(device_, gpu::Format::Rgba8Srgb);
    upload_backdrop(checked(load_backdrop(backdrop_path, pixels_)));
    // One slot for each window, still without a texture. A window gets its texture in the first
    // frame that draws it, so one that stays hidden takes no GPU memory here.
    textures_.resize(stack_->windows.size());

    writer_ = std::make_unique<record::Writer>(pixels_.width, pixels_.height);
    if (a_.video)
        checked(writer_->video(*a_.video, timeline_.fps));
    target_ = std::make_unique<render::Offscreen>(
        render::Offscreen::with_format(device_, pixels_.width, pixels_.height, gpu::Format::Rgba8Srgb));
    ring_ = std::make_unique<record::Readback>(*device_, *target_);
    if (a_.keys != args::KeysCorner::Off || a_.pointer) {
        caps_ = std::make_unique<keycaps::Drawing>(keycaps::Overlay(a_.keys, a_.pointer), points_.width,
                                                   points_.height, scale_);
        caps_renderer_ = std::make_unique<render::Renderer>(device_, gpu::Format::Rgba8Srgb);
    }
    // Counted from the start of the run, so it covers reading the script and making the windows as
    // well as opening the device.
    gpu_init_ms_ = ms_since(start_);

    delivery_.args = &a_;
    delivery_.width = pixels_.width;
    delivery_.height = pixels_.height;
    delivery_.scale = scale_;
    delivery_.regions = tooling::strip::regions_of(a_, scale_);
    delivery_.gap = tooling::strip::gap_of(scale_);
    delivery_.writer = writer_.get();
    delivery_.start = timeline_.start;
    if (a_.strip) {
        std::uint32_t tw = 0, th = 0;
        tooling::strip::tile_size(pixels_.width, pixels_.height, delivery_.regions, delivery_.gap, tw, th);
        // Must agree with the choice of dumped frames in frame(). An interval of 0 counts as 1,
        // and the division rounds up: 10 frames with every third kept gives (10 + 2) / 3 = 4
        // tiles, for offsets 0, 3, 6 and 9. Checking now stops a strip that is too large before a
        // frame is drawn.
        const std::uint64_t every = a_.every ? a_.every : 1;
        tooling::strip::check_budget(tw, th, (timeline_.frames + every - 1) / every);
    }
}

// Copies the pixels through a staging buffer. Rows are taken as tightly packed, 4 bytes a pixel,
// and the encoder keeps a share of the buffer, so it outlives this function while the copy is
// still pending.
void Run::upload_backdrop(const Backdrop& b) {
    // The composer's own backdrop texture: each frame copies it into the output.
    backdrop_ = composer_->backdrop_texture(b.size);
    std::shared_ptr<quarn_staging::ChunkBuffer> chunk = device_->create_chunk(b.rgba.size());
    std::memcpy(chunk->mapped().data(), b.rgba.data(), b.rgba.size());
    auto e = device_->encoder();
    e->copy_rows(*chunk, 0, b.size.width * 4, b.size.height, backdrop_, 0);
    e->keep(chunk);
    device_->submit_encoder(std::move(e));
}

void Run::frames() {
    WindowStateLog log(state_log_);
    FrameSteps steps(*stack_, {*desktop_, selected_, accessory_}, events_, log);
    // Set before the steps start, so the key caps miss none of the events reported through it. The
    // overlay is told the stack's press point along with the event.
    if (caps_)
        steps.routed = [this](const tooling::Ev& e) {
            caps_->overlay().event(e, {stack_->press_point.x, stack_->press_point.y});
        };
    steps.start();
    // Starts at frame 0 even when the output range starts later, because window state builds up
    // from frame to frame. The last frame is included, which makes last + 1 frames in all.
    for (std::uint64_t k = 0; k <= timeline_.last; ++k)
        frame(steps, k);
}

void Run::frame(FrameSteps& steps, std::uint64_t k) {
    const Clock::time_point began = Clock::now();
    // Multiplied out from the frame number and not summed, so rounding errors don't pile up: at an
    // interval of 0.02, frame 50 is at 1.0. The first frame has a step of 0, as no time has passed
    // before it.
    const double t = double(k) * timeline_.interval;
    const double step = k == 0 ? 0 : timeline_.interval;
    // Comes before the draw list, which reads the stack's order and frames as this step leaves
    // them.
    checked(steps.frame(k, timeline_.interval));

    // Every visible window draws its frame into its own texture, bottom first.
    const std::vector<DrawEntry> drawn = checked(draw_list(*stack_, pixels_, limit_));
    std::vector<ComposedWindow> composed;
    composed.reserve(drawn.size());
    for (const DrawEntry& d : drawn) {
        WindowTexture& wt = textures_[d.index];
        if (!wt.texture || wt.size != d.texture)
            wt = {d.texture, composer_->window_texture(d.texture)};
        DesktopWindow& w = stack_->at(d.index);
        w.render({device_, wt.texture, d.texture.width, d.texture.height, t, step, ms_since(began)});
        composed.push_back({wt.texture, d.uniforms, d.shadow, w.is_opaque()});
    }

    auto encoder = device_->encoder();
    // The order of recording is the order of layers: the composed desktop first, the key caps over
    // it, and the readback copy last so that it holds both.
    composer_->compose(*encoder, target_->texture, backdrop_, composed);
    if (caps_)
        draw_caps(*encoder, k);

    const std::uint64_t every = a_.every ? a_.every : 1;
    // The first test protects the unsigned subtraction, which would wrap for frames before the
    // start. With a start of 10 and 5 frames, 10 to 14 are in range; if every third is dumped,
    // those are 10 and 13. The snapshot below ignores this range.
    const bool in_range = k >= timeline_.start && k - timeline_.start < timeline_.frames;
    tooling::FrameTag tag;
    tag.index = k;
    tag.dump = in_range && (a_.out || a_.strip) && (k - timeline_.start) % every == 0;
    tag.video = in_range && a_.video.has_value();
    tag.snapshot = k == timeline_.at && a_.snap.has_value();
    const bool first_pixels = k == 0 && a_.first_pixels;
    const bool read = tag.dump || tag.video || tag.snapshot || first_pixels;
    if (read) {
        // Room is made before this frame's copy is recorded. A frame handed back is older than
        // this one, so delivering it at once keeps the outputs in frame order.
        if (auto oldest = ring_->make_room(*device_))
            record::deliver_frame(delivery_, oldest->tag, std::move(oldest->pixels));
        ring_->submit(*encoder, *target_, tag);
    }
    // The key caps' renderer sends its uploads first, when it has any.
    if (caps_renderer_)
        caps_renderer_->submit(std::move(encoder));
    else
        device_->submit_encoder(std::move(encoder));
    // Pairs with the ring's submit above, which only recorded the copy; the commands have now gone
    // to the device.
    if (read)
        ring_->submitted();
    // Taken before finished frames are delivered below, so that work is not counted. Delivering a
    // frame that make_room handed back is.
    const double cpu_ms = ms_since(began);
    cpu_sum_ms_ += cpu_ms;
    ++frame_count_;
    if (a_.trace)
        stack_->at(selected_).trace_frame(t * 1000.0, cpu_ms);

    if (first_pixels) {
        // Flushing brings back frame 0 without waiting for later frames, and headless_ms is read
        // after it so that it includes the readback. The flushed frames are still delivered below,
        // since they may also be wanted for a snapshot, a dump or the video.
        std::vector<record::ReadFrame> flushed = ring_->flush(*device_);
        FirstPixels r;
        r.frame_cpu_ms = cpu_ms;
        r.gpu_init_ms = gpu_init_ms_;
        r.headless_ms = ms_since(start_);
        r.pixel_bytes = flushed.empty() ? 0 : flushed.back().pixels.size();
        const std::string line = first_pixels_line(r) + "\n";
        // A reader that went away (a closed pipe) must not see a run that reports success.
        if (std::fputs(line.c_str(), stdout) == EOF || std::fflush(stdout) != 0)
            fail(std::string("quarn: standard output: ") + std::strerror(errno));
        deliver(std::move(flushed));
    } else if (read) {
        deliver(ring_->ready(*device_));
    }

    if (k == timeline_.at && a_.tree)
        write_tree(t);
}

// The overlay is stepped before asking whether it shows, so its time moves on in frames where
// nothing is drawn. The renderer must be given the glyph pages and instances before it draws.
void Run::draw_caps(gpu::Encoder& encoder, std::uint64_t k) {
    const bool dark = keycaps::dark_caps(a_.keys_theme, caps_dark(*stack_, a_.theme.value_or("")), false);
    caps_->frame(dark, double(k) * timeline_.interval, k == 0 ? 0 : timeline_.interval);
    if (!caps_->shows())
        return;
    runtime::RuntimeCore& caps = caps_->core();
    caps_renderer_->prepare(caps.text->atlas().pages(), caps.paint.instances, pixels_.width, pixels_.height);
    caps_renderer_->draw_over(encoder, target_->texture);
}

void Run::deliver(std::vector<record::ReadFrame> frames) {
    for (record::ReadFrame& f : frames)
        record::deliver_frame(delivery_, f.tag, std::move(f.pixels));
}

void Run::write_tree(double t) {
    const std::string text = stack_->at(selected_).tree_json(t, tree_windows(*stack_));
    std::FILE* f = std::fopen(a_.tree->c_str(), "wb");
    if (!f)
        fail(*a_.tree + ": " + std::strerror(errno));
    // A short write is remembered and the file closed before failing. The write's errno is saved
    // because fclose can change it, while buffered data may fail only at the close, whose own
    // errno is then reported.
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const int saved = errno;
    if (std::fclose(f) != 0 || !written)
        fail(*a_.tree + ": " + std::strerror(written ? errno : saved));
}

void Run::finish() {
    // The last frames are still in the ring and must reach the writer before it is closed. After
    // that, errors go to args::die directly, as there is no writer left to stop.
    deliver(ring_->flush(*device_));
    auto finished = writer_->finish();
    if (!finished)
        args::die(finished.error().message);
    if (*finished)
        std::fprintf(stderr, "%s\n",
                     record::video_line(**finished, delivery_.video_frames, timeline_.fps).c_str());
    device_->wait_idle();
    // Written only now, when the flush above has delivered the last tiles.
    if (a_.strip)
        if (auto s = tooling::strip::write_strip(*a_.strip, delivery_.tiles, delivery_.gap, a_.cols); !s)
            args::die(s.error().message);
    Closing c;
    c.windows = stack_->windows.size();
    c.frames = timeline_.last + 1;
    c.wall_s = ms_since(start_) / 1000.0;
    c.gpu_init_ms = gpu_init_ms_;
    c.frame_cpu_mean_ms = frame_count_ ? cpu_sum_ms_ / double(frame_count_) : 0;
    std::fprintf(stderr, "%s\n", closing_line(c).c_str());
    for (const auto& w : stack_->windows)
        if (auto note = w->closing_note())
            std::fprintf(stderr, "%s\n", note->c_str());
    std::fflush(stderr);
}

} // namespace

void run(tooling::ToolWindows windows, std::size_t selected, const tooling::args::Args& a, bool accessory) {
    // The composed frames are drawn offscreen on a device of the run's own: the warm-up has no use.
    render::discard_prewarm();
    Run r(a, accessory);
    // The three calls must run in this order, once each. A failure ends the program inside them,
    // so returning means the run succeeded.
    r.set_up(std::move(windows), selected);
    r.frames();
    r.finish();
}

} // namespace quarn::desktop
