// Sticky headers drawn on the GPU and compared with a reviewed picture (within 2/255 on
// 99.9 % of pixels): a header stays at the top of its scrolled pane over the rows passing
// under it, and its section's end pushes it out as the next header comes up.
// QUARN_UPDATE_GOLDENS=1 rewrites the golden instead.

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

El sized(El e, float h) { return std::move(e).width(100).height(h).flex(0, 0, Dimension::points(h)); }

// A pane 100 points wide and tall over three sections: a 20-point dark header sticking at the
// top, then four 20-point rows in alternating colours, 4 points of padding at the end.
El sticky_pane(std::string key) {
    const Color header[] = {{0.1f, 0.1f, 0.2f, 1}, {0.35f, 0.1f, 0.15f, 1}, {0.05f, 0.3f, 0.15f, 1}};
    El pane = el::col()
                  .key(std::move(key))
                  .width(100)
                  .height(100)
                  .flex(0, 0, Dimension::points(100))
                  .fill(Color{0.93f, 0.94f, 0.96f, 1})
                  .overflow(layout::Overflow::Clip, layout::Overflow::Scroll)
                  .scroll_y(false);
    for (int k = 0; k < 3; ++k) {
        El section = el::col()
                         .key("s" + std::to_string(k))
                         .width(100)
                         .padding(0, 0, 0, 4)
                         .child(sized(el::el().key("h").fill(header[k]).sticky(0), 20));
        for (int r = 0; r < 4; ++r)
            section = std::move(section).child(
                sized(el::el()
                          .key("r" + std::to_string(r))
                          .fill(r % 2 ? Color{0.95f, 0.55f, 0.1f, 1} : Color{0.15f, 0.35f, 0.85f, 1}),
                      20));
        pane = std::move(pane).child(std::move(section));
    }
    return pane;
}

TEST(StickyGolden, AHeaderStaysOverItsSectionsRowsUntilTheSectionEnds) {
    RuntimeCore rt(draw::golden::fonts(), 360, 120, 2);
    const auto view = [](cx::Cx&) {
        return el::row()
            .key("root")
            .padding(10)
            .gap(20)
            .fill(Color{1, 1, 1, 1})
            .child(sticky_pane("top"))
            .child(sticky_pane("stuck"))
            .child(sticky_pane("handover"));
    };
    el_tx::Tx tx;
    place::measure(rt, tx, view);
    scroll::keep_scroll_states(rt);
    // Unscrolled; 30 points down, the first header over its second row; 94 points down, the
    // first header pushed 14 points up by its section's end, the second coming up under it.
    const double offsets[] = {0, 30, 94};
    const char* panes[] = {"root/top", "root/stuck", "root/handover"};
    for (std::size_t i = 0; i < rt.nodes.size(); ++i)
        for (int k = 0; k < 3; ++k)
            if (rt.nodes[i].path.view() == panes[k])
                rt.scroll.states.at(rt.nodes[i].stamp).y = offsets[k];
    scroll::step_scroll(rt, 0);
    finish::finish_frame(rt, 0);

    draw::golden::expect_golden("sticky_headers", rt);
}

} // namespace
