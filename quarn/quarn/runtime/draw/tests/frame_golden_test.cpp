// Whole frames of runtimes drawn on the GPU and compared with reviewed pictures: within 2/255
// on 99.9 % of pixels. QUARN_UPDATE_GOLDENS=1 rewrites the goldens instead.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "quarn/motion/scene/props.hpp"
#include "quarn/quarn/pixels/pixels.hpp"
#include "quarn/quarn/runtime/draw/draw.hpp"
#include "quarn/quarn/runtime/draw/tests/golden_support.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/frame/live.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;
using draw::golden::expect_golden;
using draw::golden::fonts;
using draw::golden::show;
using el::Color;
using el::El;

const text::icon::Icon STAR{
    "star",
    R"(<path d="M8 1.5l1.9 4.1 4.5.5-3.3 3 .9 4.4L8 11.3l-3.9 2.2.9-4.4-3.3-3 4.5-.5z" )"
    R"(fill="currentColor"/>)",
    16, 16};

// A 24 × 16 image: a red-to-blue ramp over a green band.
pixels::Pixels ramp() {
    pixels::Pixels p = pixels::Pixels::make();
    std::vector<std::uint8_t> rgba(24 * 16 * 4);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 24; ++x) {
            std::uint8_t* px = &rgba[(y * 24 + x) * 4];
            px[0] = static_cast<std::uint8_t>(255 - x * 10);
            px[1] = (y >= 6 && y < 10) ? 200 : 0;
            px[2] = static_cast<std::uint8_t>(x * 10);
            px[3] = 255;
        }
    p.set(24, 16, std::move(rgba));
    return p;
}

// "card" of "Kestrin card", drawn blue and underlined.
text::el_text::Link card_link() {
    text::el_text::Link l;
    l.url = "https://example.org/card";
    l.start = 8;
    l.end = 12;
    l.style.glyph = Color{0.1f, 0.35f, 0.9f, 1};
    l.style.underline = Color{0.1f, 0.35f, 0.9f, 1};
    return l;
}

TEST(FrameGolden, Card) {
    RuntimeCore rt(fonts(), 240, 160, 2);
    const auto image = std::make_shared<const pixels::Pixels>(ramp());
    show(rt, [&] {
        El pic = el::el().width(48).height(32);
        pic.extras_mut().image = el::ImageRef{image, nullptr, 1, 24, 16};
        text::el_text::TextStyle style;
        style.size = 13;
        return el::col().padding(20).child(
            el::col()
                .width(200)
                .padding(12)
                .gap(8)
                .radius(10)
                .fill(Color{1, 1, 1, 1})
                .border(Color{0.75f, 0.75f, 0.8f, 1}, 1)
                .box_shadow({0, 4, 12, 0, Color{0, 0, 0, 0.35f}, false})
                .child(el::row()
                           .gap(8)
                           .child(el::icon(STAR, 16).color(Color{0.9f, 0.6f, 0.05f, 1}))
                           .child(el::text("Kestrin card")
                                      .font(style)
                                      .color(Color{0.1f, 0.1f, 0.15f, 1})
                                      .link(card_link())))
                .child(el::el().height(24).radius(6).gradient(Color{0.3f, 0.5f, 1, 1},
                                                              Color{0.1f, 0.2f, 0.6f, 1}))
                .child(std::move(pic)));
    });
    expect_golden("card", rt);
}

// A rule made of the top edge of a dashed box that a 1-point strip clips, between two lines of
// text; under it a rounded tile with a dashed border over its fill, and a bare dashed frame.
TEST(FrameGolden, DashedBorders) {
    RuntimeCore rt(fonts(), 240, 200, 2);
    const Color ink{0.1f, 0.1f, 0.15f, 1};
    text::el_text::TextStyle style;
    style.size = 13;
    show(rt, [&] {
        El rule = el::el()
                      .width(el::Dimension::percent(1))
                      .height(1)
                      .clip_rounded(0)
                      .child(el::el()
                                 .pin(0.0f, 0.0f, 0.0f, std::nullopt)
                                 .height(8)
                                 .border(Color{0.1f, 0.1f, 0.15f, 0.33f}, 1)
                                 .border_dash(4, 4));
        El tile = el::col()
                      .width(120)
                      .height(56)
                      .radius(16)
                      .fill(Color{0.97f, 0.97f, 0.99f, 1})
                      .border(Color{0.55f, 0.55f, 0.65f, 1}, 1)
                      .border_dash(5, 4)
                      .align_items(layout::AlignItems::Center)
                      .justify(layout::JustifyContent::Center)
                      .child(el::text("New card").font(style).color(ink));
        El frame = el::el().width(60).height(56).border(Color{0.2f, 0.4f, 0.9f, 1}, 1).border_dash(4, 3);
        return el::col()
            .padding(20)
            .gap(12)
            .child(el::text("Question").font(style).color(ink))
            .child(std::move(rule))
            .child(el::text("Answer").font(style).color(ink))
            .child(el::row().gap(16).child(std::move(tile)).child(std::move(frame)));
    });
    expect_golden("dashed_borders", rt);
}

TEST(FrameGolden, Tooltip) {
    RuntimeCore rt(fonts(), 200, 120, 2);
    auto view = [] {
        return el::col().padding(16).child(el::el()
                                               .width(90)
                                               .height(28)
                                               .radius(6)
                                               .fill(Color{0.2f, 0.4f, 0.9f, 1})
                                               .tooltip("Shows the next card"));
    };
    show(rt, view);
    rt.pointer.x = 50;
    rt.pointer.y = 30;
    rt.pointer.inside = true;
    rt.pointer.last_x = 50;
    rt.pointer.last_y = 30;
    for (int i = 0; i < 40; ++i) {
        rt.time += 1.0 / 60;
        finish::finish_frame(rt, 1.0 / 60);
    }
    ASSERT_TRUE(rt.pointer.tooltip.shown);
    expect_golden("tooltip", rt);
}

TEST(FrameGolden, TextFieldWithItsCaret) {
    // A bordered field holding two words, focused with the caret after "Hello".
    RuntimeCore rt(fonts(), 220, 80, 2);
    edit::TextEdit field{"Hello world"};
    field.set_selection(5, 5);
    text::el_text::TextStyle style;
    style.size = 14;
    const auto view = [&] {
        return el::col().padding(16).child(el::text_input(field, style)
                                               .key("field")
                                               .focusable(true)
                                               .width(188)
                                               .padding(8)
                                               .radius(6)
                                               .fill(Color{1, 1, 1, 1})
                                               .border(Color{0.35f, 0.55f, 0.95f, 1}, 1.5f)
                                               .color(Color{0.1f, 0.1f, 0.12f, 1}));
    };
    show(rt, view);
    for (const Node& n : rt.nodes)
        if (n.key && *n.key == "field")
            rt.focus.key = std::string(n.path.view());
    show(rt, view);
    expect_golden("text_field", rt);
}

// Blue and yellow stripes 20 points wide across a 200 × 120 window, to see through panels.
El stripes() {
    El row = el::row().width(200).height(120);
    for (int i = 0; i < 10; ++i)
        row = std::move(row).child(el::el().width(20).height(120).fill(i % 2 ? Color{0.1f, 0.3f, 0.8f, 1}
                                                                             : Color{0.95f, 0.75f, 0.1f, 1}));
    return row;
}

// Stripes behind two material panels: the left one has no fill of its own and is the light
// appearance's grey, barely letting the stripes through; the right one keeps its own fill.
TEST(FrameGolden, MaterialPanels) {
    RuntimeCore rt(fonts(), 200, 120, 2);
    show(rt, [] {
        return el::col().child(stripes()).child(
            el::row()
                .pin(0.0f, 0.0f, std::nullopt, std::nullopt)
                .padding(16)
                .gap(16)
                .child(el::el().width(76).height(88).radius(12).surface_material(1))
                .child(el::el().width(76).height(88).radius(12).surface_material(1).fill(
                    Color{0.2f, 0.8f, 0.4f, 0.5f})));
    });
    ASSERT_EQ(rt.paint.shadow_casters.size(), 2u);
    expect_golden("material_panels", rt);
}

// Stripes seen through a frosted panel: the backdrop under its rounded rect is blurred, the
// stripes outside it stay sharp.
TEST(FrameGolden, FrostedPanel) {
    RuntimeCore rt(fonts(), 200, 120, 2);
    show(rt, [] {
        return el::col().child(stripes()).child(
            el::row()
                .pin(0.0f, 0.0f, std::nullopt, std::nullopt)
                .padding(24)
                .child(
                    el::el().width(152).height(72).radius(14).backdrop_blur(8).fill(Color{1, 1, 1, 0.25f})));
    });
    ASSERT_EQ(rt.paint.backdrop_blurs, 1u);
    expect_golden("frosted_panel", rt);
}

// Three stars scaled from 1 to 3 at a jump. The first has rested long enough and is
// rasterised sharp at 48 points; the second jumped a moment ago and is its 16-point bitmap
// stretched, soft; the third is scaled by live data and, meanwhile, is rasterised at 2^1.5 and
// stretched by the last few percent.
TEST(FrameGolden, IconsRasteriseSharpOnlyOnceTheirScaleRests) {
    RuntimeCore rt(fonts(), 200, 72, 1);
    const auto source = std::make_shared<live::Source>();
    source->publish({3, 0, 0, 0});
    show(rt, [&] {
        El bound = el::icon(STAR, 16).key("bound").color(Color{0.1f, 0.1f, 0.2f, 1});
        live::Bound b;
        b.source = source;
        b.target = live::Bound::Scale;
        bound.cold_mut().bound.push_back(b);
        return el::row()
            .padding(28)
            .gap(48)
            .child(el::icon(STAR, 16).key("rested").color(Color{0.1f, 0.1f, 0.2f, 1}))
            .child(el::icon(STAR, 16).key("jumped").color(Color{0.1f, 0.1f, 0.2f, 1}))
            .child(std::move(bound));
    });
    auto id = [&](std::string_view key) {
        for (const Node& n : rt.nodes)
            if (n.key && *n.key == key)
                return n.stamp;
        ADD_FAILURE() << key;
        return std::uint64_t{0};
    };
    auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            rt.time += 1.0 / 60;
            finish::finish_frame(rt, 1.0 / 60);
        }
    };
    namespace props = quarn_motion::scene::props;
    props::set(rt.scene, id("rested"), quarn_motion::scene::key::SCALE, 1, 3.0f);
    frames(12);
    props::set(rt.scene, id("jumped"), quarn_motion::scene::key::SCALE, 1, 3.0f);
    finish::subscribe_live_sources(rt);
    finish::refresh_live_data(rt, true);
    frames(2);
    std::vector<float> sides;
    for (const render::Instance& i : rt.paint.instances)
        if (i.kind() == render::GLYPH)
            sides.push_back(i.uv.z > 0 ? i.uv.z : i.rect.z);
    ASSERT_EQ(sides, (std::vector<float>{48, 16, 45})) << "the bitmaps behind the three";
    expect_golden("icons_settling", rt);
}

// Two labels scaled from 1 to 2 at a jump: the upper has rested and is drawn from glyphs
// rasterised at twice the size, sharp; the lower jumped a moment ago and is its unscaled glyphs
// stretched, soft.
TEST(FrameGolden, ScaledTextIsSharpOnceItsScaleRests) {
    RuntimeCore rt(fonts(), 200, 100, 1);
    text::el_text::TextStyle style;
    style.size = 13;
    show(rt, [&] {
        auto label = [&](const char* key) {
            return el::text("Kestrin").key(key).font(style).color(Color{0.1f, 0.1f, 0.15f, 1});
        };
        return el::col()
            .padding(20)
            .gap(24)
            .align_items(layout::AlignItems::Center)
            .width(200)
            .child(label("rested"))
            .child(label("jumped"));
    });
    auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            rt.time += 1.0 / 60;
            finish::finish_frame(rt, 1.0 / 60);
        }
    };
    for (const char* key : {"rested", "jumped"}) {
        for (const Node& n : rt.nodes)
            if (n.key && *n.key == key)
                quarn_motion::scene::props::set(rt.scene, n.stamp, quarn_motion::scene::key::SCALE, 1, 2.0f);
        frames(key[0] == 'r' ? 12 : 2);
    }
    expect_golden("text_scaled", rt);
}

// Backdrop blurs and effect slots are drawn; only a record of a kind the renderer has no
// program for keeps a frame from being drawn.
TEST(FrameGolden, OnlyUnknownKindsAreUndrawable) {
    RuntimeCore rt(fonts(), 40, 40, 1);
    show(rt, [] { return el::col().child(el::el().width(20).height(20).fill(Color{1, 0, 0, 1})); });
    auto with = [&](float kind) {
        render::Instance i;
        i.params.y = kind;
        rt.paint.instances.push_back(i);
        return draw::undrawable(rt);
    };
    EXPECT_FALSE(with(float(render::EffectSlot)));
    EXPECT_FALSE(with(float(render::BackdropBlur)));
    const auto why = with(14.0f);
    ASSERT_TRUE(why);
    EXPECT_EQ(*why, "the frame holds records of unknown kind 14");
}

} // namespace
