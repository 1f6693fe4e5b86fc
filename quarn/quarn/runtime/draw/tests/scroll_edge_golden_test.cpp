// Scroll containers with an edge length, drawn on the GPU and compared with a reviewed picture
// (within 2/255 on 99.9 % of pixels): content fades out at the sides it can still scroll
// toward, fully once 15 points are left, partly before. QUARN_UPDATE_GOLDENS=1 rewrites the
// golden instead.

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A column 100 points wide and tall over twelve 30-point bars, fading 16 points at its edges.
El edge_column(std::string key) {
    El c = el::col()
               .key(std::move(key))
               .width(100)
               .height(100)
               .flex(0, 0, Dimension::points(100))
               .fill(Color{0.93f, 0.94f, 0.96f, 1})
               .overflow(layout::Overflow::Clip, layout::Overflow::Scroll)
               .scroll_y(false)
               .scroll_edge(16);
    for (int i = 0; i < 12; ++i)
        c = std::move(c).child(
            el::el()
                .key("bar" + std::to_string(i))
                .height(30)
                .flex(0, 0, Dimension::points(30))
                .fill(i % 2 ? Color{0.95f, 0.55f, 0.1f, 1} : Color{0.15f, 0.35f, 0.85f, 1}));
    return c;
}

TEST(ScrollEdgeGolden, ContentFadesTowardWhereItStillScrolls) {
    RuntimeCore rt(draw::golden::fonts(), 360, 120, 2);
    const auto view = [](cx::Cx&) {
        return el::row()
            .key("root")
            .padding(10)
            .gap(20)
            .fill(Color{1, 1, 1, 1})
            .child(edge_column("top"))
            .child(edge_column("near"))
            .child(edge_column("middle"));
    };
    el_tx::Tx tx;
    place::measure(rt, tx, view);
    scroll::keep_scroll_states(rt);
    // At the top: only the bottom fades. Six points down: the top fades partly. In the middle:
    // both fade fully.
    const double offsets[] = {0, 6, 130};
    for (std::size_t i = 0; i < rt.nodes.size(); ++i)
        for (int k = 0; k < 3; ++k)
            if (rt.nodes[i].path.view() == std::string("root/") + (k == 0   ? "top"
                                                                   : k == 1 ? "near"
                                                                            : "middle"))
                rt.scroll.states.at(rt.nodes[i].stamp).y = offsets[k];
    scroll::step_scroll(rt, 0);
    finish::finish_frame(rt, 0);

    draw::golden::expect_golden("scroll_edges", rt);
}

} // namespace
