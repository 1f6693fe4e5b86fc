// Live data in the frame: one subscription per source however many nodes show it, none once
// the last such node is gone, and a live text set to the bytes it shows keeps its layout.

#include <gtest/gtest.h>

#include <memory>

#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/frame/live.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::El;

std::unique_ptr<text::text_system::TextSystem> fonts() {
    return quarn::testing::fonts::standard_text_system();
}

// The element starts with the same bytes the source holds, and the source is attached to its text
// spec directly, so two labels given one pointer share one source.
El live_label(const std::shared_ptr<live::LiveText>& source, std::string key) {
    El e = el::text("12:00").key(key);
    e.text_spec_mut().live_text = source;
    return e;
}

TEST(LiveData, OneSubscriptionPerSourceUntilTheLastNodeLeaves) {
    RuntimeCore rt(fonts(), 400, 300, 1);
    const auto clock = std::make_shared<live::LiveText>("12:00");
    bool shown = true;
    auto build = [&] {
        el_tx::Tx tx;
        place::measure(rt, tx, [&](cx::Cx&) {
            El root = el::col();
            if (shown)
                root = std::move(root).child(live_label(clock, "a")).child(live_label(clock, "b"));
            return root;
        });
        // Runs after measure, since it is the freshly built nodes that carry the sources.
        finish::subscribe_live_sources(rt);
    };
    build();
    finish::finish_frame(rt, 0);
    EXPECT_EQ(rt.live.subscriptions.size(), 1u) << "two nodes on one source share it";

    finish::refresh_live_data(rt, true);
    // Node 0 is the column and node 1 is label "a". The layout is taken after a first refresh, so
    // the comparisons below see only what the later sets cause.
    const auto layout = rt.nodes[1].text_cache;
    clock->set("12:00");
    finish::refresh_live_data(rt, true);
    EXPECT_EQ(rt.nodes[1].text_cache, layout) << "the same bytes are not laid out again";
    clock->set("12:01");
    finish::refresh_live_data(rt, true);
    EXPECT_NE(rt.nodes[1].text_cache, layout);
    EXPECT_EQ(rt.nodes[1].text->source_text(), "12:01");

    // The test still holds the clock, so the subscription can only end because its nodes go, not
    // because the source does.
    shown = false;
    build();
    // Leaving labels stay in the node list while they fade, so frames run until only the column is
    // left, for at most 120 / 60 = 2 seconds.
    for (int i = 0; i < 120 && rt.nodes.size() > 1; ++i) {
        rt.time += 1.0 / 60;
        finish::finish_frame(rt, 1.0 / 60);
    }
    ASSERT_EQ(rt.nodes.size(), 1u) << "the labels faded out and were pruned";
    EXPECT_TRUE(rt.live.subscriptions.empty()) << "refreshes stop with the last live node";
    EXPECT_FALSE(finish::refresh_live_data(rt, true));
}

} // namespace
