// Elements asking for cursors in a real window, for the cursor tests to point at and read back:
// {"event":"shown","window":"0x…"} once the window is up, {"event":"focus","active":…} as it
// gains or loses the keyboard. Ends when the window closes.
//
// Layout, in window points (440 × 180), each element 100 × 60: "hand" at 20,20 and "hand2"
// right beside it at 120,20 (both the pointing hand), "text" at 240,20 (the text cursor);
// "picture" at 20,100 (a 32 × 32 picture drawn for scale 2, red on its left half, half-covered
// blue on its right, hot spot 4,6), "hidden" at 140,100 (no pointer), "wide" at 260,100 (a
// 257 × 10 picture, too large to be a cursor). Each box takes clicks and does nothing; the
// rest of the window asks for nothing.
//
//   quarn-cursor-demo

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <png.h>

#include "quarn/quarn/host/run.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"

namespace cursor_demo {
struct State {};
} // namespace cursor_demo

template class quarn::runtime::Runtime<cursor_demo::State>;

namespace {

using cursor_demo::State;
using quarn::cursor::Cursor;
using quarn::el::Color;
using quarn::el::El;

std::shared_ptr<const std::vector<std::uint8_t>> png(std::uint32_t w, std::uint32_t h,
                                                     const std::vector<std::uint8_t>& rgba) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr))
        out.clear();
    out.resize(size);
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(out));
}

Cursor two_halves() {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            for (std::uint8_t v : x < 16 ? std::vector<std::uint8_t>{255, 0, 0, 255}
                                         : std::vector<std::uint8_t>{0, 0, 255, 128})
                rgba.push_back(v);
    return Cursor::of_image({png(32, 32, rgba), 4, 6});
}

// A clickable box asking for a cursor; `clickable` false leaves it only the cursor, which shows
// all the same.
El box(const char* key, Color fill, Cursor c, bool clickable = true) {
    El b = quarn::el::el().key(key).width(100).height(60).fill(fill).cursor(std::move(c));
    if (!clickable)
        return b;
    return std::move(b).on_click<State>([](State&, quarn::el_tx::Tx&) {});
}

El view(const State&) {
    static const Cursor picture = two_halves();
    static const Cursor wide =
        Cursor::of_image({png(257, 10, std::vector<std::uint8_t>(257 * 10 * 4, 255)), 0, 0});
    El top = quarn::el::row()
                 .child(box("hand", Color{0.9f, 0.7f, 0.2f, 1}, Cursor::of(Cursor::PointingHand)))
                 .child(box("hand2", Color{0.8f, 0.6f, 0.1f, 1}, Cursor::of(Cursor::PointingHand), false))
                 .child(quarn::el::el().width(20).height(60))
                 .child(box("text", Color{0.9f, 0.9f, 0.9f, 1}, Cursor::of(Cursor::IBeam)));
    El bottom = quarn::el::row()
                    .gap(20)
                    .child(box("picture", Color{0.8f, 0.3f, 0.3f, 1}, picture))
                    .child(box("hidden", Color{0.3f, 0.3f, 0.3f, 1}, Cursor::of(Cursor::Hidden)))
                    .child(box("wide", Color{0.3f, 0.6f, 0.3f, 1}, wide));
    return quarn::el::col()
        .key("root")
        .padding(20)
        .gap(20)
        .fill(Color{0.5f, 0.5f, 0.5f, 1})
        .child(std::move(top))
        .child(std::move(bottom));
}

} // namespace

int main(int argc, char**) {
    using namespace quarn;
    if (argc > 1) {
        std::fprintf(stderr, "usage: quarn-cursor-demo\n");
        return 2;
    }
    quarn::host::WindowSpec<State> spec;
    spec.title = "quarn cursor demo";
    spec.size = {440, 180};
    spec.view = [](const State& s, runtime::cx::Cx&) { return view(s); };
    spec.hooks.on_focus = [](State&, bool active) {
        std::printf("{\"event\":\"focus\",\"active\":%s}\n", active ? "true" : "false");
        std::fflush(stdout);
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
