// Loops and group opacity drawn on the GPU and compared with a reviewed picture (within 2/255
// on 99.9 % of pixels): a star spun an eighth of a turn about its centre; two rows with a dot
// that shows at a quarter at rest and fully while its row is hovered, the first hovered; and a
// square half way through a sequence that grows it from half size. QUARN_UPDATE_GOLDENS=1
// rewrites the golden instead.

#include <gtest/gtest.h>

#include <string>

#include "quarn/motion/scene/props.hpp"
#include "quarn/quarn/runtime/draw/draw.hpp"
#include "quarn/quarn/runtime/draw/tests/golden_support.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"

namespace loop_golden {
namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::Color;
using el::El;
using quarn_motion::looping::LoopPattern;
using quarn_motion::looping::LoopSpec;

const text::icon::Icon STAR{
    "star",
    R"(<path d="M8 1.5l1.9 4.1 4.5.5-3.3 3 .9 4.4L8 11.3l-3.9 2.2.9-4.4-3.3-3 4.5-.5z" )"
    R"(fill="currentColor"/>)",
    16, 16};

El status_row(std::string key) {
    return el::row()
        .key(std::move(key))
        .width(120)
        .height(28)
        .padding(8)
        .radius(6)
        .hover_color(Color{0.2f, 0.3f, 0.6f, 0.15f})
        .child(el::el()
                   .width(12)
                   .height(12)
                   .radius(6)
                   .fill(Color{0.85f, 0.2f, 0.2f, 1})
                   .group_opacity(0.25f, 1.0f));
}

TEST(LoopGolden, ASpunIconGroupOpacityAndAGrowingSequence) {
    static const quarn_motion::sequence::Keyframe grow[] = {{{}, 0.0, 1.0f, 0.5f}, {{}, 1.0, 1.0f, 1.0f}};
    RuntimeCore rt(draw::golden::fonts(), 200, 120, 2);
    el_tx::Tx tx;
    place::measure(rt, tx, [&](cx::Cx&) {
        return el::col()
            .padding(12)
            .gap(6)
            .child(el::row()
                       .gap(16)
                       .child(el::icon(STAR, 32)
                                  .color(Color{0.9f, 0.6f, 0.05f, 1})
                                  .looping(LoopSpec{LoopPattern::spin(), 8.0, 0.0}))
                       .child(el::el()
                                  .width(32)
                                  .height(32)
                                  .fill(Color{0.1f, 0.5f, 0.3f, 1})
                                  .looping(LoopSpec{LoopPattern::sequence_of(grow, 1.0), 2.0, 0.0})))
            .child(status_row("hovered"))
            .child(status_row("rest"));
    });
    for (const Node& n : rt.nodes)
        if (n.key && *n.key == "hovered")
            quarn_motion::scene::props::set(rt.scene, n.stamp, quarn_motion::scene::key::HOVER, 3, 1.0f);
    finish::finish_frame(rt, 0);
    for (int i = 0; i < 4; ++i) { // one second: an eighth of the spin, half the sequence
        rt.time += 0.25;
        finish::finish_frame(rt, 0.25);
    }
    draw::golden::expect_golden("loops_and_group_opacity", rt);
}

} // namespace
} // namespace loop_golden
