// A card kept as a cache layer, drawn on the GPU and compared with reviewed pictures (within
// 2/255 on 99.9 % of pixels): recorded into the renderer's texture, then shown from it alone
// (the frame holds only the composite) looking the same; hovered, it is drawn anew and then
// shown from the new texture. QUARN_UPDATE_GOLDENS=1 rewrites the goldens.

#include <gtest/gtest.h>

#include <string>

#include "quarn/quarn/runtime/draw/draw.hpp"
#include "quarn/quarn/runtime/draw/tests/golden_support.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::Color;
using el::El;

namespace prop_key = quarn_motion::scene::key;

El card() {
    text::el_text::TextStyle title;
    title.size = 13;
    title.line_height = 16;
    text::el_text::TextStyle body = title;
    body.size = 11;
    body.line_height = 14;
    return el::col()
        .padding(12)
        .fill(Color{0.95f, 0.95f, 0.97f, 1})
        .child(
            el::col()
                .key("card")
                .cache_layer()
                .width(176)
                .padding(10)
                .gap(6)
                .radius(10)
                .fill(Color{1, 1, 1, 1})
                .border(Color{0.8f, 0.82f, 0.86f, 1}, 1)
                .child(el::text("La capital del Perú").font(title).color(Color{0.1f, 0.1f, 0.12f, 1}))
                .child(el::text("Lima, on the Pacific coast").font(body).color(Color{0.35f, 0.36f, 0.4f, 1}))
                .child(el::el()
                           .key("good")
                           .width(64)
                           .height(22)
                           .radius(6)
                           .fill(Color{0.25f, 0.55f, 0.3f, 1})
                           .hover_color(Color{0.95f, 0.6f, 0.15f, 1})
                           .focusable(true)));
}

// How many instances each composite of the frame holds for the renderer to draw.
std::vector<std::size_t> composites(const RuntimeCore& rt) {
    std::vector<std::size_t> out;
    for (const runtime::cache_layer::Composite& c : runtime::cache_layer::composites(rt.paint.instances))
        out.push_back(c.inside);
    return out;
}

TEST(CacheGolden, ACachedCardLooksTheSameRecordedAndReplayed) {
    RuntimeCore rt(draw::golden::fonts(), 200, 120, 2);
    el_tx::Tx tx;
    place::measure(rt, tx, [](cx::Cx&) { return card(); });
    finish::finish_frame(rt, 0);
    render::Renderer renderer = draw::golden::renderer();
    const std::uint64_t id = rt.nodes[1].stamp;
    ASSERT_TRUE(rt.nodes[1].key && *rt.nodes[1].key == "card");

    const auto recorded = composites(rt);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_GT(recorded[0], 3u) << "recorded: the card's content is drawn into the texture";
    draw::golden::expect_golden("cached_card", rt, renderer);
    EXPECT_TRUE(rt.paint.cache.rendered.contains(id)) << "the renderer reports the texture it keeps";

    finish::finish_frame(rt, 0);
    EXPECT_EQ(composites(rt), std::vector<std::size_t>{0}) << "replayed: the composite alone";
    EXPECT_EQ(rt.paint.cache.entries.at(id).replayed, 1);
    draw::golden::expect_golden("cached_card", rt, renderer);

    rt.scene.store.set_value(rt.nodes[rt.nodes.size() - 1].stamp, prop_key::HOVER, 0, 1.0f);
    finish::finish_frame(rt, 0);
    const auto hovered = composites(rt);
    ASSERT_EQ(hovered.size(), 1u);
    EXPECT_GT(hovered[0], 3u) << "hovered: drawn anew";
    draw::golden::expect_golden("cached_card_hovered", rt, renderer);
    finish::finish_frame(rt, 0);
    EXPECT_EQ(composites(rt), std::vector<std::size_t>{0});
    draw::golden::expect_golden("cached_card_hovered", rt, renderer);
}

} // namespace
