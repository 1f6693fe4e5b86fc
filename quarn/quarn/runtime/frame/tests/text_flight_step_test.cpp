// A text flight asked for by the tick hook, through the real frame step: it launches while the
// row still shows the title, keeps frames coming while it flies and lets them stop once landed.

#include <gtest/gtest.h>

#include "quarn/quarn/runtime/frame/runtime_impl.hpp"

namespace quarn::runtime {

struct Deck {
    bool open = false;
};

template class Runtime<Deck>;

namespace {

el::El deck_view(const Deck& d, cx::Cx&) {
    el::El header = el::col().key("header").width(400).height(40);
    if (d.open)
        header = std::move(header).child(el::text("Spanish verbs").key("title"));
    return el::col()
        .key("root")
        .width(400)
        .height(300)
        .child(std::move(header))
        .child(el::row().key("row").width(400).height(24).child(el::text("Spanish verbs").key("title")));
}

TEST(TextFlightStep, AHandlersFlightLaunchesFromTheTreeOnScreenAndKeepsFramesComingUntilItLands) {
    auto rt = Runtime<Deck>::make(Deck{}, &deck_view, 400, 300, 1);
    rt->frame(0);
    rt->set_tick_hook([](Deck& d, el_tx::Tx& tx, double) {
        if (d.open)
            return false;
        tx.fly_text("row/title", "header/title");
        d.open = true;
        return true;
    });
    EXPECT_TRUE(rt->frame(1.0 / 60));
    const RuntimeCore& c = rt->core();
    ASSERT_EQ(c.flights.texts.size(), 1u);
    EXPECT_EQ(c.flights.texts[0].from.y, 40) << "left from the row, below the header";
    EXPECT_TRUE(c.anim.bits & anim::TEXT_FLIGHT);
    int frames = 0;
    while (rt->frame(1.0 / 60) && frames < 120)
        ++frames;
    EXPECT_TRUE(c.flights.texts.empty());
    EXPECT_LT(frames, 60) << "frames stop once it has landed";
}

} // namespace
} // namespace quarn::runtime
