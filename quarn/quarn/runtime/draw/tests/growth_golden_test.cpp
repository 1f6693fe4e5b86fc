// A streaming row drawn mid-growth on the GPU and compared with a reviewed picture (within
// 2/255 on 99.9 % of pixels): the last row of a list has grown from one stripe toward three;
// it is drawn as tall as its track has reached, its content cut off at its drawn bottom with a
// fade. The pinned list keeps that bottom at its own (its other rows pushed up); the short
// list at its top shows the row under the one above it. QUARN_UPDATE_GOLDENS=1 rewrites the golden instead.

#include <gtest/gtest.h>

#include <string>

#include "quarn/quarn/runtime/draw/draw.hpp"
#include "quarn/quarn/runtime/draw/tests/golden_support.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/runtime/scroll/step.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::Color;
using el::Dimension;
using el::El;

El growth_row(El e, float h) { return std::move(e).width(100).height(h).flex(0, 0, Dimension::points(h)); }

// A 100-point pane over a growth column of rows 4 points apart: `greys` 24-point grey rows
// and a last row of `stripes` 20-point stripes (blue, orange, green).
El growth_pane(std::string key, bool pinned, int greys, int stripes) {
    const Color stripe[] = {{0.15f, 0.35f, 0.85f, 1}, {0.95f, 0.55f, 0.1f, 1}, {0.05f, 0.6f, 0.3f, 1}};
    El rows = el::col().key("rows").width(100).gap(4).growth(growth::GrowthSpec{});
    for (int k = 0; k < greys; ++k)
        rows = std::move(rows).child(
            growth_row(el::el().key("r" + std::to_string(k)).fill(Color{0.6f, 0.6f, 0.65f, 1}), 24));
    El last = el::col().key("last").width(100);
    for (int k = 0; k < stripes; ++k)
        last = std::move(last).child(growth_row(el::el().key("s" + std::to_string(k)).fill(stripe[k]), 20));
    rows = std::move(rows).child(std::move(last));
    return el::col()
        .key(std::move(key))
        .width(100)
        .height(100)
        .flex(0, 0, Dimension::points(100))
        .fill(Color{0.93f, 0.94f, 0.96f, 1})
        .overflow(layout::Overflow::Clip, layout::Overflow::Scroll)
        .scroll_y(pinned)
        .child(std::move(rows));
}

TEST(GrowthGolden, AStreamingRowIsDrawnAsTallAsItHasGrownAndFadesAtItsCut) {
    RuntimeCore rt(draw::golden::fonts(), 240, 120, 2);
    int stripes = 1;
    const auto view = [&stripes](cx::Cx&) {
        return el::row()
            .key("root")
            .padding(10)
            .gap(20)
            .fill(Color{1, 1, 1, 1})
            .child(growth_pane("pinned", true, 3, stripes))
            .child(growth_pane("top", false, 1, stripes));
    };
    auto frame = [&](double dt) {
        rt.time += dt;
        finish::finish_frame(rt, dt);
    };
    el_tx::Tx tx;
    place::measure(rt, tx, view);
    scroll::keep_scroll_states(rt);
    scroll::step_scroll(rt, 0);
    frame(0);
    // The stream adds two stripes; five frames later the row is on its way.
    stripes = 3;
    place::measure(rt, tx, view);
    scroll::keep_scroll_states(rt);
    scroll::step_scroll(rt, 0);
    for (int k = 0; k < 5; ++k)
        frame(1.0 / 60);
    for (const char* path : {"root/pinned/rows/last", "root/top/rows/last"}) {
        std::size_t i = 0;
        while (rt.nodes[i].path.view() != path)
            ++i;
        const float drawn = rt.paint.screen[i][3];
        ASSERT_GT(drawn, 24) << path << " has grown";
        ASSERT_LT(drawn, 52) << path << " is still short of its 60 points";
    }

    draw::golden::expect_golden("growth_row_mid_growth", rt);
}

} // namespace
