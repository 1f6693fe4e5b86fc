// A deck's title flying from its list row into the header, drawn on the GPU at the start of
// its travel, half way and on landing, each compared with a reviewed picture (within 2/255 on
// 99.9 % of pixels). Half way the row's rendering has gone (the title grows on the way, so the
// two sizes are never seen together) and the header's own glyphs, scaled to the box, are coming
// in. QUARN_UPDATE_GOLDENS=1 rewrites the goldens instead.

#include <gtest/gtest.h>

#include <string>

#include "quarn/quarn/runtime/draw/tests/golden_support.hpp"
#include "quarn/quarn/runtime/flights/text_flights.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::Color;
using el::El;

text::el_text::TextStyle sized(float size, float weight) {
    text::el_text::TextStyle s;
    s.size = size;
    s.weight = weight;
    return s;
}

const Color INK{0.08f, 0.09f, 0.12f, 1};

El view(bool open) {
    El header = el::row()
                    .key("header")
                    .width(240)
                    .height(48)
                    .padding(12, 12, 12, 12)
                    .fill(Color{0.86f, 0.89f, 0.95f, 1});
    if (open)
        header =
            std::move(header).child(el::text("Spanish verbs").key("title").font(sized(18, 600)).color(INK));
    El list = el::col().key("list").width(240).padding(8, 8, 6, 6).gap(4);
    for (const char* name : {"Greek roots", "Spanish verbs", "Kanji N5"})
        list = std::move(list).child(el::row()
                                         .key(name)
                                         .width(224)
                                         .height(24)
                                         .padding(8, 8, 4, 4)
                                         .radius(4)
                                         .fill(Color{0.95f, 0.95f, 0.96f, 1})
                                         .child(el::text(name).key("title").color(INK)));
    return el::col()
        .key("root")
        .width(240)
        .height(140)
        .fill(Color{1, 1, 1, 1})
        .child(std::move(header))
        .child(std::move(list));
}

TEST(TextFlightGolden, ATitleFliesFromItsRowIntoTheHeader) {
    RuntimeCore rt(draw::golden::fonts(), 240, 140, 2);
    auto frame = [&](double dt) {
        rt.time += dt;
        finish::finish_frame(rt, dt);
    };
    el_tx::Tx tx;
    place::measure(rt, tx, [](cx::Cx&) { return view(false); });
    frame(0);
    tx.fly_text("Spanish verbs/title", "header/title");
    flights::launch_text_flights(rt, tx);
    place::measure(rt, tx, [](cx::Cx&) { return view(true); });
    frame(0);
    ASSERT_EQ(rt.flights.texts.size(), 1u);
    draw::golden::expect_golden("text_flight_start", rt);

    // Half way along the curve.
    const flight::TextFlight& f = rt.flights.texts[0];
    double lo = rt.scene_time, hi = *f.end();
    for (int k = 0; k < 60; ++k) {
        const double mid = (lo + hi) / 2;
        (f.progress(false, mid) < 0.5f ? lo : hi) = mid;
    }
    frame(hi - rt.scene_time);
    ASSERT_EQ(rt.flights.texts.size(), 1u);
    EXPECT_NEAR(rt.flights.texts[0].progress(false, rt.scene_time), 0.5f, 1e-3f);
    draw::golden::expect_golden("text_flight_half", rt);

    frame(*rt.flights.texts[0].end() - rt.scene_time);
    EXPECT_TRUE(rt.flights.texts.empty()) << "landed, drawn once more where it lands";
    draw::golden::expect_golden("text_flight_landed", rt);
}

} // namespace
