#include "quarn/quarn/host/draw.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <ostream>
#include <utility>

#include "base/timeline.hpp"
#include "quarn/quarn/gpu/format.hpp"
#include "quarn/quarn/gpu/swapchain.hpp"
#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/host/title_buttons.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/quarn/runtime/draw/draw.hpp"
#include "quarn/quarn/runtime/frame/viewport.hpp"
#include "quarn/quarn/runtime/frame/wake.hpp"
#include "quarn/quarn/window/pacing.hpp"

namespace quarn::host {

namespace {

using Ms = std::chrono::duration<double, std::milli>;

input_time::Instant to_input(window::Instant t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return {ns / 1'000'000'000, std::uint32_t(ns % 1'000'000'000)};
}

// A hook that fails would unwind through the event loop past the window system's shutdown:
// the process ends here instead, naming the hook, as a failed main-queue job does.
template <class F>
void guarded(const char* hook, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarn: %s failed: %s\n", hook, e.what());
        std::fflush(stderr);
        std::abort();
    } catch (...) {
        std::fprintf(stderr, "quarn: %s failed: unknown exception\n", hook);
        std::fflush(stderr);
        std::abort();
    }
}

class SwapchainGpu final : public FrameGpu {
  public:
    explicit SwapchainGpu(std::shared_ptr<gpu::Device> device) : device_(std::move(device)) {}

    bool render(gpu::Surface& surface, const gpu::SurfaceImage& image, runtime::RuntimeCore& rt,
                std::array<float, 4> clear) override {
        auto* chain = dynamic_cast<gpu::Swapchain*>(&surface);
        if (!chain)
            return false;
        const auto& config = surface.config();
        if (!renderer_) {
            renderer_ = render::prewarm::take_renderer(device_);
            if (!renderer_)
                renderer_ = std::make_shared<render::Renderer>(device_, config.format);
        }
        if (renderer_->format() != config.format)
            renderer_->set_format(config.format);
        auto e = device_->encoder();
        chain->begin(*e);
        const render::F4 colour{clear[0], clear[1], clear[2], clear[3]};
        // Through the frame the renderer keeps: only what changed is drawn, and the window
        // system hears which pixels those are.
        std::vector<gpu::ChangedRect> changed;
        if (chain->takes_copies()) {
            for (const render::damage::Box& b :
                 runtime::draw::draw_kept(rt, *renderer_, *e, image.texture, colour))
                changed.push_back({b.x0, b.y0, std::uint32_t(b.x1 - b.x0), std::uint32_t(b.y1 - b.y0)});
        } else {
            runtime::draw::draw_frame(rt, *renderer_, *e, image.texture, colour);
        }
        chain->end(*e);
        base::timeline::mark("draw: encoded");
        renderer_->submit(std::move(e));
        const bool ok = chain->present(changed);
        base::timeline::mark("draw: presented");
        chain->poll(false);
        return ok;
    }

    bool finished() override {
        device_->poll(false);
        // The first frame is on screen: the pipelines later frames need are built from now on.
        if (renderer_)
            renderer_->start_ahead();
        return true;
    }

    void wait_presented(gpu::Surface& surface) override {
        if (auto* chain = dynamic_cast<gpu::Swapchain*>(&surface))
            chain->poll(true);
    }

  private:
    std::shared_ptr<gpu::Device> device_;
    std::shared_ptr<render::Renderer> renderer_;
};

// The host's title-bar buttons over the runtime's paint for the length of one draw: the frame
// check and the renderer see them; the runtime finds its list as its paint left it, since a
// frame that repaints nothing keeps the list it had.
class ButtonsOver {
  public:
    ButtonsOver(const host::WindowHost& host, runtime::RuntimeCore& core) : host_(host), core_(core) {}
    ~ButtonsOver() {
        if (at_ != NONE)
            core_.paint.instances.resize(at_);
    }
    ButtonsOver(const ButtonsOver&) = delete;
    ButtonsOver& operator=(const ButtonsOver&) = delete;

    // After each run of the runtime's frame.
    void paint() {
        const window::title_buttons::Group* group = host_.title_buttons();
        if (!group || host_.native()->full_screen())
            return;
        auto& list = core_.paint.instances;
        if (at_ != NONE)
            list.resize(at_);
        at_ = list.size();
        paint_title_buttons(list, *group, core_.pixel_scale, core_.records.srgb != 0);
    }

  private:
    const host::WindowHost& host_;
    runtime::RuntimeCore& core_;
    static constexpr std::size_t NONE = ~std::size_t{0};
    std::size_t at_ = NONE; // where the buttons start in the list
};

} // namespace

std::ostream& operator<<(std::ostream& out, FrameOutcome outcome) {
    switch (outcome) {
    case FrameOutcome::Presented:
        return out << "presented";
    case FrameOutcome::Unchanged:
        return out << "unchanged";
    case FrameOutcome::Missed:
        return out << "missed";
    }
    return out << "frame outcome " << int(outcome);
}

std::unique_ptr<FrameGpu> swapchain_gpu(std::shared_ptr<gpu::Device> device) {
    return std::make_unique<SwapchainGpu>(std::move(device));
}

Drawer::Drawer(runtime::RuntimeCore& core, DrawOptions options, std::unique_ptr<FrameGpu> gpu)
    : core_(core), options_(std::move(options)), gpu_(std::move(gpu)),
      meter_(options_.window,
             options_.stats ? options_.stats : std::make_shared<surface_stats::SurfaceStats>()) {}

std::array<float, 4> Drawer::clear_colour(const host::WindowHost& host) const {
    const bool srgb = host.win() && gpu::is_srgb(host.win()->surface->config().format);
    return runtime::root_clear_color(core_, host.config().options.transparent, srgb);
}

FrameFacts Drawer::facts(const host::WindowHost& host) const {
    FrameFacts f;
    f.instances = core_.paint.instances;
    f.clear = clear_colour(host);
    f.pixel_scale = core_.pixel_scale;
    f.non_srgb = host.config().colour;
    f.transparent = host.config().options.transparent;
    f.busy = runtime::needs_frame(core_) || core_.records.frame_request.kind != el_tx::FrameKind::None;
    f.next_deadline = host.runtime().next_wake();
    // Image pixels not yet uploaded change what the same instances draw.
    f.uncomparable =
        std::ranges::any_of(core_.images.pages(), [](const pixels::ImagePage& p) { return p.dirty; });
    f.surfaces = core_.paint.surface_hash;
    return f;
}

bool Drawer::clock_step(host::WindowHost& host, window::Instant at) {
    if (!clock_)
        clock_.emplace(to_input(at));
    const auto step = clock_->step(to_input(at), options_.real_time);
    return host.runtime().frame(step.step, step.remainder);
}

void Drawer::report(FrameOutcome kind, window::Instant at, std::optional<window::Instant> target) {
    FrameReport r;
    r.kind = kind;
    r.at = at;
    r.target = target;
    report(std::move(r));
}

void Drawer::report(FrameReport r) {
    if (!options_.on_frame)
        return;
    r.window = options_.window;
    r.number = reports_++;
    guarded("frame report", [&] { options_.on_frame(r); });
}

void Drawer::watch_window(host::WindowHost& host) {
    window::win::Win* win = host.win();
    if (win == win_seen_)
        return;
    win_seen_ = win;
    if (win && options_.present_log)
        win->present_hook.emplace(present_time::LayerHook::attach(*win->surface, options_.present_log));
    key_.reset();
    idle_ = false;
    applied_origin_.reset();
    // A window made active (not a panel) is drawn twice even while the system calls it
    // occluded: it may not have been composited yet.
    presumed_shown_ =
        (!host.config().panel && host.config().options.active && !host.config().launcher) ? 2 : 0;
}

void Drawer::animate_frame(host::WindowHost& host, window::EventLoop& loop, double t) {
    host.apply_frame_request(loop, true);
    auto& anim = host.frame_anim_slot();
    host.win()->present_with_transaction(anim.has_value());
    // An animation the host ended (a user resize, say) leaves no origin for the next one.
    if (!anim)
        applied_origin_.reset();
    if (idle_ || !anim)
        return;
    window::NativeWindow* native = host.native();
    auto geometry = native->geometry();
    if (!geometry)
        return;
    const window::Rect frame = geometry->frame;
    // Someone else moved the window (the user, the window manager): the animation follows.
    if (applied_origin_) {
        const float dx = frame.x - (*applied_origin_)[0];
        const float dy = frame.y - (*applied_origin_)[1];
        if (std::fabs(dx) > 0.5f || std::fabs(dy) > 0.5f)
            anim->shift(dx, dy);
    }
    const window::Frame4 at = window::snap(anim->sample(t).value, geometry->scale);
    native->set_frame({at[0], at[1], at[2], at[3]});
    applied_origin_ = std::array<float, 2>{at[0], at[1]};
    if (anim->spring.kind == window::FrameSpring::Kind::None || t >= anim->settle) {
        anim.reset();
        applied_origin_.reset();
    }
    const auto [w, h] = native->inner_size_px();
    if (w && h)
        host.win()->resize_surface(w, h);
    host.set_viewport_to_window();
    host.refresh_screen_origin();
}

bool Drawer::update_materials(host::WindowHost& host) {
    window::win::Win* win = host.win();
    if (!win || !win->materials)
        return false;
    // Only a surface that really composites with alpha shows anything behind it.
    const bool wanted = host.config().options.transparent && win->surface->config().alpha != 0;
    const auto u =
        win->materials->update(wanted, !core_.paint.material_regions.empty(), host.native() != nullptr);
    if (u.vote)
        win->set_material_request(*u.vote);
    return u.activated;
}

void Drawer::sync_materials(host::WindowHost& host) {
    window::win::Win* win = host.win();
    window::NativeWindow* native = host.native();
    if (!win || !native || !win->materials)
        return;
    auto& m = *win->materials;
    // Materials that stopped still take their region down.
    if (!m.active() && m.region().empty())
        return;
    std::span<const system_material::MaterialRequest> regions;
    if (m.active())
        regions = core_.paint.material_regions;
    if (m.sync(regions, core_.pixel_scale))
        native->set_blur_behind_region(m.region());
}

void Drawer::draw(host::WindowHost& host, window::EventLoop& loop, bool live_resize) {
    window::win::Win* win = host.win();
    window::NativeWindow* native = host.native();
    if (!win || !native)
        return;
    if (!gpu_) {
        auto device = host.gpu() ? host.gpu()->device() : nullptr;
        if (!device)
            return;
        gpu_ = swapchain_gpu(std::move(device));
    }
    watch_window(host);
    const bool launcher = host.config().launcher;
    const bool prewarm = launcher && !host.visible();
    if (!launcher && (!host.visible() || host.occluded())) {
        key_.reset();
        host.park(loop);
        return;
    }
    window::Instant now = loop.now();
    if (!live_resize && host.retry_at() && *host.retry_at() > now && !win->first_frame.poll_at)
        return;
    std::optional<window::Instant> target;
    bool presumed = false; // drawn although the system calls the window occluded
    if (!prewarm) {
        const bool occluded = win->natively_occluded();
        if (occluded && presumed_shown_ == 0) {
            meter_.skipped(now);
            host.skip_frame(loop, gpu::Missed::Occluded, false);
            report(FrameOutcome::Missed, now, std::nullopt);
            return;
        }
        if (!occluded)
            presumed_shown_ = 0;
        // Only a running link paces: asking a stopped one would start it again, and a tick it
        // sent before it stopped would then keep an idle window drawing for ever.
        if (!live_resize && win->link && win->link->running()) {
            const auto next = win->link->next_frame(now);
            if (next.kind == display_link::NextFrame::Kind::Skip)
                return;
            if (next.kind == display_link::NextFrame::Kind::Target)
                target = next.target;
        }
        // On X11 a presumed-shown draw needs nothing installed: the surface hands out images
        // for unmapped windows too.
        if (presumed_shown_ > 0) {
            --presumed_shown_;
            presumed = true;
        }
        meter_.redraw(win->link && win->link->running(), now);
    }

    const bool resizing = live_resize;
    if (!prewarm && !resizing) {
        const double t =
            core_.clock_origin
                ? std::chrono::duration<double>((target ? *target : now) - *core_.clock_origin).count()
                : 0.0;
        animate_frame(host, loop, t);
    }
    win = host.win();
    if (!win)
        return;
    win->set_live_resize(live_resize && !prewarm);
    host.set_retry_at(std::nullopt);
    const bool materials = win->materials && win->materials->active();
    core_.options.surface_materials = materials;

    ButtonsOver buttons(host, core_);
    // The unchanged-frame check: a frame the window asked for (input, a deadline, the display
    // link's tick) that would draw the same pixels presents nothing. A redraw the window system
    // asks for presents whatever the frame.
    const bool asked = host.take_needs_draw();
    std::optional<window::Instant> frame_start;
    bool ran = false;
    bool animating = false;
    // A handler's new frame, or the height a window fitted to its content asks for.
    const auto resize_asked = [&] {
        return core_.records.frame_request.kind != el_tx::FrameKind::None ||
               core_.options.window_size.pending;
    };
    if (asked && !resizing && !prewarm && key_ && host.live_visible() && !host.frame_anim_slot() &&
        !resize_asked() && !presumed && !materials) {
        frame_start = target ? *target : now;
        animating = clock_step(host, *frame_start);
        buttons.paint();
        ran = true;
        host.runtime().pump_clipboard(); // a paste it asked for is work: the frame is not the same
        const FrameFacts f = facts(host);
        const gpu::SurfaceConfig& config = win->surface->config();
        if (key_->same(f, config)) {
            // Nothing to show; the window rests, or paces on while something still runs.
            const bool rest = key_->matches(f, config, animating, win->next_tick(loop.now()));
            idle_ = rest;
            if (rest)
                win->stop_pacing();
            else if (!win->link || !win->link->start())
                host.set_retry_at(*frame_start + FALLBACK_TICK);
            meter_.set_pacing(win->pacing_state(!rest));
            report(FrameOutcome::Unchanged, loop.now(), target);
            return;
        }
    }

    auto acquired = window::pacing::acquire_checked(*win->surface, false, false, 1, meter_, loop.now());
    if (auto* missed = std::get_if<gpu::Missed>(&acquired)) {
        if (prewarm) {
            host.set_retry_at(win->first_frame.missed(loop.now(), win->first_frame_retry));
            report(FrameOutcome::Missed, loop.now(), target);
        } else {
            host.skip_frame(loop, *missed, ran);
            report(FrameOutcome::Missed, loop.now(), target);
        }
        return;
    }
    auto& image = std::get<gpu::SurfaceImage>(acquired);

    if (!prewarm) {
        const auto [w, h] = native->inner_size_px();
        if (w && h && !host.live_visible()) {
            host.runtime().set_visible(true);
            host.runtime().mark_rebuild(false);
        }
        if (!win->link && options_.draw_wake)
            if (auto opener = native->vsync(options_.draw_wake))
                win->link = display_link::DisplayLink::create(*opener);
    }
    if (!frame_start)
        frame_start = now = loop.now();
    if (!ran) {
        if (prewarm) {
            host.runtime().mark_rebuild(false);
            if (!clock_)
                clock_.emplace(to_input(*frame_start));
            clock_->hold(to_input(*frame_start));
            animating = host.runtime().frame(0, 0);
        } else {
            animating = clock_step(host, *frame_start);
        }
        buttons.paint();
    }
    if (update_materials(host)) {
        // The frame is built again knowing its materials are shown.
        core_.options.surface_materials = true;
        host.runtime().frame(0, 0);
    }
    win->presented_ok();
    win->first_frame_retry = window::win::FIRST_FRAME_RETRY;
    if (prewarm) {
        win->hidden.last = *frame_start;
        win->hidden.pending = false;
    }
    base::timeline::mark("draw: frame built");
    const window::Instant built = loop.now();
    const double build_ms = Ms(built - *frame_start).count();

    bool ok = false;
    guarded("frame draw", [&] { ok = gpu_->render(*win->surface, image, core_, clear_colour(host)); });
    const window::Instant submitted = loop.now();
    sync_materials(host);
    if (!win->first_frame.drawn && gpu_->finished())
        host.first_frame_presented(loop);
    win = host.win();
    if (!win)
        return;
    if (ok) {
        ++presented_;
        meter_.presented(submitted);
        if (win->link)
            win->link->presented(submitted);
        else if (!prewarm && options_.draw_wake)
            if (auto opener = native->vsync(options_.draw_wake))
                win->link = display_link::DisplayLink::retry(*opener);
    }
    if (ok && options_.present_log && options_.frame_limit && presented_ >= *options_.frame_limit)
        gpu_->wait_presented(*win->surface); // the window closes: its last presents come now
    FrameReport shown;
    shown.build_ms = build_ms;
    shown.render_ms = std::max(0.0, Ms(submitted - *frame_start).count() - build_ms);
    shown.at = submitted;
    shown.target = target;
    if (options_.present_log && image.number)
        shown.drawable = image.number;
    shown.refresh_hz = win->link ? win->link->refresh_hz() : 0;
    shown.after_idle = idle_;
    report(std::move(shown));
    if (options_.after_present)
        guarded("after-present hook", [&] { options_.after_present(); });
    if (options_.frame_limit && presented_ >= *options_.frame_limit) {
        win->stop_pacing();
        host.set_closed();
        return;
    }

    // A copy or a paste the frame asked for: a paste queues its text for the next frame.
    host.runtime().pump_clipboard();
    const std::optional<window::Instant> next_tick = prewarm ? std::nullopt : win->next_tick(*frame_start);
    // A frame the window is about to take is drawn through to its end.
    const bool force = host.frame_anim_slot().has_value() || animating || resize_asked();
    const bool keep = !prewarm && !options_.frame_limit;
    idle_ = FrameKey::record(key_, facts(host), win->surface->config(), force, next_tick, keep, false);

    if (prewarm) {
        win->stop_pacing();
    } else {
        if (auto steady = win->launch.settle(idle_, submitted)) {
            gpu::SurfaceConfig c = win->surface->config();
            c.max_latency = *steady;
            win->surface->configure(c);
        }
        if (idle_ && !options_.frame_limit) {
            win->stop_pacing();
        } else if (!win->link || !win->link->start()) {
            host.set_retry_at(*frame_start + FALLBACK_TICK);
        }
        meter_.set_pacing(win->pacing_state(!idle_));
    }
    if (!live_resize && !prewarm && resize_asked())
        host.apply_frame_request(loop, true);
}

} // namespace quarn::host
