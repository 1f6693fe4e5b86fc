// Opens a 640 × 400 window and draws a moving bar into its swapchain, paced by the display link:
// the renderer's frames go through the window's pacing rules (occlusion, display link, surface
// resize, acquisition and its retries, present), the present times complete a frame trace,
// and the run ends with the present summary and the surface statistics line.
//
//   quarn-present-demo [--frames N] [--trace FILE] [--last-png FILE] [--at X Y] [--events]
//
// With --frames N (default 120) it stops drawing after N frames, writes the trace and the last
// frame's offscreen render, prints the summary and the stats line on standard error and "done"
// on standard output, and stays open until told to end (SIGTERM). --frames 0 draws until then.
// --events prints one line per draw decision: "frame N target|now", "miss occluded|stale|timeout
// RETRY_MS", "configure W H". It prints "ready 0x<X window id>" once the window is mapped.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_vulkan.h>
#include <vulkan/vulkan.h>

#include "quarn/quarn/display_link/display_link.hpp"
#include "quarn/quarn/gpu/swapchain.hpp"
#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/platform/x11/present.hpp"
#include "quarn/quarn/present_time/present_time.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/render/png.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/quarn/surface_stats/surface_stats.hpp"
#include "quarn/quarn/window/pacing.hpp"
#include "quarn/quarn/window/win.hpp"

namespace {

using namespace quarn;
using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

constexpr std::uint32_t WIDTH = 640, HEIGHT = 400;
// Passed as the swapchain's latency: it is created with 3, and draw() reconfigures it to the value
// win.launch.settle() returns, for which 2 is the steady count set in main.
constexpr std::uint32_t LAUNCH_IMAGES = 3, STEADY_IMAGES = 2;
const render::F4 CLEAR{0.84f, 0.86f, 0.9f, 1.0f};

// What the command line asks for. frames 0 means no limit, an empty trace or last_png means that
// file is not written, and an unset at leaves the position to the window system.
struct Options {
    std::uint64_t frames = 120;
    std::string trace, last_png;
    std::optional<std::pair<int, int>> at;
    bool events = false;
};

// Gives nothing for an unknown option or a missing value, which main answers with the usage text
// and exit code 1. Numbers that don't parse read as 0, so "--frames abc" acts like "--frames 0".
std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i onto the value, so the loop's own ++i then steps past it. At the end of the
        // arguments it returns null and leaves i alone.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--frames") {
            const char* v = next();
            if (!v)
                return std::nullopt;
            o.frames = std::strtoull(v, nullptr, 10);
        } else if (a == "--trace") {
            const char* v = next();
            if (!v)
                return std::nullopt;
            o.trace = v;
        } else if (a == "--last-png") {
            const char* v = next();
            if (!v)
                return std::nullopt;
            o.last_png = v;
        } else if (a == "--at") {
            // Two statements rather than one expression keep x read before y; "--at 5" gets a null
            // y and is refused.
            const char* x = next();
            const char* y = next();
            if (!x || !y)
                return std::nullopt;
            o.at = std::pair{std::atoi(x), std::atoi(y)};
        } else if (a == "--events") {
            o.events = true;
        } else {
            return std::nullopt;
        }
    }
    return o;
}

// Frame n: a bar that moves 4 px a frame across the clear colour, on a darker band.
std::vector<render::Instance> frame_instances(std::uint64_t n, std::uint32_t width, std::uint32_t height) {
    auto rect = [](float x, float y, float w, float h, render::F4 fill) {
        render::Instance i{};
        i.rect = {x, y, w, h};
        i.fill = fill;
        // The shape kind travels as a float in params.y; the fields not set here stay zero from
        // the braces above.
        i.params.y = float(render::RoundedRect);
        return i;
    };
    // The bar is 80 wide, so its left edge wraps at width - 80 and it never leaves the window on
    // the right. At width 640 the span is 560: frame 139 draws at 556, frame 140 at 0 again. The
    // max keeps the span at 1 or more, so a window narrower than the bar can't cause a remainder
    // by zero.
    const float span = float(std::max<std::uint32_t>(width, 81) - 80);
    const float x = float((n * 4) % std::uint64_t(span));
    // Heights follow the window: at 400 the band covers y 160 to 240 and the bar y 120 to 280.
    return {rect(0, float(height) * 0.4f, float(width), float(height) * 0.2f, {0.2f, 0.25f, 0.3f, 1.0f}),
            rect(x, float(height) * 0.3f, 80, float(height) * 0.4f, {0.9f, 0.35f, 0.05f, 1.0f})};
}

// The SDL event type that means "look again". Main registers it before push_wake is handed to the
// present log, the display link or the window.
Uint32 g_wake_event = 0;

// Ends the main loop's wait. SDL allows pushing from any thread, and the event carries nothing but
// its type, so several wakes queued together lead to one draw at most.
void push_wake() {
    SDL_Event e{};
    e.type = g_wake_event;
    SDL_PushEvent(&e);
}

// Gives Win its hold on the SDL window. Both pointers are borrowed and must outlive their use
// through Win; the occlusion state is the one the main loop updates with track(), so occluded()
// reflects the events handled so far.
class Native final : public window::win::WinNative {
  public:
    Native(SDL_Window* w, platform::x11::Occlusion* o) : w_(w), o_(o) {}
    bool occluded() const override { return o_->occluded(); }
    void show(bool focus) override {
        SDL_ShowWindow(w_);
        if (focus)
            SDL_RaiseWindow(w_);
    }
    void hide() override { SDL_HideWindow(w_); }
    void focus() override { SDL_RaiseWindow(w_); }
    void wake() override { push_wake(); }

  private:
    SDL_Window* w_;
    platform::x11::Occlusion* o_;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "quarn-present-demo: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    auto options = parse(argc, argv);
    if (!options)
        return fail(
            "usage: quarn-present-demo [--frames N] [--trace FILE] [--last-png FILE] [--at X Y] [--events]");
    platform::x11::prepare_session();
    // Has to precede SDL_Init, which is where SDL picks its video driver.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return fail(std::string("no window system: ") + SDL_GetError());
    g_wake_event = SDL_RegisterEvents(1);

    const int x = options->at ? options->at->first : int(SDL_WINDOWPOS_UNDEFINED);
    const int y = options->at ? options->at->second : int(SDL_WINDOWPOS_UNDEFINED);
    // Created hidden so that the surface, swapchain and renderer are ready before SDL_ShowWindow
    // below. The Vulkan flag is what lets SDL make a surface for it.
    SDL_Window* sdl = SDL_CreateWindow("quarn present demo", x, y, int(WIDTH), int(HEIGHT),
                                       SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!sdl)
        return fail(std::string("no window: ") + SDL_GetError());
    platform::x11::Occlusion occlusion;
    platform::x11::watch_visibility(sdl);

    // The GPU for this window: an adapter that can present to its surface.
    auto api = render::Gpu::instance();
    if (!api || !api->surfaces)
        return fail("no Vulkan instance with window surfaces");
    VkSurfaceKHR vk_surface = VK_NULL_HANDLE;
    if (!SDL_Vulkan_CreateSurface(sdl, api->handle, &vk_surface))
        return fail(std::string("no window surface: ") + SDL_GetError());
    auto opened = render::Gpu::try_for(api, vk_surface, 0, true);
    if (!opened)
        return fail(opened.error().message);
    render::Gpu gpu = std::move(opened.value());
    const gpu::SurfaceOffer offer = gpu::Swapchain::offer(*gpu.device, vk_surface);
    const auto format = gpu::Swapchain::pick_format(offer, false);
    if (!format)
        return fail("the window surface offers no format the renderer draws");
    // The display link paces the frames: mailbox never blocks the loop on a present; FIFO,
    // always offered, otherwise.
    const bool mailbox =
        std::find(offer.modes.begin(), offer.modes.end(), gpu::PresentMode::Mailbox) != offer.modes.end();
    gpu::SurfaceConfig config{*format, WIDTH, HEIGHT,
                              mailbox ? gpu::PresentMode::Mailbox : gpu::PresentMode::Fifo, LAUNCH_IMAGES};
    auto chain = gpu::Swapchain::create(gpu.device, vk_surface, config);
    if (!chain)
        return fail(chain.error().message);
    // Kept because ownership moves into win just below. The pointer is good until win.surface is
    // reset at the end of main.
    gpu::Swapchain* swapchain = chain.value().get();

    Native native(sdl, &occlusion);
    window::win::Win win(window::win::Win::Kind::Plain, std::move(chain.value()), &native);
    win.launch.steady_count = STEADY_IMAGES;
    const Instant opened_at = Clock::now();
    win.first_frame.opened(opened_at);

    // Shared by the hook on the swapchain, the source that presents reads from, and draw(), which
    // asks it for the last acquired image.
    auto log = std::make_shared<present_time::Log>(false, push_wake);
    std::optional<present_time::LayerHook> hook(present_time::LayerHook::attach(*swapchain, log));
    // May come back empty. The trace header then says 60 Hz, and draw() tries again for a link on
    // each frame it draws without one.
    win.link = display_link::DisplayLink::create(platform::x11::vsync_opener(sdl, push_wake));
    auto stats = std::make_shared<surface_stats::SurfaceStats>();
    surface_stats::SurfaceMeter meter("present-demo", stats);

    render::Renderer renderer(gpu.device, *format);
    render::GlyphAtlas atlas;

    // The trace: a header line, then one line per drawn frame, completed with present times.
    std::string trace_text;
    // The trace gathers in memory even without --trace, because finish() also computes the summary
    // from it.
    auto sink = [&trace_text](std::string_view line) { trace_text += line; };
    const double hz = win.link ? win.link->refresh_hz() : 60.0;
    trace_text += "{\"hz\":" + present_time::number(hz) + ",\"width\":" + std::to_string(WIDTH) +
                  ",\"height\":" + std::to_string(HEIGHT) + "}\n";
    // Lets presents, which owns its source, read the shared log.
    struct LogSource final : present_time::Source {
        std::shared_ptr<present_time::Log> log;
        void take(std::vector<present_time::Record>& out) override { log->take(out); }
    };
    auto source = std::make_unique<LogSource>();
    source->log = log;
    present_time::Presents presents(opened_at, std::move(source));

    SDL_ShowWindow(sdl);
    bool announced = false;
    std::uint64_t drawn = 0;
    bool drawing = true;
    // When the loop should draw without being woken; empty means wait for events alone. It starts
    // at the present moment so the first draw needs no event.
    std::optional<Instant> wake_at = Clock::now();
    // Holds only the latest size: a burst of resize events costs one surface resize, done by the
    // next draw that gets past the display link's decision.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> new_size;
    bool quit = false;

    // Called by draw() after the last counted frame, with pacing already stopped. It blocks the
    // event loop while it waits for reports, then writes the results.
    auto finish = [&] {
        // Reports still on their way: poll every 2 ms for at most 150 ms, then write everything.
        const Instant give_up = Clock::now() + std::chrono::milliseconds(150);
        do {
            swapchain->poll(false);
            presents.poll();
            if (!presents.awaiting())
                break;
            SDL_Delay(2);
        } while (Clock::now() < give_up);
        presents.poll();
        presents.drain(sink, true);
        if (!options->trace.empty()) {
            if (FILE* f = std::fopen(options->trace.c_str(), "w")) {
                std::fwrite(trace_text.data(), 1, trace_text.size(), f);
                std::fclose(f);
            }
        }
        if (auto summary = present_time::trace_summary(trace_text))
            std::fprintf(stderr, "%s\n", summary->text().c_str());
        meter.set_pacing(win.pacing_state(false));
        const auto snap = surface_stats::read(*stats);
        std::fprintf(stderr, "%s\n",
                     surface_stats::stats_line(snap.name, snap.rates, snap.totals, snap.pacing).c_str());
        if (!options->last_png.empty()) {
            // The last frame again, offscreen in the same colour space, as RGBA.
            const gpu::Format rgba = gpu::is_srgb(*format) ? gpu::Format::Rgba8Srgb : gpu::Format::Rgba8Unorm;
            const auto& cfg = swapchain->config();
            auto out = render::Offscreen::with_format(gpu.device, cfg.width, cfg.height, rgba);
            // The renderer was built for the window's format only, so the offscreen one is added
            // before anything is drawn with it.
            renderer.add_format(rgba);
            // drawn already counts the last frame while frames are numbered from 0, hence the - 1:
            // after 120 frames this repeats frame 119, with the bar at x 476 in a 640-wide window.
            // finish() runs only after a frame was drawn, so it can't wrap below 0.
            auto instances = frame_instances(drawn - 1, cfg.width, cfg.height);
            renderer.prepare(atlas, instances, cfg.width, cfg.height);
            auto e = gpu.device->encoder();
            renderer.draw(*e, out.texture, CLEAR);
            out.copy_to(*e);
            renderer.submit(std::move(e));
            const auto px = out.read(*gpu.device);
            if (auto w = render::write_png(options->last_png, cfg.width, cfg.height, px); !w)
                std::fprintf(stderr, "quarn-present-demo: %s\n", w.error().message.c_str());
        }
        std::printf("done %llu\n", static_cast<unsigned long long>(drawn));
        std::fflush(stdout);
    };

    // Flushes after each line so a reader on a pipe sees it at once. The arguments must match the
    // format exactly, since it reaches printf as a plain pointer.
    auto event = [&](const char* fmt, auto... args) {
        if (!options->events)
            return;
        std::printf(fmt, args...);
        std::printf("\n");
        std::fflush(stdout);
    };

    // One draw decision. Every way out sets wake_at anew, or clears it after the last frame; a
    // path that left an old, passed time there would make the loop spin.
    auto draw = [&](Instant now) {
        // 1. Occlusion: never ask an unseen window's surface for an image.
        if (win.natively_occluded()) {
            (void)window::pacing::acquire(*win.surface, true, meter, now);
            win.stop_pacing(); // the retry timer wakes the window, not every vertical blank
            // Pacing has just been stopped, so paced is false here and the backoff time is what
            // brings the window back if no event does.
            auto at = window::pacing::retry(gpu::Missed::Occluded, false, now, win.miss_backoff);
            event("miss occluded %lld",
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(*at - now).count()));
            wake_at = at;
            return;
        }
        // 2. The display link decides.
        display_link::NextFrame next{display_link::NextFrame::Kind::Now, {}};
        if (win.link)
            next = win.link->next_frame(now);
        else
            win.link = display_link::DisplayLink::retry(platform::x11::vsync_opener(sdl, push_wake));
        if (next.kind == display_link::NextFrame::Kind::Skip) {
            wake_at = win.next_tick(now);
            return;
        }
        const bool paced = win.link && win.link->running();
        meter.set_pacing(win.pacing_state(true));
        meter.redraw(paced, now);
        // 4. The surface follows the window's size.
        if (new_size) {
            if (win.resize_surface(new_size->first, new_size->second))
                event("configure %u %u", swapchain->config().width, swapchain->config().height);
            new_size.reset();
        }
        // 5. An image, or a retry.
        auto acquired = window::pacing::acquire(*win.surface, false, meter, now);
        if (auto* missed = std::get_if<gpu::Missed>(&acquired)) {
            std::optional<Instant> at;
            // Until a first frame has been presented, misses follow the first frame's own retry
            // state; after that they use the shared backoff. With no retry time the event prints
            // -1 and the next tick is used.
            if (!win.first_frame.revealed)
                at = win.first_frame.missed(now, win.first_frame_retry);
            else
                at = window::pacing::retry(*missed, paced, now, win.miss_backoff);
            const char* kind = *missed == gpu::Missed::Stale      ? "stale"
                               : *missed == gpu::Missed::TimedOut ? "timeout"
                                                                  : "occluded";
            event("miss %s %lld", kind,
                  at ? static_cast<long long>(
                           std::chrono::duration_cast<std::chrono::milliseconds>(*at - now).count())
                     : -1LL);
            if (*missed == gpu::Missed::Stale)
                event("configure %u %u", swapchain->config().width, swapchain->config().height);
            wake_at = at ? at : win.next_tick(now);
            return;
        }
        auto& image = std::get<gpu::SurfaceImage>(acquired);
        // 6. The renderer's frame.
        const auto& cfg = swapchain->config();
        auto instances = frame_instances(drawn, swapchain->width(), swapchain->height());
        renderer.prepare(atlas, instances, swapchain->width(), swapchain->height());
        auto e = gpu.device->encoder();
        // begin and end enclose the drawing in one encoder, which is submitted before present() so
        // the image's commands are queued ahead of showing it.
        swapchain->begin(*e);
        renderer.draw(*e, image.texture, CLEAR);
        swapchain->end(*e);
        renderer.submit(std::move(e));
        // 7. Present, the trace line, the next tick and the launch image count.
        const bool ok = swapchain->present();
        const Instant presented_at = Clock::now();
        // Left without its closing brace, since the present times are still to be added. "t" is
        // when the draw was decided, not when it was presented.
        std::string line = "{\"n\":1,\"t\":" + present_time::number(present_time::ms_since(opened_at, now));
        if (next.kind == display_link::NextFrame::Kind::Target)
            line += ",\"target_ms\":" + present_time::number(present_time::ms_since(opened_at, next.target));
        // Ties the line to the image acquired in this draw, so it must come before another acquire
        // changes last_acquired().
        presents.push(std::move(line), log->last_acquired(), true, sink);
        event("frame %llu %s", static_cast<unsigned long long>(drawn + 1),
              next.kind == display_link::NextFrame::Kind::Target ? "target" : "now");
        // Counts frames submitted, even if present() failed; the link, the meter and the
        // first-frame state hear only of successful ones.
        ++drawn;
        if (ok) {
            if (win.link)
                win.link->presented(presented_at);
            meter.presented(presented_at);
            win.presented_ok();
            win.first_frame.revealed = true;
        }
        // With --frames 0 this stays false and drawing never ends by itself.
        const bool last = options->frames && drawn >= options->frames;
        if (auto steady = win.launch.settle(last, presented_at)) {
            // A copy of the current configuration with only the latency changed, so size, format
            // and present mode stay as they are.
            gpu::SurfaceConfig c = cfg;
            c.max_latency = *steady;
            win.surface->configure(c);
        }
        // drawing goes false first, and clearing wake_at makes the loop wait without a timeout, so
        // the window stays open at no cost until an event arrives.
        if (last) {
            drawing = false;
            win.stop_pacing();
            finish();
            wake_at.reset();
            return;
        }
        wake_at = win.next_tick(presented_at);
        // No link to give ticks, so a fixed 16 ms keeps the rate near 60 frames a second.
        if (!win.link)
            wake_at = presented_at + std::chrono::milliseconds(16);
    };

    while (!quit) {
        int timeout = -1;
        if (wake_at) {
            // Rounded up: with 0.4 ms left, a timeout of 0 would return too early to draw and spin
            // until the time came. Past times become 0, and waits over a second are cut to 1000
            // ms, after which the loop simply goes round again.
            auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake_at - Clock::now()).count();
            timeout = int(std::clamp<long long>(ms, 0, 1000));
        }
        SDL_Event e;
        // Waits for one event, then the inner loop empties the queue, so any number of events ends
        // in a single draw.
        bool woken = false, got = SDL_WaitEventTimeout(&e, timeout) != 0;
        while (got) {
            // SDL also turns SIGTERM and SIGINT into this event by default, which is how the run
            // is told to end.
            if (e.type == SDL_QUIT) {
                quit = true;
            } else if (e.type == g_wake_event) {
                woken = true;
            } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                new_size = std::pair{std::uint32_t(e.window.data1), std::uint32_t(e.window.data2)};
                woken = true;
            } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                woken = true;
            }
            if (platform::x11::track(occlusion, e, sdl)) {
                woken = true;
                // Visible again: the backoff returns to its starting value, so a miss now isn't
                // delayed by the waits that grew while the window was covered.
                if (!occlusion.occluded())
                    win.miss_backoff = window::win::MISS_BACKOFF;
                event("occluded %d", occlusion.occluded() ? 1 : 0);
            }
            if (!announced && e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SHOWN) {
                announced = true;
                std::printf("ready 0x%llx\n", static_cast<unsigned long long>(platform::x11::x_window(sdl)));
                std::fflush(stdout);
            }
            got = SDL_PollEvent(&e) != 0;
        }
        const Instant now = Clock::now();
        meter.turn(woken, false, now);
        // After the last counted frame the loop only handles events and keeps the meter's turns
        // going.
        if (!drawing)
            continue;
        // Other events, such as pointer motion, leave woken false and don't cause a draw before
        // its time.
        if (woken || (wake_at && now >= *wake_at))
            draw(now);
    }
    // The order matters: the GPU finishes its work first, the link made for this window stops, the
    // hook leaves the swapchain before that goes, and the surface goes before the SDL window it
    // was made from.
    gpu.device->wait_idle();
    win.link.reset();
    hook.reset();
    win.surface.reset();
    SDL_DestroyWindow(sdl);
    SDL_Quit();
    return 0;
}
