// Pointer input in a real window: a few elements whose handlers print one JSON line per call
// ({"event":"click","key":"a","button":0}, "double", "secondary" with the element point,
// "hover" with "in", "drag" with the phase and the element point), {"event":"focus","active":…}
// when the window gains or loses the keyboard, plus {"event":"shown","window":"0x…"} once the
// window is up. Ends when the window closes.
//
// Layout, in window points (480 × 320): "a" at 20,20 and "b" at 20,100, both 120 × 60, with a
// 20-point gap ("a" also takes the middle and back buttons); "drag" at 160,20 and "field" (focusable) at
// 160,100, both 120 × 60; "hand" (a pointing-hand cursor, a click handler) at 300,20, 120 × 60.
//
//   quarn-input-demo

#include <cstdio>
#include <string>

#include "quarn/quarn/host/run.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"

namespace demo {
struct State {
    int presses = 0;
};
} // namespace demo

template class quarn::runtime::Runtime<demo::State>;

namespace {

using demo::State;
using quarn::el::El;
namespace el_tx = quarn::el_tx;

void line(const std::string& s) {
    std::printf("%s\n", s.c_str());
    std::fflush(stdout);
}

std::string num(float v) { return std::to_string(static_cast<int>(v)); }

El target(const char* key, quarn::el::Color fill) {
    return quarn::el::el()
        .key(key)
        .width(120)
        .height(60)
        .fill(fill)
        .on_click<State>([key](State& s, el_tx::Tx& tx) {
            ++s.presses;
            line(std::string("{\"event\":\"click\",\"key\":\"") + key +
                 "\",\"button\":" + std::to_string(tx.button & 0xFFFF) + "}");
        })
        .on_double_click<State>([key](State&, el_tx::Tx&) {
            line(std::string("{\"event\":\"double\",\"key\":\"") + key + "\"}");
        })
        .on_secondary_click<State>([key](State&, quarn::el::PointF p, quarn::el::PointF, el_tx::Tx&) {
            line(std::string("{\"event\":\"secondary\",\"key\":\"") + key + "\",\"point\":[" + num(p.x) +
                 "," + num(p.y) + "]}");
        })
        .on_hover<State>([key](State&, bool in, el_tx::Tx&) {
            line(std::string("{\"event\":\"hover\",\"key\":\"") + key +
                 "\",\"in\":" + (in ? "true" : "false") + "}");
        });
}

El view(const State&) {
    using quarn::el::Color;
    El left =
        quarn::el::col()
            .gap(20)
            .child(target("a", Color{0.8f, 0.3f, 0.3f, 1})
                       .accept_buttons(quarn::el::other_buttons::MIDDLE | quarn::el::other_buttons::BACK))
            .child(target("b", Color{0.3f, 0.6f, 0.3f, 1}));
    El mid = quarn::el::col()
                 .gap(20)
                 .child(quarn::el::el()
                            .key("drag")
                            .width(120)
                            .height(60)
                            .fill(Color{0.3f, 0.3f, 0.8f, 1})
                            .on_drag<State>([](State&, quarn::el::DragRecord& d, el_tx::Tx&) {
                                line("{\"event\":\"drag\",\"phase\":" + std::to_string(int(d.phase)) +
                                     ",\"point\":[" + num(d.point.x) + "," + num(d.point.y) + "]}");
                            }))
                 .child(quarn::el::el()
                            .key("field")
                            .width(120)
                            .height(60)
                            .fill(Color{0.9f, 0.9f, 0.9f, 1})
                            .focusable(true));
    El right = quarn::el::el()
                   .key("hand")
                   .width(120)
                   .height(60)
                   .fill(Color{0.9f, 0.7f, 0.2f, 1})
                   .cursor(quarn::cursor::Cursor::of(quarn::cursor::Cursor::PointingHand))
                   .on_click<State>([](State&, el_tx::Tx&) {
                       line("{\"event\":\"click\",\"key\":\"hand\",\"button\":0}");
                   });
    return quarn::el::row()
        .key("root")
        .padding(20)
        .gap(20)
        .fill(Color{0.5f, 0.5f, 0.5f, 1})
        .child(std::move(left))
        .child(std::move(mid))
        .child(std::move(right));
}

} // namespace

int main(int argc, char**) {
    using namespace quarn;
    if (argc > 1) {
        std::fprintf(stderr, "usage: quarn-input-demo\n");
        return 2;
    }
    quarn::host::WindowSpec<State> spec;
    spec.title = "quarn input demo";
    spec.size = {480, 320};
    spec.view = [](const State& s, runtime::cx::Cx&) { return view(s); };
    spec.hooks.on_focus = [](State&, bool active) {
        line(std::string("{\"event\":\"focus\",\"active\":") + (active ? "true" : "false") + "}");
    };
    spec.on_event = [](std::string_view event, std::uint64_t window) {
        std::printf("{\"event\":\"%.*s\",\"window\":\"0x%llx\"}\n", int(event.size()), event.data(),
                    static_cast<unsigned long long>(window));
        std::fflush(stdout);
    };
    auto done = quarn::host::run(std::move(spec));
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().message.c_str());
        return 1;
    }
    return 0;
}
