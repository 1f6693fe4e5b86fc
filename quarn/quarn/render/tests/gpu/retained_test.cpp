// The kept frame: a frame drawn anew only where it differs from the one before equals, pixel
// for pixel, the same frame drawn whole: a hover, a scroll under soft edges, a card flying off
// over a frosted panel, a change inside a blurred layer, records entering and leaving a turned
// layer, records inserted into a run.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "harness.hpp"
#include "lists.hpp"
#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/testing/png_image.hpp"

namespace {

using namespace harness;
using quarn::gpu::Format;

constexpr uint32_t W = 400, H = 300;

Instance shadow(F4 r, float sigma, float radius, F4 c) {
    Instance s = rect(r, c, radius);
    s.params = {0, float(SHADOW), sigma, 0};
    return s;
}

Instance frosted(F4 r, float radius, float corner) {
    Instance b = rect(r, {0, 0, 0, 1}, corner);
    b.params = {radius, float(BackdropBlur), 0, 1};
    return b;
}

// A background the partial frames must leave alone: stripes across the whole target.
void stripes(List& list) {
    for (int i = 0; i * 10 < int(W); ++i)
        list.add(
            rect({float(i * 10), 0, 10, H}, i % 2 ? colour(0.9f, 0.85f, 0.7f) : colour(0.3f, 0.4f, 0.6f)));
}

// A card: its shadow, its face and two lines of "text".
void card(List& list, F4 at, F4 face) {
    list.add(shadow(at, 6, 8, {0, 0, 0, 0.35f}));
    list.add(rect(at, face, 8));
    list.add(rect({at.x + 10, at.y + 10, at.z - 20, 6}, colour(0.1f, 0.1f, 0.1f), 3));
    list.add(rect({at.x + 10, at.y + 22, at.z * 0.5f, 6}, colour(0.2f, 0.2f, 0.2f), 3));
}

struct Drawn {
    std::vector<uint8_t> partial, whole;
    uint64_t redrawn = 0;
};

// `before`, then `after`, drawn into one renderer's kept frame: the kept frame after the
// second, and the second drawn whole by the same renderer.
Drawn kept(const std::vector<Instance>& before, const std::vector<Instance>& after, F4 clear) {
    auto& g = gpu();
    Renderer renderer(g.device, Format::Rgba8Srgb);
    Drawn out;
    for (const auto* list : {&before, &after}) {
        Frame f;
        f.instances = *list;
        renderer.upload_images(f.images);
        renderer.prepare(f.atlas, f.instances, W, H);
        auto target = Offscreen::with_format(g.device, W, H, Format::Rgba8Srgb);
        auto encoder = g.device->encoder();
        renderer.draw_retained(*encoder, target.texture, clear);
        target.copy_to(*encoder);
        renderer.submit(std::move(encoder));
        out.partial = target.read(*g.device);
        out.redrawn = renderer.counters().redrawn;
    }
    auto target = Offscreen::with_format(g.device, W, H, Format::Rgba8Srgb);
    auto encoder = g.device->encoder();
    renderer.draw(*encoder, target.texture, clear);
    target.copy_to(*encoder);
    renderer.submit(std::move(encoder));
    out.whole = target.read(*g.device);
    return out;
}

size_t differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t n = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
        n += std::memcmp(&a[i], &b[i], 4) != 0;
    return n;
}

void save(const std::string& name, const std::vector<uint8_t>& rgba) {
    namespace png = quarn::testing;
    (void)png::write_png(std::string(ACTUAL_DIR) + "/" + name + ".png", {W, H, png::Channels::Rgba, rgba});
}

struct Case {
    const char* name;
    std::vector<Instance> before, after;
};

Case hover() {
    Case c{"hover", {}, {}};
    for (int lit = 0; lit < 2; ++lit) {
        List l;
        stripes(l);
        for (int i = 0; i < 6; ++i) {
            const float x = float(20 + (i % 3) * 100), y = float(20 + (i / 3) * 110);
            card(l, {x, y, 80, 90}, i == 4 && lit ? colour(0.85f, 0.9f, 1) : colour(1, 1, 1));
        }
        (lit ? c.after : c.before) = l.l;
    }
    return c;
}

// Rows inside a container whose top and bottom edges fade, moved up by 13 pixels: rows leave,
// rows come, the fade stays.
Case scroll() {
    Case c{"scroll", {}, {}};
    for (int step = 0; step < 2; ++step) {
        List l;
        stripes(l);
        const F4 box{40, 30, 280, 200}; // min/max
        l.add(rect({box.x, box.y, box.z - box.x, box.w - box.y}, colour(1, 1, 1), 6));
        const float offset = step ? -13.0f : 0.0f;
        for (int row = 0; row < 12; ++row) {
            Instance r = rect({50, 36 + float(row) * 24 + offset, 220, 18},
                              row % 3 ? colour(0.7f, 0.8f, 0.9f) : colour(0.95f, 0.6f, 0.4f), 4);
            r.clip = box;
            r.fade = pack_fade({0, 12, 0, 12}, box, box);
            l.add(r);
        }
        (step ? c.after : c.before) = l.l;
    }
    return c;
}

// A card flying off, turned and fading, across a frosted panel that has a bar drawn over it.
Case fly_off() {
    Case c{"fly-off over a blur", {}, {}};
    for (int step = 0; step < 2; ++step) {
        List l;
        stripes(l);
        l.add(frosted({170, 20, 130, 150}, 12, 14));
        l.add(rect({185, 40, 90, 10}, colour(1, 1, 1), 5));
        const float x = step ? 150.0f : 110.0f, y = step ? 70.0f : 60.0f;
        l.begin({x, y, 80, 90}, {step ? 0.6f : 0.85f, 0, 0, false}).turn(step ? 0.2f : 0.08f, x + 40, y + 45);
        card(l, {x, y, 80, 90}, colour(1, 1, 1));
        l.end();
        // A second panel elsewhere that nothing touches.
        l.add(frosted({20, 170, 100, 50}, 6, 10));
        (step ? c.after : c.before) = l.l;
    }
    return c;
}

// A wider-blurred frosted panel comes, away from a small one: the blur pyramid the panels
// share grows, and the small panel, which nothing touched, blurs through the new one.
Case panel_comes() {
    Case c{"a wider-blurred frosted panel comes", {}, {}};
    for (int step = 0; step < 2; ++step) {
        List l;
        stripes(l);
        l.add(frosted({20, 20, 60, 50}, 4, 8));
        if (step)
            l.add(frosted({100, 200, 268, 80}, 10, 16));
        (step ? c.after : c.before) = l.l;
    }
    return c;
}

// Inside a blurred layer one rect moves (an odd number of pixels, past the layer's own rect, so
// the layer's target and its reduced blur's grid move with it) while another stays; a card
// beside the layer stays.
Case blurred_layer() {
    Case c{"inside a blurred layer", {}, {}};
    for (int step = 0; step < 2; ++step) {
        List l;
        stripes(l);
        const float x = step ? 61.0f : 30.0f;
        l.begin({90, 40, 40, 40}, {1, 6, 0, false});
        l.add(rect({90, 40, 40, 40}, colour(0.2f, 0.6f, 0.3f), 6));
        l.add(rect({x, 110, 40, 40}, colour(1, 0.9f, 0.2f), 20));
        l.end();
        card(l, {260, 100, 90, 100}, colour(1, 1, 1));
        (step ? c.after : c.before) = l.l;
    }
    return c;
}

// A card leaves a layer turned about a far pivot for the frame, another goes in, and a bar
// comes last: the same
// records in the same order, drawn elsewhere.
Case turned_layer() {
    Case c{"records leave and enter a turned layer", {}, {}};
    List a, b;
    card(a, {60, 60, 80, 60}, colour(1, 0.9f, 0.9f));
    card(b, {220, 150, 80, 60}, colour(0.9f, 0.9f, 1));
    List before;
    stripes(before);
    before.begin({60, 60, 80, 60}, {0.9f, 0, 0, false}).turn(0.4f, 0, 0);
    for (const Instance& i : a.l)
        before.add(i);
    before.end();
    for (const Instance& i : b.l)
        before.add(i);
    List after;
    stripes(after);
    for (const Instance& i : a.l)
        after.add(i);
    after.begin({220, 150, 80, 60}, {0.9f, 0, 0, false}).turn(-0.3f, 400, 300);
    for (const Instance& i : b.l)
        after.add(i);
    after.end();
    after.add(rect({20, 260, 200, 12}, colour(0.2f, 0.2f, 0.2f), 6));
    c.before = before.l;
    c.after = after.l;
    return c;
}

// A pane clipped to rounded corners (drawn through a target of its own) holding cards; one card
// changes colour: the pane's target is drawn again only where that card is.
Case rounded_pane() {
    Case c{"inside a pane with rounded corners", {}, {}};
    for (int step = 0; step < 2; ++step) {
        List l;
        stripes(l);
        const F4 pane{20, 20, 380, 280};
        l.begin({pane.x, pane.y, pane.z - pane.x, pane.w - pane.y}, {1, 0, 24, false}, pane);
        l.add(rect({pane.x, pane.y, pane.z - pane.x, pane.w - pane.y}, colour(0.95f, 0.95f, 0.97f)));
        card(l, {40, 40, 120, 100}, colour(1, 1, 1));
        card(l, {200, 40, 120, 100}, step ? colour(1, 0.85f, 0.85f) : colour(1, 1, 1));
        card(l, {120, 160, 200, 110}, colour(1, 1, 1));
        l.end();
        (step ? c.after : c.before) = l.l;
    }
    return c;
}

// Two panes with rounded corners in the same place; the first goes and a card of the second
// changes: the second's target held the first one's pixels, and is drawn whole.
Case pane_goes() {
    Case c{"a pane goes before another", {}, {}};
    const F4 pane{20, 20, 380, 280};
    const auto add_pane = [&](List& l, F4 face, F4 card_face) {
        l.begin({pane.x, pane.y, pane.z - pane.x, pane.w - pane.y}, {1, 0, 24, false}, pane);
        l.add(rect({pane.x, pane.y, pane.z - pane.x, pane.w - pane.y}, face));
        card(l, {60, 60, 120, 100}, card_face);
        l.end();
    };
    List before, after;
    stripes(before);
    add_pane(before, colour(0.3f, 0.3f, 0.8f), colour(1, 1, 1));
    add_pane(before, colour(0.95f, 0.95f, 0.97f, 0.5f), colour(1, 1, 1));
    stripes(after);
    add_pane(after, colour(0.95f, 0.95f, 0.97f, 0.5f), colour(1, 0.8f, 0.8f));
    c.before = before.l;
    c.after = after.l;
    return c;
}

// A "glyph" typed into the middle of a line: every record after it in the line moves over,
// and the records after the line (the same, one index later) stay.
Case insert() {
    Case c{"records inserted into a run", {}, {}};
    for (int step = 0; step < 2; ++step) {
        List l;
        stripes(l);
        l.add(rect({10, 10, 300, 60}, colour(1, 1, 1), 4));
        float x = 16;
        for (int i = 0; i < 20; ++i) {
            if (step && i == 8) {
                l.add(rect({x, 24, 9, 14}, colour(0.8f, 0.1f, 0.1f), 2));
                x += 12;
            }
            l.add(rect({x, 24, 9, 14}, colour(0.1f, 0.1f, 0.1f), 2));
            x += 12;
        }
        card(l, {40, 120, 100, 90}, colour(1, 1, 1));
        card(l, {180, 120, 100, 90}, colour(0.95f, 0.95f, 1));
        (step ? c.after : c.before) = l.l;
    }
    return c;
}

TEST(KeptFrame, AFrameDrawnAnewWhereItChangedEqualsItDrawnWhole) {
    const F4 clear = colour(0.92f, 0.92f, 0.9f);
    for (const Case& c : {hover(), scroll(), fly_off(), panel_comes(), blurred_layer(), turned_layer(),
                          rounded_pane(), pane_goes(), insert()}) {
        SCOPED_TRACE(c.name);
        const Drawn d = kept(c.before, c.after, clear);
        const size_t bad = differing(d.partial, d.whole);
        EXPECT_EQ(bad, 0u);
        EXPECT_GT(d.redrawn, 0u);
        EXPECT_LT(d.redrawn, uint64_t(W) * H) << "drawn whole";
        if (bad) {
            save(std::string("kept_") + c.name + ".partial", d.partial);
            save(std::string("kept_") + c.name + ".whole", d.whole);
        }
    }
}

} // namespace
