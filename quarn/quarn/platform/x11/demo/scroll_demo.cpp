// Wheel scrolling in a real window: a virtual list of 200 rows 40 points tall in a vertical
// scroller, and a horizontal strip of 20 tiles. Prints one JSON line per change:
// {"event":"offset","key":"…","x":…,"y":…} after a frame that moved a scroll container,
// {"event":"rows","first":…,"end":…} when the list reports its visible rows, and
// {"event":"shown","window":"0x…"} once the window is up.
//
// Layout, in window points (480 × 320): "list" at 20,20, 300 × 200; "strip" at 20,240,
// 440 × 60. Ends when the window closes.
//
//   quarn-scroll-demo

#include <cstdio>
#include <map>
#include <string>

#include "quarn/quarn/host/run.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"

namespace demo {
// The count of row reports is all the state there is; the view never reads it, so the picture is
// the same whatever its value.
struct State {
    int reports = 0;
};
} // namespace demo

// An explicit instantiation makes the compiler generate the runtime's members for this State here.
// It has to stand in a namespace that encloses the template's own, so it can't move into the
// unnamed namespace below.
template class quarn::runtime::Runtime<demo::State>;

namespace {

using demo::State;
using quarn::el::Color;
using quarn::el::El;
using quarn::layout::Overflow;

// Flushes after each line, because stdout is usually block-buffered into a pipe and a reader would
// otherwise get the events late and in bunches.
void line(const std::string& s) {
    std::printf("%s\n", s.c_str());
    std::fflush(stdout);
}

// Neighbours alternate between two shades, so movement is visible: an even index gives 0.55,
// 0.495, 0.725 and an odd one 0.75, 0.675, 0.625.
Color shade(std::size_t i) {
    const float v = i % 2 ? 0.75f : 0.55f;
    return Color{v, v * 0.9f, 1.0f - v * 0.5f, 1};
}

El view(const State&) {
    auto key = [](std::size_t r) { return "row-" + std::to_string(r); };
    // Captures key by value, so the builder stays usable after view returns. The height of 40 must
    // match the row height given to virtual_rows below: 200 rows then make 8000 points of content
    // behind a 200-point opening.
    auto build = [key](std::size_t r) { return quarn::el::el().key(key(r)).height(40).fill(shade(r)); };
    El list = quarn::el::col()
                  .key("list")
                  .width(300)
                  .height(200)
                  .overflow(Overflow::Clip, Overflow::Scroll)
                  .scroll_y(false)
                  .child(quarn::el::col()
                             .key("rows")
                             .width(300)
                             .growth(quarn::growth::GrowthSpec{})
                             .virtual_rows({200, key, build, std::nullopt}, 40)
                             .on_visible_rows<State>([](State& s, std::uint64_t first, std::uint64_t end) {
                                 ++s.reports;
                                 line("{\"event\":\"rows\",\"first\":" + std::to_string(first) +
                                      ",\"end\":" + std::to_string(end) + "}");
                                 return false;
                             }));
    // The content must be wider than the strip or there is nothing to scroll: 20 tiles of 60 and
    // 19 gaps of 10 make 1390 points, 950 more than the strip's 440. The zero flex factors keep
    // the tiles from being squeezed to fit.
    El tiles = quarn::el::row().key("tiles").gap(10);
    for (std::size_t i = 0; i < 20; ++i)
        tiles = std::move(tiles).child(quarn::el::el()
                                           .key("tile-" + std::to_string(i))
                                           .width(60)
                                           .height(60)
                                           .flex(0, 0, quarn::el::Dimension::points(60))
                                           .fill(shade(i + 1)));
    El strip = quarn::el::row()
                   .key("strip")
                   .width(440)
                   .height(60)
                   .overflow(Overflow::Scroll, Overflow::Clip)
                   .scroll_x()
                   .child(std::move(tiles));
    // Padding and gap produce the positions promised at the top: the list starts at 20,20 and the
    // strip at y = 20 + 200 + 20 = 240.
    return quarn::el::col()
        .key("root")
        .padding(20)
        .gap(20)
        .fill(Color{0.5f, 0.5f, 0.5f, 1})
        .child(std::move(list))
        .child(std::move(strip));
}

// Prints the offsets of every scroll container that moved since the last frame.
void report_offsets(quarn::runtime::Runtime<State>& r) {
    // Outlives the call, so each frame is compared with what was last printed. Entries go by key,
    // not by stamp, and containers without a key share the empty one.
    static std::map<std::string, std::pair<double, double>> last;
    const quarn::runtime::RuntimeCore& rt = r.core();
    for (const quarn::runtime::Node& n : rt.nodes) {
        const auto s = rt.scroll.states.find(n.stamp);
        if (s == rt.scroll.states.end())
            continue;
        const std::string key(n.key.value_or(""));
        const std::pair<double, double> now{s->second.x, s->second.y};
        // A container seen for the first time is inserted and printed even if it never moved,
        // which gives a reader its starting offset. Later frames compare the exact doubles, so a
        // move below the printed tenth still yields a line.
        const auto [it, fresh] = last.try_emplace(key, now);
        if (!fresh && it->second == now)
            continue;
        it->second = now;
        char buf[160];
        std::snprintf(buf, sizeof buf, "{\"event\":\"offset\",\"key\":\"%s\",\"x\":%.1f,\"y\":%.1f}",
                      key.c_str(), now.first, now.second);
        line(buf);
    }
}

} // namespace

int main(int argc, char**) {
    using namespace quarn;
    if (argc > 1) {
        std::fprintf(stderr, "usage: quarn-scroll-demo\n");
        return 2;
    }
    quarn::host::WindowSpec<State> spec;
    spec.title = "quarn scroll demo";
    spec.size = {480, 320};
    spec.view = [](const State& s, runtime::cx::Cx&) { return view(s); };
    spec.after_present = report_offsets;
    // The event name is a string_view with no promised terminator, hence the explicit length in
    // the format.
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
