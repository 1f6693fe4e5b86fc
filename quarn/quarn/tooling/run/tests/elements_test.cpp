// The element listing's rules the tree dump alone doesn't show: a travelling element is
// listed whole, above its ancestors' clips, and under reduced motion loops list their start.

#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "quarn/quarn/runtime/finish/finish.hpp"
#include "quarn/quarn/runtime/measure/measure.hpp"
#include "quarn/quarn/tooling/run/elements.hpp"

namespace {

using namespace quarn;
using quarn_motion::looping::LoopPattern;
using quarn_motion::looping::LoopSpec;

const quarn_motion::sequence::Keyframe KEYS[] = {{{}, 0.0, 0.0f, 0.0f}, {{}, 1.0, 1.0f, 0.0f}};

// A 200 × 100 window clipping a 100-point box to its bottom half: two spinning boxes, one
// playing a sequence, and "half", which hangs out of a 50-point clip.
struct Listing {
    runtime::RuntimeCore rt{runtime::RuntimeCore::own_text(), 0, 200, 100, 1};
    Listing() {
        const auto view = [](runtime::cx::Cx&) {
            const LoopSpec spin{LoopPattern::spin(), 4.0, 0.0};
            const LoopSpec played{LoopPattern::sequence_of(KEYS, 1.0), 4.0, 0.0};
            return el::col()
                .key("root")
                .width(200)
                .height(100)
                .child(el::col().key("spin").width(20).height(20).looping(spin))
                .child(el::col().key("sequence").width(20).height(20).looping(played))
                .child(el::col()
                           .key("clip")
                           .width(200)
                           .height(50)
                           .overflow(layout::Overflow::Clip, layout::Overflow::Clip)
                           .child(el::col().key("half").width(100).height(100)));
        };
        el_tx::Tx tx;
        runtime::measure::measure(rt, tx, view);
        // The loops last 4.0, so a step of 1 leaves them a quarter through and both phases above
        // zero. The time must move before the frame is finished.
        rt.time += 1;
        runtime::finish::finish_frame(rt, 1);
    }
    // Lists the elements again on each call, so changes to rt show without a new frame. The call
    // also refills the records an earlier reference points at: copy what must last past the next
    // find, as the tests do.
    const tooling::ElementRecord& find(std::string_view key) {
        tooling::element_records(rt, records);
        for (const tooling::ElementRecord& r : records)
            if (r.key == key)
                return r;
        // This doesn't stop the test, so a record must still be returned.
        ADD_FAILURE() << "no element " << key;
        return records.front();
    }
    std::vector<tooling::ElementRecord> records;
};

TEST(ElementRecords, ATravellingElementIsListedWholeAboveItsClips) {
    Listing w;
    // The box is 100 high in a clip of 50, so 50 is left.
    EXPECT_EQ(w.find("half").visible[3], 50.0f) << "cut by its parent";
    const std::array<float, 4> rect = w.find("half").rect;
    // The listing looks for stamps in the launched list, so adding this one is enough to lift the
    // clip.
    for (const runtime::Node& n : w.rt.nodes)
        if (n.key == "half")
            w.rt.launched.push_back(n.stamp);
    // Guards against a key that matched no node or several.
    ASSERT_EQ(w.rt.launched.size(), 1u);
    EXPECT_EQ(w.find("half").visible, rect);
}

TEST(ElementRecords, UnderReducedMotionOnlyAPlayedSequenceKeepsItsPhase) {
    Listing w;
    const double spin = *w.find("spin").loop_phase;
    const double sequence = *w.find("sequence").loop_phase;
    EXPECT_GT(spin, 0.0) << "a quarter turn in";
    EXPECT_GT(sequence, 0.0);
    // No frame runs after this: the same loop clocks are read, and only the rule for still loops
    // changes the answer.
    w.rt.scene.set_reduced_motion(true);
    EXPECT_EQ(*w.find("spin").loop_phase, 0.0);
    EXPECT_EQ(*w.find("sequence").loop_phase, sequence);
    EXPECT_FALSE(w.find("root").loop_phase) << "no loop, no phase";
}

} // namespace
