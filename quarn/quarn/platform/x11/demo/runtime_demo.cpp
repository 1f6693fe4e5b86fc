// A runtime in a window: the root's fill is the window's colour, and the window's events reach
// the runtime. It prints one JSON line per window event ({"event":"shown","window":"0x…"}) and
// one per presented frame whose viewport or pixel scale differs from the last one
// ({"event":"frame","n":…,"viewport":[w,h],"scale":s}), and ends when the window closes.
// With --reports it also prints each frame report's kind ({"event":"report","kind":0|1|2}:
// presented, unchanged, missed). With --drag the top 30 points act as a title bar: a press
// there drags the window, a double click there is the title bar's double click.
//
//   quarn-runtime-demo [--frames N] [--fill R G B] [--reports] [--drag]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quarn/quarn/runtime/frame/step/runtime_impl.hpp"
#include "quarn/quarn/window/run/run.hpp"

namespace demo {
struct State {
    quarn::el::Color fill{0.5f, 0.5f, 0.5f, 1.0f};
};
} // namespace demo

template class quarn::runtime::Runtime<demo::State>;

int main(int argc, char** argv) {
    using namespace quarn;
    window::run::WindowSpec<demo::State> spec;
    spec.title = "quarn runtime demo";
    spec.size = {480, 320};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            spec.frame_limit = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--fill") == 0 && i + 3 < argc) {
            spec.state.fill = {std::strtof(argv[i + 1], nullptr), std::strtof(argv[i + 2], nullptr),
                               std::strtof(argv[i + 3], nullptr), 1.0f};
            i += 3;
        } else if (std::strcmp(argv[i], "--drag") == 0) {
            spec.hooks.window_drag = [](const demo::State&, float, float y,
                                        std::uint32_t clicks) -> std::uint8_t {
                if (y >= 30)
                    return 2;
                return clicks == 2 ? 1 : 0;
            };
        } else if (std::strcmp(argv[i], "--reports") == 0) {
            spec.on_frame = [](const window::draw::FrameReport& r) {
                std::printf("{\"event\":\"report\",\"kind\":%d}\n", int(r.kind));
                std::fflush(stdout);
            };
        } else {
            std::fprintf(stderr,
                         "usage: quarn-runtime-demo [--frames N] [--fill R G B] [--reports] [--drag]\n");
            return 2;
        }
    }
    spec.view = [](const demo::State& s, runtime::cx::Cx&) { return el::el().fill(s.fill); };
    spec.on_event = [](std::string_view event, std::uint64_t window) {
        std::printf("{\"event\":\"%.*s\",\"window\":\"0x%llx\"}\n", int(event.size()), event.data(),
                    static_cast<unsigned long long>(window));
        std::fflush(stdout);
    };
    std::uint64_t n = 0;
    float last_w = -1, last_h = -1, last_scale = -1;
    spec.after_present = [&](runtime::Runtime<demo::State>& rt) {
        ++n;
        const auto& core = rt.core();
        if (core.viewport[0] == last_w && core.viewport[1] == last_h && core.pixel_scale == last_scale)
            return;
        last_w = core.viewport[0];
        last_h = core.viewport[1];
        last_scale = core.pixel_scale;
        std::printf("{\"event\":\"frame\",\"n\":%llu,\"viewport\":[%g,%g],\"scale\":%g}\n",
                    static_cast<unsigned long long>(n), double(last_w), double(last_h), double(last_scale));
        std::fflush(stdout);
    };
    auto done = window::run::run(std::move(spec));
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().message.c_str());
        return 1;
    }
    return 0;
}
