// A global shortcut's press in a real window: from the moment the hot-key reader thread takes
// the key event off its X connection until the chord's handler runs on the UI thread. The
// presses (Ctrl+Alt+K, "super+alt+k") come from XTest on a connection of the benchmark's own,
// 25 ms apart, each once the last one's handler ran. Aim: under 1 ms from receipt to handler.
// The handler changes the window's colour, so a frame follows each press; with
// QUARN_BENCH_STILL=1 it changes nothing and no frame is drawn. One run per process (the event
// loop runs once per process); needs a display and Vulkan:
//
//   export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json LP_NUM_THREADS=2
//   xvfb-run -a taskset -c 5 build-bench/bench/bench_hot_keys --benchmark_counters_tabular=true
//
// Counters: receipt → handler (receipt_*, µs), how many presses took over 1 ms and how many of
// those waited for a frame the UI thread was drawing when they came (over_1ms_behind_frame),
// send → handler (send_*, adding the X server and the reader thread's wake-up), and the UI
// thread's share of each presented frame (frame_build_p50_ms, frame_render_p50_ms).
//
// One core (taskset -c 5), shared 8-core VM at load 28-33 (no GPU: lavapipe), 2026-12-16,
// 200 presses:
//   still:      receipt min 23 / p50 112 / p90 182 / max 627 µs, none over 1 ms; send p50 450 µs
//   redrawing:  receipt min 20 / p50 186 / p90 1,753 / max 7,689 µs, 31 over 1 ms, 29 of them
//               behind a frame; send p50 597 µs; a frame's render 1.6 ms on the UI thread
// The path itself (reader thread → press queue → wake → services pump → handler) stays well
// under the aim. A press that comes while the UI thread renders a frame waits for the frame:
// on lavapipe the render step (renderer and software rasteriser, both on the calling thread)
// takes 1.6 ms of the UI thread at this load, so about one press in seven lands in one.

#include <benchmark/benchmark.h>

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "quarn/quarn/host/run.hpp"
#include "quarn/quarn/platform/x11/hot_keys.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"

namespace bench_hot_keys {
struct State {
    int presses = 0;
};
} // namespace bench_hot_keys

template class quarn::runtime::Runtime<bench_hot_keys::State>;

namespace {

using namespace quarn;
using Steady = std::chrono::steady_clock;

constexpr int PRESSES = 200;

std::int64_t now_ns() { return Steady::now().time_since_epoch().count(); }

// One slot per press: written by the sender, the reader thread and the UI thread in turn.
struct Stamps {
    std::atomic<std::int64_t> sent{0}, received{0}, handled{0};
};

struct Timing {
    std::vector<Stamps> presses = std::vector<Stamps>(PRESSES);
    std::atomic<int> received{0}; // presses the reader thread has seen
    std::atomic<int> handled{0};  // presses whose handler ran
    std::atomic<std::uint32_t> window{0};
};

Timing* g_timing = nullptr;

// XTest's FakeInput, sent by hand so the benchmark needs no XTest library.
xcb_extension_t XTEST = {"XTEST", 0};

void fake_key(xcb_connection_t* c, bool press, std::uint8_t keycode) {
    struct {
        std::uint8_t major = 0, minor = 0;
        std::uint16_t length = 0;
        std::uint8_t type, detail;
        std::uint16_t pad0 = 0;
        std::uint32_t time = 0, root = 0, pad1 = 0, pad2 = 0;
        std::int16_t x = 0, y = 0;
        std::uint32_t pad3 = 0;
        std::uint16_t pad4 = 0;
        std::uint8_t pad5 = 0, device = 0;
    } req;
    static_assert(sizeof req == 36);
    req.type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    req.detail = keycode;
    iovec parts[3]; // xcb_send_request keeps the two before the request for itself
    parts[2] = {&req, sizeof req};
    xcb_protocol_request_t how = {1, &XTEST, 2, 1};
    xcb_send_request(c, 0, parts + 2, &how);
}

// The keycode the server's keymap gives a keysym.
std::uint8_t keycode_of(xcb_connection_t* c, xcb_keysym_t sym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, std::uint8_t(count)), nullptr);
    std::uint8_t found = 0;
    if (map) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int k = 0; k < count && !found; ++k)
            for (int i = 0; i < map->keysyms_per_keycode; ++i)
                if (syms[k * map->keysyms_per_keycode + i] == sym) {
                    found = std::uint8_t(setup->min_keycode + k);
                    break;
                }
        std::free(map);
    }
    return found;
}

// Waits up to a second for `counter` to pass `n`.
bool wait_past(const std::atomic<int>& counter, int n) {
    const auto until = Steady::now() + std::chrono::seconds(1);
    while (counter.load(std::memory_order_acquire) <= n)
        if (Steady::now() > until)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    return true;
}

// Ctrl+Alt+K, PRESSES times, each once the last one's handler ran and its frame had time to
// draw; then the window is asked to close, which ends the loop.
void send_presses(Timing& t) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    const std::uint8_t ctrl = keycode_of(c, 0xffe3), alt = keycode_of(c, 0xffe9), k = keycode_of(c, 'k');
    for (int i = 0; i < PRESSES && ctrl && alt && k; ++i) {
        fake_key(c, true, ctrl);
        fake_key(c, true, alt);
        t.presses[std::size_t(i)].sent.store(now_ns(), std::memory_order_release);
        fake_key(c, true, k);
        xcb_flush(c);
        const bool ran = wait_past(t.handled, i);
        fake_key(c, false, k);
        fake_key(c, false, alt);
        fake_key(c, false, ctrl);
        xcb_flush(c);
        if (!ran)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The window manager's close button, as a client message.
    xcb_intern_atom_reply_t* protocols =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 12, "WM_PROTOCOLS"), nullptr);
    xcb_intern_atom_reply_t* del =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 16, "WM_DELETE_WINDOW"), nullptr);
    if (protocols && del) {
        xcb_client_message_event_t ev;
        std::memset(&ev, 0, sizeof ev);
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = t.window.load();
        ev.type = protocols->atom;
        ev.data.data32[0] = del->atom;
        xcb_send_event(c, 0, ev.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        xcb_flush(c);
    }
    std::free(protocols);
    std::free(del);
    xcb_disconnect(c);
}

double micros(std::int64_t from, std::int64_t to) { return double(to - from) / 1000.0; }

double at_share(std::vector<double> v, double share) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(double(v.size()) * share))];
}

void BM_HotKeyPressToHandler(benchmark::State& state) {
    Timing timing;
    g_timing = &timing;
    std::thread sender;
    std::vector<std::int64_t> presents;      // when each frame was presented
    std::vector<double> build_ms, render_ms; // the UI thread's work in each presented frame
    // Set, the handler changes nothing and no frame follows a press.
    const bool still = std::getenv("QUARN_BENCH_STILL") != nullptr;
    for (auto _ : state) {
        quarn::host::WindowSpec<bench_hot_keys::State> spec;
        spec.title = "hot-key benchmark";
        spec.size = {320, 200};
        spec.view = [](const bench_hot_keys::State& s, runtime::cx::Cx&) {
            const float shade = float(s.presses % 2) * 0.2f + 0.4f;
            return el::el().fill(el::Color{shade, shade, shade, 1});
        };
        // The event loop has installed the X11 backend by now: wrapped, the reader thread's
        // receipt of each press is stamped before the service takes it.
        spec.on_runtime = [](runtime::Runtime<bench_hot_keys::State>&) {
            shortcuts::service::set_backend_factory([](shortcuts::service::OnPress on_press, bool flag) {
                return platform::x11::make_hot_keys(
                    [on_press](std::uint32_t id, std::optional<std::string> text) {
                        const int n = g_timing->received.fetch_add(1, std::memory_order_acq_rel);
                        if (n < PRESSES)
                            g_timing->presses[std::size_t(n)].received.store(now_ns(),
                                                                             std::memory_order_release);
                        on_press(id, std::move(text));
                    },
                    flag);
            });
        };
        quarn::host::add_global_shortcut<bench_hot_keys::State>(
            spec.shared, "super+alt+k", [still](bench_hot_keys::State& s, el_tx::Tx&) {
                const std::int64_t at = now_ns();
                if (!still)
                    ++s.presses;
                const int n = g_timing->handled.load(std::memory_order_relaxed);
                if (n < PRESSES)
                    g_timing->presses[std::size_t(n)].handled.store(at, std::memory_order_release);
                g_timing->handled.fetch_add(1, std::memory_order_acq_rel);
            });
        spec.on_event = [&timing](std::string_view event, std::uint64_t window) {
            if (event == "shown")
                timing.window = std::uint32_t(window);
        };
        spec.on_frame = [&build_ms, &render_ms](const quarn::host::FrameReport& r) {
            if (r.kind != quarn::host::FrameOutcome::Presented)
                return;
            if (r.build_ms)
                build_ms.push_back(*r.build_ms);
            if (r.render_ms)
                render_ms.push_back(*r.render_ms);
        };
        // The presses start once the first frame is up: until then the UI thread is busy
        // starting the window and the renderer.
        spec.after_present = [&sender, &timing, &presents](runtime::Runtime<bench_hot_keys::State>&) {
            presents.push_back(now_ns());
            if (!sender.joinable())
                sender = std::thread([&timing] { send_presses(timing); });
        };
        auto done = quarn::host::run(std::move(spec));
        if (sender.joinable())
            sender.join();
        if (!done) {
            state.SkipWithError(done.error().message.c_str());
            return;
        }
    }
    const int n = std::min({timing.handled.load(), timing.received.load(), PRESSES});
    if (n == 0) {
        state.SkipWithError("no press reached its handler: is Ctrl+Alt+K held by another client?");
        return;
    }
    std::vector<double> receipt, send;
    int late = 0, late_behind_frame = 0;
    for (int i = 0; i < n; ++i) {
        const Stamps& p = timing.presses[std::size_t(i)];
        receipt.push_back(micros(p.received.load(), p.handled.load()));
        send.push_back(micros(p.sent.load(), p.handled.load()));
        if (receipt.back() <= 1000)
            continue;
        ++late;
        // A frame presented while the press waited: the UI thread was drawing when it came.
        for (std::int64_t t : presents)
            if (t > p.received.load() && t < p.handled.load()) {
                ++late_behind_frame;
                break;
            }
    }
    state.counters["receipt_min_us"] = at_share(receipt, 0);
    state.counters["receipt_p50_us"] = at_share(receipt, 0.5);
    state.counters["receipt_p90_us"] = at_share(receipt, 0.9);
    state.counters["receipt_max_us"] = at_share(receipt, 1);
    state.counters["over_1ms"] = late;
    state.counters["over_1ms_behind_frame"] = late_behind_frame;
    state.counters["send_p50_us"] = at_share(send, 0.5);
    state.counters["send_max_us"] = at_share(send, 1);
    state.counters["frame_build_p50_ms"] = at_share(build_ms, 0.5);
    state.counters["frame_render_p50_ms"] = at_share(render_ms, 0.5);
    state.counters["frames"] = double(presents.size());
    state.counters["presses"] = double(n);
}
BENCHMARK(BM_HotKeyPressToHandler)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
