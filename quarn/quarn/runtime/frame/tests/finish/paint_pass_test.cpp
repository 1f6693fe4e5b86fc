// The paint pass through a real build: what a tree becomes in the instance list (groups, bands,
// clip scopes, glyphs), which nodes are hit, and the helpers for text placement and fills.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "quarn/motion/scene/props.hpp"
#include "quarn/motion/scene/travel.hpp"
#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/accent/accent.hpp"
#include "quarn/quarn/runtime/build/paint_decorations.hpp"
#include "quarn/quarn/runtime/build/paint_pass.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/frame/live.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/text/cursor.hpp"
#include "quarn/quarn/text/icon.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::Color;
using el::El;
using render::F4;

// A window of 400 × 300 at pixel scale 1 (or the scale given), painted after each build.
struct Window {
    // Width and height are in points, and the scale turns them into device pixels. Paint rects,
    // clips and material regions are therefore checked in pixels, while hit rects stay in points.
    // `text()` is static, so it can be called here before `rt` exists.
    explicit Window(float scale = 1) : rt(text(), 400, 300, scale) {}
    static std::unique_ptr<text::text_system::TextSystem> text() {
        return quarn::testing::fonts::standard_text_system();
    }
    // One core lives through several `show` calls, so the scene's animations, flights, focus and
    // settle state carry over from one build to the next. Cases that must not influence each other
    // each make a `Window` of their own.
    RuntimeCore rt;

    // Builds the tree, then finishes a frame with a step of 0, so the instance list is ready on
    // return while `rt.time` has not moved. A change that animates is therefore still at its start
    // here. Tests that want motion advance `rt.time` and call `finish_frame` with the same step
    // themselves.
    void show(std::function<El()> view) {
        el_tx::Tx tx;
        place::measure(rt, tx, [&](cx::Cx&) { return view(); });
        finish::finish_frame(rt, 0);
    }
    // Flattens the instance list to its kinds in drawing order, so that one comparison covers how
    // many items there are, their order and how the scopes nest.
    std::vector<int> kinds() const {
        std::vector<int> out;
        for (const render::Instance& i : rt.paint.instances)
            out.push_back(i.kind());
        return out;
    }
    std::size_t count(int kind) const {
        const auto k = kinds();
        return static_cast<std::size_t>(std::count(k.begin(), k.end(), kind));
    }
    // Looks a node up by its own key, not its path, and takes the first match. A missing key
    // records a failure and yields 0, the root's index, so the caller goes on with the wrong node
    // instead of stopping here.
    std::size_t index(std::string_view key) const {
        for (std::size_t i = 0; i < rt.nodes.size(); ++i)
            if (rt.nodes[i].key && *rt.nodes[i].key == key)
                return i;
        ADD_FAILURE() << "no node " << key;
        return 0;
    }
    // Sends `key` on a travel from 50 points below its place (a travel with no way to go has
    // arrived at once): launched until the scene lands it.
    void launch(std::string_view key) {
        // The position is read from the scene, so the node has to have been shown before it can be
        // launched.
        const Node& n = rt.nodes[index(key)];
        quarn_motion::value::Rect at = rt.scene.world(n.stamp).value();
        at.y += 50;
        // Being listed here is what puts a node's subtree last in the paint order; clearing the
        // list brings node order back, whatever the spring is doing.
        rt.flights.launched.push_back(n.stamp);
        // The shifted corner is given together with the node's laid-out rect, the place the flight
        // ends. The scene gets the same shifted rect below, so the record of the flight and the
        // animated node agree about where it is.
        rt.flights.travels.launch(
            n.stamp, {at.x, at.y},
            {n.layout_cache->x, n.layout_cache->y, n.layout_cache->size.width, n.layout_cache->size.height});
        quarn_motion::scene::travel::travel_to(rt.scene, n.stamp, at,
                                               quarn_motion::scene::LayoutAnim::springs(0.4f, 0));
    }
};

const Color RED{1, 0, 0, 1}, BLUE{0, 0, 1, 1};

// Has a fixed size but no fill or border, so it adds nothing to the instance list until a test
// gives it something to draw.
El box(float w, float h) { return el::el().width(w).height(h); }

// Opacity on a lone item can be multiplied into its colour: premultiplied red at 0.5 becomes (0.5,
// 0, 0, 0.5). With a child on top that would be wrong, since the red would shine through the
// half-clear blue, so the two are drawn opaque into a layer that is faded as a whole.
TEST(PaintPass, OpacityFoldsIntoOneItemButGroupsASubtree) {
    Window w;
    w.show([] { return el::col().child(box(100, 100).fill(RED).opacity(0.5f)); });
    ASSERT_EQ(w.kinds(), (std::vector<int>{render::RoundedRect}));
    EXPECT_EQ(w.rt.paint.instances[0].fill, (F4{0.5f, 0, 0, 0.5f})) << "the opacity goes into the colour";

    Window g;
    g.show(
        [] { return el::col().child(box(100, 100).fill(RED).opacity(0.5f).child(box(50, 50).fill(BLUE))); });
    // The two zeros are the filled boxes, parent before child, held between the opening of the
    // group and its end.
    ASSERT_EQ(g.kinds(), (std::vector<int>{render::LAYER, 0, 0, render::ScopeEnd}));
    EXPECT_EQ(g.rt.paint.instances[0].fill.w, 0.5f) << "the group carries the opacity";
    EXPECT_EQ(g.rt.paint.instances[1].fill, (F4{1, 0, 0, 1})) << "items inside paint at full opacity";
    EXPECT_EQ(g.rt.paint.instances[2].fill, (F4{0, 0, 1, 1}));
}

// A parent that fades its children as a group composites them in one additive layer while a
// child is part way through a fade; a child fully shown, or all but gone, needs none.
TEST(PaintPass, AGroupFadingParentIsMarkedOnlyWhileAChildIsPartWayThroughAFade) {
    // The child's opacity. 0.0005 is above zero yet counts as gone, so the test for a running fade
    // has to allow a margin at that end and not compare with exactly 0.
    struct Case {
        float child;
        bool marked;
    };
    for (const Case c : {Case{0.5f, true}, Case{1.0f, false}, Case{0.0005f, false}}) {
        Window w;
        w.show([&] {
            return el::col().child(box(100, 100).key("parent").fade_children_as_group().child(
                box(50, 50).fill(RED).opacity(c.child)));
        });
        const std::size_t parent = w.index("parent");
        // `fade_marks` runs parallel to the nodes and is indexed by node index, so its size has to
        // be right before the next line reads the parent's entry.
        ASSERT_EQ(w.rt.paint.fade_marks.size(), w.rt.nodes.size()) << c.child;
        EXPECT_EQ(w.rt.paint.fade_marks[parent] != 0, c.marked) << c.child;
        // A layer whose `params.x` is 1 adds its contents up. Looking for that value, and not for
        // just any layer, keeps an ordinary opacity group from passing as the fading one.
        const bool additive = std::any_of(
            w.rt.paint.instances.begin(), w.rt.paint.instances.end(),
            [](const render::Instance& i) { return i.kind() == render::LAYER && i.params.x == 1.0f; });
        EXPECT_EQ(additive, c.marked) << c.child << ": the children add up in one layer";
    }
}

// A material surface without a fill of its own is the appearance's translucent grey, its own
// fill wins; the window shadows the first four of a frame, and the backdrop shows blurred
// behind the first four blurring elements, the fifth drawn without.
TEST(PaintPass, MaterialSurfacesAndBackdropBlursAreCappedPerFrame) {
    struct Case {
        bool dark;
        std::optional<Color> fill;
        F4 drawn; // premultiplied
    };
    // Fills in the instance list are premultiplied: the light grey 0.96 at alpha 0.94 is stored as
    // 0.96 × 0.94 = 0.9024, the dark 0.16 as 0.1504. The last case shows that an element's own
    // fill is taken as it is, without the material's 0.94 alpha.
    const Case cases[] = {
        {false, std::nullopt, {0.96f * 0.94f, 0.96f * 0.94f, 0.97f * 0.94f, 0.94f}},
        {true, std::nullopt, {0.16f * 0.94f, 0.16f * 0.94f, 0.17f * 0.94f, 0.94f}},
        {true, RED, {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        Window w;
        // Set before the build, because the grey is chosen while the frame is built and painted.
        w.rt.options.dark = c.dark;
        w.show([&] {
            // The element's setters consume it and hand back the result, so a setter applied under
            // a condition has to be assigned back to `panel`.
            El panel = box(50, 50).surface_material(1);
            if (c.fill)
                panel = std::move(panel).fill(*c.fill);
            return el::col().child(std::move(panel));
        });
        ASSERT_EQ(w.count(render::RoundedRect), 1u) << c.dark;
        const F4 f = w.rt.paint.instances[0].fill;
        EXPECT_NEAR(f.x, c.drawn.x, 1e-6f) << c.dark;
        EXPECT_NEAR(f.z, c.drawn.z, 1e-6f) << c.dark;
        EXPECT_NEAR(f.w, c.drawn.w, 1e-6f) << c.dark;
    }

    // Five stacked surfaces are one more than either cap allows, so the list shows both what the
    // first four get and what the fifth loses.
    Window w;
    w.show([] {
        El col = el::col();
        for (int i = 0; i < 5; ++i)
            col = std::move(col).child(
                box(40, 40).key("m" + std::to_string(i)).surface_material(2).backdrop_blur(8));
        return col;
    });
    EXPECT_EQ(w.count(render::RoundedRect), 5u) << "every surface is painted";
    ASSERT_EQ(w.rt.paint.shadow_casters.size(), 4u) << "the fifth casts no shadow";
    // The casters are taken in paint order, so the fourth entry is `m3` and it is `m4` that goes
    // without.
    EXPECT_EQ(w.rt.paint.shadow_casters[3].id, w.rt.nodes[w.index("m3")].stamp);
    EXPECT_EQ(w.rt.paint.shadow_casters[0].material, 2);
    EXPECT_EQ(w.count(render::BackdropBlur), 4u) << "the fifth is drawn without its blur";
    // The blur samples what has been drawn so far, so it has to come directly before its own
    // surface; after it, it would blur the surface as well.
    const auto first =
        std::find_if(w.rt.paint.instances.begin(), w.rt.paint.instances.end(),
                     [](const render::Instance& i) { return i.kind() == render::BackdropBlur; });
    EXPECT_EQ(first->params.x, 8.0f) << "the radius at pixel scale 1";
    EXPECT_EQ(first[1].kind(), render::RoundedRect) << "the blur lies under the surface";
}

// Six surfaces at pixel scale 2, each 40 points or 80 pixels high. `m2` is fully clear and is left
// out, so the regions are `m0`, `m1`, `m3`, `m4` and `m5`, and a region's index stops matching the
// key's number from the third on.
TEST(PaintPass, EveryShownMaterialSurfaceReservesItsRegionInPixels) {
    Window w(2);
    w.show([] {
        El col = el::col();
        for (int i = 0; i < 6; ++i)
            col = std::move(col).child(box(40, 40)
                                           .key("m" + std::to_string(i))
                                           .surface_material(1)
                                           .radius(i == 1 ? 8.0f : 30.0f)
                                           .opacity(i == 2 ? 0.0f : 0.5f));
        return std::move(col).child(box(40, 40).key("plain").fill(RED));
    });
    // Not capped at the shadow casters' four: the window decides how many it shows.
    ASSERT_EQ(w.rt.paint.material_regions.size(), 5u) << "the invisible one reserves nothing";
    // `m0` asks for a radius of 30 points, 60 pixels, which is cut to 40, half of its 80-pixel
    // side. `m1` asks for 8 points and keeps its 16 pixels.
    const auto& first = w.rt.paint.material_regions[0];
    EXPECT_EQ(first.id, w.rt.nodes[w.index("m0")].stamp);
    EXPECT_EQ((std::array{first.x, first.y, first.width, first.height}),
              (std::array{0.0f, 0.0f, 80.0f, 80.0f}));
    EXPECT_EQ(first.radius, 40.0f) << "the radius stops at half the side";
    EXPECT_EQ(first.opacity, 0.5f);
    EXPECT_EQ(w.rt.paint.material_regions[1].radius, 16.0f);
    // The third region is `m3`. It starts at 3 × 40 × 2 = 240 pixels, because the invisible `m2`
    // still takes up its room in the column.
    EXPECT_EQ(w.rt.paint.material_regions[2].id, w.rt.nodes[w.index("m3")].stamp);
    EXPECT_EQ(w.rt.paint.material_regions[2].y, 240.0f);
    // The second build uses the same window and the same keys. An empty list shows that the
    // regions are gathered anew for each paint and that nothing of the earlier frame stays behind.
    w.show([] {
        El col = el::col();
        for (int i = 0; i < 6; ++i)
            col = std::move(col).child(box(40, 40).key("m" + std::to_string(i)).fill(RED));
        return col;
    });
    EXPECT_TRUE(w.rt.paint.material_regions.empty()) << "a surface without its material reserves nothing";
}

// A border with nothing inside it comes out as four rounded rects on a 200-point box and as a
// single one on a 50-point box. Each piece must have an empty fill, since anything else would
// cover what lies under the clear middle of the box.
TEST(PaintPass, ABorderAloneOnABigBoxIsBanded) {
    struct Case {
        float side;
        std::size_t instances;
    };
    for (const Case c : {Case{200, 4}, Case{50, 1}}) {
        Window w;
        w.show([&] { return el::col().child(box(c.side, c.side).border(RED, 1)); });
        EXPECT_EQ(w.rt.paint.instances.size(), c.instances) << c.side;
        for (const render::Instance& i : w.rt.paint.instances) {
            EXPECT_EQ(i.kind(), render::RoundedRect);
            EXPECT_EQ(i.fill, F4{}) << "no fill under a bare border";
        }
    }
}

// A dashed border is never folded into the box's own rounded rect as a solid one is. It is an
// instance of its own, drawn after the fill, and it stays one ring even at the size where a bare
// solid border is split into four.
TEST(PaintPass, ADashedBorderIsItsOwnRingOverTheFillWithItsPatternInPixels) {
    struct Case {
        const char* name;
        float side, scale;
        bool filled;
    };
    const Case cases[] = {
        {"over a fill", 50, 1, true},
        {"alone on a big box: one ring, not bands", 200, 1, false},
        {"at pixel scale 2", 50, 2, true},
    };
    for (const Case& c : cases) {
        Window w(c.scale);
        w.show([&] {
            El b = box(c.side, c.side).border(RED, 1).border_dash(5, 4).radius(8);
            return el::col().child(c.filled ? std::move(b).fill(BLUE) : std::move(b));
        });
        // Fill first, ring second, so the dashes lie on top. The assertion also guarantees that
        // the list is not empty before `back()` is read.
        const std::vector<int> want = c.filled ? std::vector<int>{render::RoundedRect, render::DashedRing}
                                               : std::vector<int>{render::DashedRing};
        ASSERT_EQ(w.kinds(), want) << c.name;
        const render::Instance& ring = w.rt.paint.instances.back();
        EXPECT_EQ(ring.params.x, c.scale) << c.name << ": the border's width";
        // Dash and gap lengths travel in `uv` in device pixels: 5 and 4 points become 10 and 8 at
        // pixel scale 2.
        EXPECT_EQ(ring.uv, (F4{5 * c.scale, 4 * c.scale, 0, 0})) << c.name;
        EXPECT_EQ(ring.fill, (F4{1, 0, 0, 1})) << c.name << ": dashes top to bottom in the border colour";
        EXPECT_EQ(ring.border, ring.fill) << c.name;
        EXPECT_EQ(ring.rect, (F4{0, 0, c.side * c.scale, c.side * c.scale})) << c.name;
        // The fill must carry a border width of 0. If it kept the 1-point border, a solid line
        // would show through the gaps between the dashes.
        if (c.filled) {
            EXPECT_EQ(w.rt.paint.instances[0].params.x, 0) << c.name << ": no solid border under the dashes";
        }
    }
}

// An instance can carry a rounded clip itself, so nested clips need not each open a layer. Three
// boxes of 200, 100 and 150 points with radii 12 and 8 may cost one scope at most, and a scope
// that is opened has to be closed.
TEST(PaintPass, NestedRoundedClipsOpenAtMostOneScope) {
    Window w;
    w.show([] {
        return el::col().child(box(200, 200).clip_rounded(12).fill(RED).child(
            box(100, 100).clip_rounded(8).fill(BLUE).child(box(150, 150).fill(RED))));
    });
    EXPECT_LE(w.count(render::LAYER), 1u);
    EXPECT_EQ(w.count(render::LAYER), w.count(render::ScopeEnd));
    // The innermost box is cut to its clipping parent.
    const render::Instance& last = w.rt.paint.instances.back().kind() == render::ScopeEnd
                                       ? w.rt.paint.instances[w.rt.paint.instances.size() - 2]
                                       : w.rt.paint.instances.back();
    // A clip is given by its edges (left, top, right, bottom), unlike `rect`, which holds x, y,
    // width and height. The 150-point box is cut to the 100-point parent. When a scope closes
    // last, the instance looked at is the one before the `ScopeEnd`.
    EXPECT_EQ(last.clip, (F4{0, 0, 100, 100}));
    EXPECT_NE(last.fade.w, 0u) << "the rounded corners reach the clipped instance";
}

// A rounded clip nested under a smaller clip (a table's frame in a card's faded face) turns the
// rounded clip above it into a scope; that scope cuts at its own owner's clip, so the owner's
// later children (the card's foot, the cards after it) are still drawn.
TEST(PaintPass, AScopeOpenedFromInsideASmallerClipKeepsItsOwnersClip) {
    // The card is 300 wide. Its first child clips to 100 × 100 and holds a taller, rounded 100 ×
    // 200 box; the green box follows below it at y 100 to 200. Green lies wholly outside the small
    // clip, so a scope wrongly cut to that clip would erase it.
    const Color GREEN{0, 1, 0, 1};
    struct Case {
        const char* name;
        std::function<El(El)> clip;
    };
    // Two different ways to get the smaller clip, a faded edge and hidden overflow. Both have to
    // leave the card's scope as wide as the card.
    const Case cases[] = {
        {"faded",
         [](El e) {
             return std::move(e).clip_fade({0, 0, 0, 28});
         }},
        {"hidden overflow",
         [](El e) { return std::move(e).overflow(layout::Overflow::Hidden, layout::Overflow::Hidden); }},
    };
    for (const Case& c : cases) {
        Window w;
        w.show([&] {
            return el::col().child(
                el::col()
                    .width(300)
                    .clip_rounded(12)
                    .child(c.clip(box(100, 100))
                               .child(box(100, 200).clip_rounded(8).child(box(90, 190).fill(BLUE))))
                    .child(box(300, 100).fill(GREEN)));
        });
        const auto& out = w.rt.paint.instances;
        // Replays the list as a stack of open scopes: a layer pushes its clip and a scope end pops
        // it, so at any instance the stack holds the clips that instance is drawn through.
        std::vector<F4> scopes;
        bool drawn = false;
        for (const render::Instance& inst : out) {
            if (inst.kind() == render::LAYER) {
                scopes.push_back(inst.clip);
            } else if (inst.kind() == render::ScopeEnd) {
                scopes.pop_back();
            } else if (inst.fill == F4{0, 1, 0, 1}) {
                // Without this flag the loop would have nothing to check, and the test would pass,
                // if the green box were missing altogether.
                drawn = true;
                // Each scope open around the green box has to contain x 0 to 300 and y 100 to 200.
                // A scope cut at the small clip would be (0, 0, 100, 100) and fail on both its
                // right and its bottom edge.
                for (const F4& s : scopes)
                    EXPECT_TRUE(s.x <= 0 && s.y <= 100 && s.z >= 300 && s.w >= 200)
                        << c.name << ": a scope around the later child cuts at " << s.x << " " << s.y << " "
                        << s.z << " " << s.w;
            }
        }
        EXPECT_TRUE(drawn) << c.name;
        EXPECT_EQ(w.count(render::LAYER), w.count(render::ScopeEnd)) << c.name;
    }
}

// A travelling element (a matched element flying to its new place) paints above everything
// else, out of the clip of the box it left, yet still inside the rounded card it flies within.
TEST(PaintPass, ATravellingNodePaintsAboveTheRestInsideTheClipsItStillLiesIn) {
    // The blue box sits in a 100-point box with hidden overflow, pushed right by its margin. At
    // 150 it is outside that box but within the 300-point card; at 320 it is outside the card as
    // well, so no clip is left to apply to it.
    const Color GREEN{0, 1, 0, 1};
    struct Case {
        const char* name;
        float x; // where the travelling box lies, beside its clipping parent
        F4 clip;
        bool scope; // the card's rounded clip opens again around it
    };
    const Case cases[] = {
        {"inside the card", 150, {0, 0, 300, 300}, true},
        {"out of the card too", 320, render::NO_CLIP, false},
    };
    for (const Case& c : cases) {
        Window w;
        w.show([&] {
            return el::col().child(
                box(300, 300)
                    .clip_rounded(10)
                    .fill(RED)
                    .child(box(100, 100)
                               .overflow(layout::Overflow::Hidden, layout::Overflow::Hidden)
                               .child(box(40, 40).key("flying").fill(BLUE).margin(c.x, 0, 0, 0)))
                    .child(box(300, 100).fill(GREEN)));
        });
        // Before the flight only the red card and the green box are drawn, because the blue one is
        // cut away entirely. This proves that the flight, and not the layout, is what makes it
        // appear below.
        ASSERT_EQ(w.count(render::RoundedRect), 2u) << c.name << ": clipped away while it stays";
        w.launch("flying");
        // No rebuild is needed: finishing another frame on the same tree is enough for the flight
        // to change what is painted.
        finish::finish_frame(w.rt, 0);
        const auto& out = w.rt.paint.instances;
        // The list's size serves as "not found", which the assertion after the loop turns into a
        // failure before `at` is used as an index.
        std::size_t at = out.size();
        for (std::size_t k = 0; k < out.size(); ++k)
            if (out[k].kind() == render::RoundedRect && out[k].fill == F4{0, 0, 1, 1})
                at = k;
        ASSERT_LT(at, out.size()) << c.name << ": the travelling box is drawn";
        EXPECT_EQ(out[at].clip, c.clip) << c.name;
        const auto green = std::find_if(out.begin(), out.end(), [](const render::Instance& i) {
            return i.kind() == render::RoundedRect && i.fill == F4{0, 1, 0, 1};
        });
        // Green comes after the blue box's parent in the tree, so in node order it would be drawn
        // later. Coming earlier in the list shows that the travelling box has been lifted above
        // it.
        EXPECT_LT(green - out.begin(), std::ptrdiff_t(at)) << c.name << ": drawn above its parent's sibling";
        // The card's rounded clip has to be opened again around the lifted box, so the instance
        // directly before it is a layer in the first case and something else in the second.
        EXPECT_EQ(at > 0 && out[at - 1].kind() == render::LAYER, c.scope) << c.name;
        EXPECT_EQ(w.count(render::LAYER), w.count(render::ScopeEnd)) << c.name;
    }
}

// Painted rects rest on whole device pixels, at scale 1 and 2; a box sliding to a new place
// glides onto the pixels it will rest on (never back or past them by more than 1/16 px) and
// lands there without a jump.
// (Layout places boxes on whole points; an offset moves them off.)
TEST(PaintPass, RectsRestOnWholePixelsAndGlideOntoThem) {
    // At scale 1 the offsets 10.3 and 5.35 round to 10 and 5, and 15.7 to 16. At scale 2 they are
    // first doubled: 20.6 gives 21, 10.7 gives 11 and 31.4 gives 31. Rounding in points before
    // scaling would give 20, 10 and 32 instead.
    struct Case {
        float scale;
        F4 first, last; // device x, y, width, height at rest
    };
    // Offset by (10.3, 5.35) points, then by (15.7, 5.35); 20 × 10 points.
    const Case cases[] = {{1, {10, 5, 20, 10}, {16, 5, 20, 10}}, {2, {21, 11, 40, 20}, {31, 11, 40, 20}}};
    for (const Case& c : cases) {
        Window w(c.scale);
        float x = 10.3f;
        // `x` is captured by reference, so calling `show` again with the same view after changing
        // it moves the box.
        const auto view = [&] { return el::col().child(box(20, 10).key("b").fill(BLUE).offset(x, 5.35f)); };
        w.show(view);
        // The index taken here stays right after the second build, since the tree keeps its shape.
        const std::size_t b = w.index("b");
        EXPECT_EQ(w.rt.paint.nodes[b].rect, c.first) << c.scale;
        x = 15.7f;
        w.show(view);
        // The second build has finished with a step of 0, so this is the box at the start of its
        // slide and not at its new place.
        float last = w.rt.paint.nodes[b].rect.x;
        for (int k = 0; k < 90; ++k) {
            // The clock and the step passed to the frame have to advance together. Ninety frames
            // are 1.5 seconds, long enough for the slide to come to rest.
            w.rt.time += 1.0 / 60;
            finish::finish_frame(w.rt, 1.0 / 60);
            const float now = w.rt.paint.nodes[b].rect.x;
            // The lower bound is measured from the previous frame and the upper one from the final
            // place, so neither a step backwards nor an overshoot of more than 1/16 pixel gets by.
            EXPECT_GE(now, last - 1.0f / 16) << c.scale << " frame " << k;
            EXPECT_LE(now, c.last.x + 1.0f / 16) << c.scale << " frame " << k;
            last = now;
        }
        // Compared exactly: a rect that merely came close to whole pixels would still be a jump or
        // a blurred edge at the end.
        EXPECT_EQ(w.rt.paint.nodes[b].rect, c.last) << c.scale;
    }
}

// The order comes from the apply itself: a travelling subtree after everything else, node
// order again once nothing travels.
TEST(PaintPass, TheApplyOrdersATravellingSubtreeLast) {
    // An empty `paint_order` means plain node order. Nodes are numbered parent first, so the tree
    // is root, a, b, in-b, c.
    Window w;
    auto view = [] {
        return el::col()
            .child(box(10, 10).key("a"))
            .child(box(10, 10).key("b").child(box(5, 5).key("in-b")))
            .child(box(10, 10).key("c"));
    };
    w.show(view);
    EXPECT_TRUE(w.rt.paint_order.empty());
    w.launch("b");
    w.show(view);
    const auto at = [&](std::string_view k) { return static_cast<std::uint32_t>(w.index(k)); };
    // The root, a and c keep their relative order, then b follows with its child. The subtree has
    // to move as a unit, or in-b would be painted under its own parent.
    EXPECT_EQ(w.rt.paint_order, (std::vector<std::uint32_t>{0, at("a"), at("c"), at("b"), at("in-b")}));
    // Emptying the list is enough to end the flight as far as ordering goes; the next build goes
    // back to the empty order without waiting for the spring.
    w.rt.flights.launched.clear();
    w.show(view);
    EXPECT_TRUE(w.rt.paint_order.empty());
}

TEST(PaintPass, ChildrenAreClippedInsideTheBorder) {
    struct Case {
        const char* name;
        float border;
        Color colour;
        F4 clip;
    };
    // A 2-point border on a 100 × 50 box leaves a clip with the edges 2, 2, 98 and 48. The second
    // case has the same width but a colour of alpha 0, so the colour, not just the width, decides
    // whether children are pushed in.
    const Case cases[] = {
        {"a 2-point border", 2, BLUE, {2, 2, 98, 48}},
        {"a clear border is no border", 2, Color{0, 0, 1, 0}, {0, 0, 100, 50}},
        {"none", 0, BLUE, {0, 0, 100, 50}},
    };
    for (const Case& c : cases) {
        for (const float scale : {1.0f, 2.0f}) {
            Window w(scale);
            w.show([&] {
                return el::col().child(
                    box(100, 50).clip_rounded(8).border(c.colour, c.border).child(box(100, 50).fill(RED)));
            });
            // The child is the one with red in its fill. The parent has a border but no fill, so
            // its own instances cannot be taken for it.
            const render::Instance* child = nullptr;
            for (const render::Instance& i : w.rt.paint.instances)
                if (i.kind() == render::RoundedRect && i.fill.x > 0)
                    child = &i;
            ASSERT_TRUE(child) << c.name;
            // The inset scales with everything else: at pixel scale 2 the first case expects 4, 4,
            // 196 and 96.
            EXPECT_EQ(child->clip,
                      (F4{c.clip.x * scale, c.clip.y * scale, c.clip.z * scale, c.clip.w * scale}))
                << c.name << " at scale " << scale;
        }
    }
}

TEST(PaintPass, TextOutsideItsClipEmitsNoGlyphs) {
    // The third margin value is the top. At 500 the text starts far below the 40-point clip around
    // it, so its glyphs are dropped before they reach the list.
    for (const float top : {0.0f, 500.0f}) {
        Window w;
        w.show([&] {
            return el::col().child(box(200, 40)
                                       .overflow(layout::Overflow::Hidden, layout::Overflow::Hidden)
                                       .child(el::text("Hello there").margin(0, 0, top, 0)));
        });
        if (top == 0)
            EXPECT_GT(w.rt.paint.glyphs, 5u);
        else
            EXPECT_EQ(w.rt.paint.glyphs, 0u) << "a text far below its clip";
        // The glyph counter and the list must agree, both when glyphs are drawn and when none are.
        EXPECT_EQ(w.count(render::GLYPH), w.rt.paint.glyphs);
    }
}

TEST(PaintPass, HitsAreInteractiveVisibleNodesCutToTheirClip) {
    Window w(2);
    w.show([] {
        El clickable = box(80, 80).key("b").focusable(true);
        return el::col()
            .child(box(100, 50)
                       .key("clip")
                       .overflow(layout::Overflow::Hidden, layout::Overflow::Hidden)
                       .child(std::move(clickable)))
            .child(box(10, 10).key("plain").fill(RED))
            .child(box(10, 10).key("faded").focusable(true).opacity(0))
            // A window-drag area has no handler, yet a press there moves the window.
            .child(box(30, 20).key("strip").window_drag(true));
    });
    // Two entries remain, `b` and `strip`. The plain box has nothing to press, and the faded one
    // is focusable but has opacity 0.
    ASSERT_EQ(w.rt.hit.list.size(), 2u) << "plain and invisible nodes take no hits";
    EXPECT_EQ(w.rt.hit.list[0].id, w.rt.nodes[w.index("b")].stamp);
    EXPECT_EQ(w.rt.hit.list[0].rect.corners(), (std::array<float, 4>{0, 0, 80, 50}))
        << "logical, cut by the clip";
    EXPECT_EQ(w.rt.hit.list[1].id, w.rt.nodes[w.index("strip")].stamp);
    // The faded box takes no hits but still takes up room: 50 for the clipping box, 10 for the
    // plain one and 10 for the faded one put the strip at y 70, and its 20 points of height end at
    // 90.
    EXPECT_EQ(w.rt.hit.list[1].rect.corners(), (std::array<float, 4>{0, 70, 30, 90}));
    // The node's painted rect is neither cut nor in points. It is the full 80 × 80 box at scale 2,
    // even though the clip leaves only 50 points of its height open to presses.
    EXPECT_EQ(w.rt.paint.nodes[w.index("b")].rect, (F4{0, 0, 160, 160})) << "device pixels";
}

// The box begins at y 1000 in a window 300 high. `painted` records that the walk reached the node,
// and `on_screen_bytes` whether it can be seen, so a node may be painted and yet add no instance.
TEST(PaintPass, OffScreenNodesAreWalkedButDrawNothing) {
    Window w;
    w.show([] {
        return el::col().child(
            box(50, 50).fill(RED).margin(0, 0, 1000, 0).key("far").child(box(10, 10).fill(BLUE)));
    });
    EXPECT_TRUE(w.rt.paint.instances.empty());
    EXPECT_EQ(w.rt.paint.on_screen_bytes[w.index("far")], 0);
    EXPECT_TRUE(w.rt.paint.nodes[w.index("far")].painted);
}

TEST(PaintPass, ATurnedElementPaintsItsSubtreeUnturnedIntoATurnedLayer) {
    // A 100 x 20 bar centred on (50, 110), turned a quarter: it covers x 40..60, y 60..160.
    Window w;
    w.show([] {
        return el::col()
            .child(box(100, 20)
                       .key("bar")
                       .margin(0, 0, 100, 0)
                       .rotation(std::numbers::pi_v<float> / 2)
                       .focusable(true)
                       .fill(RED)
                       .child(box(10, 10).key("dot").fill(BLUE)))
            .child(box(10, 10).key("after").fill(BLUE));
    });
    // The layer holds the bar and its dot; the last 0 is the box after them, which has to lie
    // behind the scope's end or it would be turned too.
    ASSERT_EQ(w.kinds(), (std::vector<int>{render::LAYER, 0, 0, render::ScopeEnd, 0}));
    const auto& in = w.rt.paint.instances;
    // A turned layer keeps its angle in `border.y` and the point it turns about in `border.z` and
    // `border.w`. The bar is laid out at x 0 to 100 and y 100 to 120, so its centre is (50, 110).
    EXPECT_FLOAT_EQ(in[0].border.y, std::numbers::pi_v<float> / 2) << "the layer's turn";
    EXPECT_NEAR(in[0].border.z, 50, 1e-3f) << "about the centre";
    EXPECT_NEAR(in[0].border.w, 110, 1e-3f);
    EXPECT_EQ(in[1].rect, (F4{0, 100, 100, 20})) << "drawn unturned inside the layer";
    EXPECT_EQ(in[2].rect, (F4{0, 100, 10, 10}));
    EXPECT_EQ(in[4].rect, (F4{0, 120, 10, 10})) << "a sibling after the layer";

    ASSERT_EQ(w.rt.paint.turned_layers.size(), 1u);
    // A slot's turn counts from 1, with 0 for nodes in no turned layer, so the single entry of
    // `turned_layers` is referred to as 1.
    EXPECT_EQ(w.rt.paint.paint_slots[w.index("bar")].turn, 1u);
    EXPECT_EQ(w.rt.paint.paint_slots[w.index("dot")].turn, 1u) << "the subtree turns with it";
    EXPECT_EQ(w.rt.paint.paint_slots[w.index("after")].turn, 0u);

    // Presses land where the bar is drawn, not where it was laid out.
    struct Probe {
        float x, y;
        bool hit;
    };
    // The points at y 150 and 65 lie on the bar as drawn but outside its laid-out rect. (10, 110)
    // and (90, 105) are the reverse: inside the laid-out rect, off the drawn bar. The centre
    // belongs to both.
    for (const Probe p : {Probe{50, 150, true}, Probe{50, 65, true}, Probe{50, 110, true},
                          Probe{10, 110, false}, Probe{90, 105, false}}) {
        const auto at = hit::hit_at(w.rt, p.x, p.y);
        EXPECT_EQ(at == w.index("bar"), p.hit) << p.x << ", " << p.y;
    }
}

TEST(PaintPass, OwnAndPressScalesDrawAboutTheCentre) {
    // A 100 x 100 box with a 20 x 20 child in its corner; the press scale only counts for an
    // element that scales while pressed.
    struct Case {
        const char* what;
        float scale, press_scale;
        std::optional<float> pressed; // the press-scale track's value
        float side;
    };
    // The track's value is what scales the box; `press_scale` merely switches it on when it
    // differs from 1. "Both" is therefore 0.5 × 0.8 = 0.4, a side of 40, and the 0.9 does not
    // enter into it. With no track value the box keeps its own scale.
    const Case cases[] = {
        {"own scale", 0.5f, 1, std::nullopt, 50},
        {"pressed", 1, 0.9f, 0.8f, 80},
        {"both", 0.5f, 0.9f, 0.8f, 40},
        {"a press track without press scaling", 1, 1, 0.8f, 100},
        {"press scaling, not pressed", 1, 0.9f, std::nullopt, 100},
    };
    for (const Case& c : cases) {
        Window w;
        w.show([&] {
            return el::col().child(box(100, 100)
                                       .key("b")
                                       .scale(c.scale)
                                       .press_scale(c.press_scale)
                                       .focusable(true)
                                       .fill(RED)
                                       .child(box(20, 20).fill(BLUE)));
        });
        if (c.pressed) {
            // The track is written straight into the scene and only the paint pass is run again,
            // so the value is drawn as set, with no build or frame step in between.
            quarn_motion::scene::props::set(w.rt.scene, w.rt.nodes[w.index("b")].stamp,
                                            quarn_motion::scene::key::PRESS_SCALE, 1, *c.pressed);
            build::paint_pass(w.rt, exit_mask::ExitMask{});
        }
        // The box shrinks about its centre at 50. A side of 40 starts at 50 − 20 = 30, and the
        // child in its corner starts there too, with a side of 20 × 0.4 = 8.
        const float at = 50 - c.side / 2, k = c.side / 100;
        // Scaling needs no layer, unlike turning: the two rects are simply computed at their new
        // size.
        ASSERT_EQ(w.kinds(), (std::vector<int>{0, 0})) << c.what;
        EXPECT_EQ(w.rt.paint.instances[0].rect, (F4{at, at, c.side, c.side})) << c.what;
        EXPECT_EQ(w.rt.paint.instances[1].rect, (F4{at, at, 20 * k, 20 * k})) << c.what;
        ASSERT_EQ(w.rt.hit.list.size(), 1u);
        // Keeping the full box for hits means that a press near the edge does not fall off the
        // element when the press itself makes it shrink.
        EXPECT_EQ(w.rt.hit.list[0].rect.corners(), (std::array<float, 4>{0, 0, 100, 100}))
            << c.what << ": presses keep the unscaled box";
    }
}

TEST(TextOrigin, AlignsUnwrappedTextByItsWholePixelWidth) {
    struct Case {
        bool wrap;
        text::TextAlign align;
        float x;
    };
    // The width 101.3 is first rounded up to 102 pixels. Centring in 200 then gives (200 − 102) /
    // 2 = 49, and aligning to the end gives 10 + 98 = 108, both whole numbers. Wrapped text starts
    // at the box's left edge even when it is centred.
    const Case cases[] = {
        {false, text::TextAlign::Start, 10},
        {false, text::TextAlign::Centre, 10 + 49},
        {false, text::TextAlign::End, 10 + 200 - 102},
        {true, text::TextAlign::Centre, 10},
    };
    for (const Case& c : cases) {
        const auto at = build::text_origin({10, 20, 200, 0, 3, 0, c.wrap, c.align}, 101.3f, 1);
        EXPECT_EQ(at[0], c.x) << c.align << c.wrap;
        // The top is the box's 20 plus the 3 passed in, whatever the alignment or wrapping.
        EXPECT_EQ(at[1], 23);
    }
}

TEST(BoxFill, HoverAndPressLieOverTheFillByProgressTimesTheirAlpha) {
    struct Case {
        const char* name;
        Color fill, hover, press;
        float hovered, pressed;
        F4 want;
    };
    const Color black{0, 0, 0, 1}, white_half{1, 1, 1, 0.5f}, faint_white{1, 1, 1, 0.2f}, red{1, 0, 0, 1};
    // Each overlay is laid over the fill with an alpha of its own alpha times the progress: white
    // at 0.5 and half hovered counts 0.25. The result is a straight colour, not a premultiplied
    // one: white at 0.5 over nothing stays (1, 1, 1, 0.5). White at 0.5 over white at 0.2 gives
    // alpha 0.5 + 0.2 × 0.5 = 0.6. Where the total alpha is 0 the colour must come out as zeros.
    const Case cases[] = {
        {"full hover moves an opaque fill halfway", black, white_half, {}, 1, 0, {0.5f, 0.5f, 0.5f, 1}},
        {"half hover a quarter", black, white_half, {}, 0.5f, 0, {0.25f, 0.25f, 0.25f, 1}},
        {"no hover", black, white_half, {}, 0, 0, {0, 0, 0, 1}},
        {"a clear fill shows the overlay", {}, white_half, {}, 1, 0, {1, 1, 1, 0.5f}},
        {"a translucent fill of the overlay's colour thickens",
         faint_white,
         white_half,
         {},
         1,
         0,
         {1, 1, 1, 0.6f}},
        {"an opaque press covers hover", black, white_half, red, 1, 1, {1, 0, 0, 1}},
        {"nothing over nothing", {}, {}, {}, 1, 1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Paint p;
        p.fill = c.fill;
        p.hover_color = c.hover;
        p.press_color = c.press;
        // Hover goes on first and press over it, which is why the opaque red press leaves nothing
        // of the white hover.
        const F4 got = build::box_fill(c.fill, p, c.hovered, c.pressed);
        EXPECT_NEAR(got.x, c.want.x, 1e-6f) << c.name;
        EXPECT_NEAR(got.y, c.want.y, 1e-6f) << c.name;
        EXPECT_NEAR(got.z, c.want.z, 1e-6f) << c.name;
        EXPECT_NEAR(got.w, c.want.w, 1e-6f) << c.name;
    }
}

// A menu's rows show their highlight while one is the focused item: moved there by the keys
// (the focus shows) or by the pointer (focus on hover), never while the focus is hidden.
TEST(PaintPass, TheFocusedItemOfAGroupShowsItsHighlight) {
    Window w;
    w.show([] {
        auto item = [](std::string key) {
            return box(100, 28).key(std::move(key)).focusable(true).focus_highlight(BLUE);
        };
        return el::col().role("menu").focus_group().child(item("a")).child(item("b"));
    });
    // Focus is kept by a node's path, not by its key, so the path is copied out once the tree
    // exists.
    const std::string b(w.rt.nodes[w.index("b")].path.view());
    // The rows painted in the highlight, by their top edge.
    auto highlighted = [&] {
        // The highlight is told apart by its opaque blue. The rows have no fill of their own, so a
        // row that is not highlighted cannot match. Rows are 28 high, which puts the top edge of b
        // at 28.
        std::vector<float> tops;
        for (const render::Instance& i : w.rt.paint.instances)
            if (i.fill.z > 0.99f && i.fill.x < 0.01f)
                tops.push_back(i.rect.y);
        return tops;
    };
    struct Case {
        const char* what;
        std::optional<std::string> focus;
        bool visible, from_hover;
        std::vector<float> tops;
    };
    // Either flag alone is enough to show the highlight. With both off, as after a click, or with
    // no focused key, no row has one.
    const Case cases[] = {
        {"the keys moved the focus to b", b, true, false, {28}},
        {"the pointer moved it there", b, false, true, {28}},
        {"a click focused it: no highlight", b, false, false, {}},
        {"nothing focused", std::nullopt, true, false, {}},
    };
    // The cases share one window and change nothing but the focus state. Finishing a frame has to
    // repaint from that state without a new build.
    for (const Case& c : cases) {
        w.rt.focus.key = c.focus;
        w.rt.focus.visible = c.visible;
        w.rt.focus.from_hover = c.from_hover;
        finish::finish_frame(w.rt, 0);
        EXPECT_EQ(highlighted(), c.tops) << c.what;
    }
}

// A rebuilt fill springs from the old colour to the new one; every frame in between draws the
// colour the spring has reached.
TEST(PaintPass, AFillOnItsWayToANewColourDrawsTheColourItHasReached) {
    const Color white{1, 1, 1, 1}, black{0, 0, 0, 1};
    Window w;
    // Differs from `Window::show` in that time moves between the build and the finished frame, so
    // the colour has already covered some of its way when it is painted.
    auto show = [&](Color fill, double step) {
        el_tx::Tx tx;
        place::measure(w.rt, tx, [&](cx::Cx&) { return el::col().child(box(100, 100).key("b").fill(fill)); });
        w.rt.time += step;
        finish::finish_frame(w.rt, step);
    };
    show(white, 0);
    ASSERT_EQ(w.rt.paint.instances.size(), 1u);
    EXPECT_EQ(w.rt.paint.instances[0].fill, (F4{1, 1, 1, 1}));
    show(black, 0.05);
    const std::uint64_t id = w.rt.nodes[w.index("b")].stamp;
    // Reads the colour the spring has reached from the scene's store, to compare with what was
    // drawn in the same frame. Both colours are opaque, so the straight values equal the
    // premultiplied ones in the list.
    const auto now =
        quarn_motion::store::typed::current_color(w.rt.scene.store, id, quarn_motion::scene::key::FILL_COLOR);
    ASSERT_TRUE(now) << "the change runs on a colour track";
    // The two bounds make sure that the colour is truly between white and black. At either end the
    // comparison below would also pass for code that ignored the track.
    ASSERT_GT(now->r, 0.05f) << "still on its way";
    ASSERT_LT(now->r, 0.95f);
    ASSERT_EQ(w.rt.paint.instances.size(), 1u);
    const F4 drawn = w.rt.paint.instances[0].fill;
    EXPECT_NEAR(drawn.x, now->r, 1e-5f);
    EXPECT_NEAR(drawn.y, now->g, 1e-5f);
    EXPECT_NEAR(drawn.z, now->b, 1e-5f);
    EXPECT_NEAR(drawn.w, 1.0f, 1e-5f);
    // 120 frames of 1/60 second are two seconds, after which the drawn colour has to be exactly
    // black, with no remainder of the spring.
    for (int i = 0; i < 120; ++i) {
        w.rt.time += 1.0 / 60;
        finish::finish_frame(w.rt, 1.0 / 60);
    }
    EXPECT_EQ(w.rt.paint.instances[0].fill, (F4{0, 0, 0, 1})) << "it comes to rest on the new colour";
}

TEST(RasterScale, QuantisesAndFallsBackOutsideItsRange) {
    using build::RasterMode;
    // `want` is the scale at which the bitmap is made, not the one at which it is drawn. A result
    // of 1 for a scale far from 1 means that the unscaled bitmap is used and stretched.
    struct Case {
        RasterMode mode;
        float scale, want;
    };
    // Quantised: the nearest quarter step in log2; 4 × log2 1.3 = 1.51 rounds to 2 steps.
    const Case cases[] = {
        {RasterMode::Exact, 8, 1},
        {RasterMode::Exact, 5, 1},
        {RasterMode::Exact, 2, 2},
        {RasterMode::Exact, 1.3f, 1.3f},
        {RasterMode::Exact, 0.05f, 1},
        {RasterMode::Exact, 0.0625f, 0.0625f},
        {RasterMode::Quantised, 1.05f, 1},
        {RasterMode::Quantised, 1.2f, 1.189207f},
        {RasterMode::Quantised, 1.3f, std::sqrt(2.0f)},
        {RasterMode::Quantised, 1, 1},
        {RasterMode::Quantised, 2, 2},
        {RasterMode::Quantised, 0.01f, 1},
        {RasterMode::Quantised, 0, 1},
        {RasterMode::Unscaled, 3, 1},
        {RasterMode::Unscaled, 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(build::raster_scale(c.scale, c.mode), c.want, 1e-5f) << c.mode << " " << c.scale;
}

TEST(PaintPass, AnIconRasterisesAtItsScaleUpToFourAndIsStretchedPast) {
    static const text::icon::Icon square{"square", R"(<path d="M2 2h12v12H2z" fill="currentColor"/>)", 16,
                                         16};
    // At 8 the bitmap falls back to 16 and is drawn 128 wide; at 2 it is made at 32 and drawn at
    // 32. The icon is shown for the first time here, so its scale counts as resting and no waiting
    // is needed.
    struct Case {
        float scale, rasterised, drawn;
    } cases[] = {{1, 16, 16}, {2, 32, 32}, {8, 16, 128}};
    for (const Case& c : cases) {
        Window w;
        w.show([&] { return el::col().child(el::icon(square, 16).scale(c.scale)); });
        const auto icon = std::find_if(w.rt.paint.instances.begin(), w.rt.paint.instances.end(),
                                       [](const render::Instance& i) { return i.kind() == render::GLYPH; });
        // An icon is drawn through the same instance kind as text, so the first glyph in the list
        // is the icon, as the tree holds no text.
        ASSERT_NE(icon, w.rt.paint.instances.end()) << c.scale;
        EXPECT_FLOAT_EQ(icon->rect.z, c.drawn) << c.scale;
        // A bitmap drawn at another size carries its own in uv for the shader to stretch.
        EXPECT_FLOAT_EQ(c.rasterised == c.drawn ? icon->rect.z : icon->uv.z, c.rasterised) << c.scale;
    }
}

// While an icon's scale moves, its bitmap is the unscaled one stretched, not a new raster at
// every size it passes through; once the scale rests, it rasterises at that scale.
TEST(PaintPass, AnIconWhoseScaleMovesIsStretchedFromOneBitmapUntilItRests) {
    static const text::icon::Icon square{"square", R"(<path d="M2 2h12v12H2z" fill="currentColor"/>)", 16,
                                         16};
    Window w;
    // Repeated calls go to the same window, so a new scale starts an animation from the old one
    // and does not simply replace it.
    auto show = [&](float scale) {
        w.show([&] { return el::col().child(el::icon(square, 16).scale(scale)); });
    };
    // The drawn side and the side of the bitmap behind it.
    auto sides = [&]() -> std::pair<float, float> {
        const auto icon = std::find_if(w.rt.paint.instances.begin(), w.rt.paint.instances.end(),
                                       [](const render::Instance& i) { return i.kind() == render::GLYPH; });
        if (icon == w.rt.paint.instances.end())
            return {0, 0};
        // A stretched bitmap carries its own size in uv; else uv holds only its place.
        return {icon->rect.z, icon->uv.z > 0 ? icon->uv.z : icon->rect.z};
    };
    auto frame = [&] {
        w.rt.time += 1.0 / 60;
        finish::finish_frame(w.rt, 1.0 / 60);
    };
    show(1);
    // Sixty frames let everything from the first build settle, so the motion measured later comes
    // from the change to 2 alone.
    for (int i = 0; i < 60; ++i)
        frame();
    show(2);
    // Two frames, a thirtieth of a second, put the spring on its way. The bounds 16.5 and 31.5
    // confirm that the icon is neither at its old side of 16 nor at its new one of 32.
    frame();
    frame();
    const auto [moving, raster] = sides();
    EXPECT_GT(moving, 16.5f);
    EXPECT_LT(moving, 31.5f);
    EXPECT_EQ(raster, 16.0f) << "growing: drawn from the unscaled bitmap";
    // Two seconds cover both the end of the spring and the rest that has to follow before a new
    // bitmap is made.
    for (int i = 0; i < 120; ++i)
        frame();
    EXPECT_EQ(sides(), (std::pair<float, float>{32, 32})) << "at rest: rasterised at its scale";
}

// A scale that jumps keeps its icon stretched from the unscaled bitmap (or, bound to live
// data, rasterised at a quarter step of log2 of it) until it has rested a tenth of a second,
// asking for frames meanwhile; then the icon rasterises at its scale. With settling off it
// does so at once.
TEST(PaintPass, AnIconRasterisesAtItsScaleOnceItsScaleHasRestedATenthOfASecond) {
    static const text::icon::Icon square{"square", R"(<path d="M2 2h12v12H2z" fill="currentColor"/>)", 16,
                                         16};
    struct Case {
        const char* name;
        bool bound, settle_off;
        float settling; // the bitmap's side while the scale settles (drawn at 48)
    };
    // For the bound icon, 4 × log2 3 = 6.34 rounds to 6 quarter steps, so the bitmap is made at
    // 2^1.5 = 2.83: 16 × 2.83 = 45.3, a side of 45. Unbound it stays at 16, and with settling off
    // it is 48 at once.
    const Case cases[] = {
        {"stretched", false, false, 16},
        {"bound to live data: 2^1.5 for a scale of 3", true, false, 45},
        {"settling off", false, true, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.rt.options.settle_off = c.settle_off;
        // Shared between the element's binding and the test, so that a value published after the
        // build still reaches the icon.
        const auto source = std::make_shared<live::Source>();
        w.show([&] {
            El icon = el::icon(square, 16).key("icon");
            if (c.bound) {
                live::Bound b;
                b.source = source;
                b.target = live::Bound::Scale;
                icon.cold_mut().bound.push_back(b);
            }
            return el::col().child(std::move(icon));
        });
        auto frame = [&] {
            w.rt.time += 1.0 / 60;
            return finish::finish_frame(w.rt, 1.0 / 60);
        };
        // One second without changes first, so the wait counted below begins with the jump to 3
        // and not with the first appearance.
        for (int i = 0; i < 60; ++i)
            frame();
        // The bitmap's side behind the drawn icon, which is 16 × 3.
        auto raster = [&] {
            const auto icon =
                std::find_if(w.rt.paint.instances.begin(), w.rt.paint.instances.end(),
                             [](const render::Instance& i) { return i.kind() == render::GLYPH; });
            EXPECT_NE(icon, w.rt.paint.instances.end());
            if (icon == w.rt.paint.instances.end())
                return 0.0f;
            EXPECT_FLOAT_EQ(icon->rect.z, 48.0f);
            return icon->uv.z > 0 ? icon->uv.z : icon->rect.z;
        };
        if (c.bound) {
            // The value is published first, then the window subscribes and the refresh carries it
            // to the node. The first of the four numbers is the scale.
            source->publish({3, 0, 0, 0});
            finish::subscribe_live_sources(w.rt);
            finish::refresh_live_data(w.rt, true);
        } else {
            // Writing the track directly makes the scale jump in one go, so what is tested is the
            // rest period and not the movement of a spring.
            quarn_motion::scene::props::set(w.rt.scene, w.rt.nodes[w.index("icon")].stamp,
                                            quarn_motion::scene::key::SCALE, 1, 3.0f);
        }
        // The six frames lie 0 to 5/60 second after the change, all short of a tenth. In each the
        // frame asks for another one and the settle bit is set, because with nothing else moving
        // no later frame would come to make the sharp bitmap. With settling off neither happens.
        for (int i = 0; i < 6; ++i) { // from the frame that draws the change to 0.083 s after it
            EXPECT_EQ(frame(), !c.settle_off) << i;
            EXPECT_EQ((w.rt.anim.bits & anim::SCALE_SETTLE) != 0, !c.settle_off) << i;
            EXPECT_FLOAT_EQ(raster(), c.settling) << i;
        }
        // The frame at 6/60 second falls right on the limit and is not checked. The next, at 7/60
        // = 0.117, is clearly past it.
        frame();
        frame(); // 0.117 s
        EXPECT_FLOAT_EQ(raster(), 48.0f) << "rested: rasterised at its scale";
        // Once the bitmap is made the requests have to stop and the node's entry has to go, or the
        // window would go on drawing frames for an icon at rest.
        EXPECT_FALSE(frame()) << "and no more frames";
        EXPECT_FALSE(w.rt.anim.bits & anim::SCALE_SETTLE);
        EXPECT_TRUE(w.rt.paint.scale_settle.empty()) << "the settle map forgets a node at rest";
    }
}

// A label's glyphs rasterise at its scale once the scale rests: drawn at their own size, twice
// that of the unscaled label's. While the scale settles they are the unscaled glyphs zoomed,
// and culled where they are drawn: shrunk to 0.5 about its centre, a label 200 wide in a
// 120-wide clip shows up to the clip's edge, not only what lay inside it unshrunk.
TEST(PaintPass, TextRasterisesAtItsScaleOnceItRestsAndIsCulledWhereItIsDrawn) {
    // At 0.5 the label spans 50 to 150 about its centre at 100. A glyph at the clip's edge of 120
    // before shrinking is drawn at 100 + 20 × 0.5 = 110, so culling by the unshrunk position would
    // leave the strip from 110 to 120 bare. A reach of 0 asks nothing of the enlarged label.
    struct Case {
        float scale;
        float reach; // the drawn glyphs' right edge at least
    };
    for (const Case c : {Case{2, 0}, Case{0.5f, 110}}) {
        SCOPED_TRACE(c.scale);
        Window w;
        w.show([&] {
            return el::col().child(
                el::col()
                    .width(120)
                    .height(60)
                    .overflow(layout::Overflow::Clip, layout::Overflow::Clip)
                    .child(el::text("MMMMMMMMMMMMMMMM").key("label").width(200).height(30)));
        });
        struct Glyphs {
            float height = 0, right = 0;
            bool stretched = false;
        };
        // Gathers the tallest glyph, the rightmost edge and whether a glyph carries a bitmap size
        // in `uv.z`, the sign of a bitmap drawn at a size other than its own.
        auto glyphs = [&] {
            Glyphs g;
            for (const render::Instance& i : w.rt.paint.instances)
                if (i.kind() == render::GLYPH) {
                    g.height = std::max(g.height, i.rect.w);
                    g.right = std::max(g.right, i.rect.x + i.rect.z);
                    g.stretched = g.stretched || i.uv.z > 0;
                }
            return g;
        };
        // Taken before the scale changes, as the measure that both later states are compared with.
        const Glyphs plain = glyphs();
        ASSERT_GT(plain.height, 0);
        EXPECT_FALSE(plain.stretched);
        quarn_motion::scene::props::set(w.rt.scene, w.rt.nodes[w.index("label")].stamp,
                                        quarn_motion::scene::key::SCALE, 1, c.scale);
        auto frame = [&] {
            w.rt.time += 1.0 / 60;
            finish::finish_frame(w.rt, 1.0 / 60);
        };
        frame();
        const Glyphs settling = glyphs();
        EXPECT_TRUE(settling.stretched) << "the unscaled glyphs, zoomed";
        // Zoomed glyphs are the old ones times the scale, so this is nearly exact. The rested ones
        // further down are new bitmaps at the new size and may differ by up to two pixels.
        EXPECT_NEAR(settling.height, plain.height * c.scale, 0.01f);
        EXPECT_GE(settling.right, c.reach);
        // Ten more frames make about 0.18 second in all since the change, past the tenth of a
        // second the scale has to rest.
        for (int i = 0; i < 10; ++i)
            frame();
        const Glyphs rested = glyphs();
        EXPECT_FALSE(rested.stretched) << "rasterised at the scale";
        EXPECT_NEAR(rested.height, plain.height * c.scale, 2.0f);
        EXPECT_GE(rested.right, c.reach);
    }
}

TEST(PaintPass, TheFocusedInputShowsItsCaretOrItsSelection) {
    // "ab\ncd" in a field padded by 6 points, next to an unfocused field holding its own caret.
    const Color ink{0, 1, 0, 1}, selected{0, 0, 1, 0.5f};
    struct Case {
        const char* name;
        float scale;
        bool focused;
        std::uint64_t anchor, focus;
        std::size_t carets, boxes;
    };
    // Offsets count through the line feed: 0 to 2 lie on the first line, 3 to 5 on the second. The
    // backwards selection from 4 to 1 covers "b" and, after the break, "c", one box on each line.
    // A selection with any length replaces the caret.
    const Case cases[] = {
        {"a caret at the start", 1, true, 0, 0, 1, 0},
        {"a caret inside the first line", 1, true, 1, 1, 1, 0},
        {"a caret on the second line", 2, true, 4, 4, 1, 0},
        {"a caret at the end, pixel scale 2", 2, true, 5, 5, 1, 0},
        {"unfocused: nothing", 1, false, 1, 1, 0, 0},
        {"a selection on one line, no caret", 1, true, 0, 2, 0, 1},
        {"a selection across the line feed, backwards", 2, true, 4, 1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit::TextEdit field{"ab\ncd"}, other{"xyz"};
        field.set_selection(c.anchor, c.focus);
        // The second field has a caret position too. As the carets are counted over the whole
        // window, it would raise the count if focus were not checked.
        other.set_selection(1, 1);
        Window w(c.scale);
        const auto view = [&] {
            const auto input = [&](const edit::TextEdit& e, const char* key) {
                return el::text_input(e, {})
                    .key(key)
                    .focusable(true) // unbound, so it keeps focus only as a focus stop
                    .width(200)
                    .height(60)
                    .padding(6)
                    .color(ink)
                    .selection_color(selected);
            };
            return el::col().gap(10).child(input(field, "f")).child(input(other, "g"));
        };
        // Two builds are needed: the first creates the node whose path becomes the focus key, the
        // second paints the field with that focus in force.
        w.show(view);
        if (c.focused)
            w.rt.focus.key = std::string(w.rt.nodes[w.index("f")].path.view());
        w.show(view);

        // Caret and selection are plain rounded rects, told apart by colour. The selection's blue
        // at alpha 0.5 appears premultiplied, as (0, 0, 0.5, 0.5).
        std::vector<render::Instance> carets, boxes;
        for (const render::Instance& i : w.rt.paint.instances)
            if (i.kind() == render::RoundedRect && i.fill == (F4{0, 1, 0, 1}))
                carets.push_back(i);
            else if (i.kind() == render::RoundedRect && i.fill == (F4{0, 0, 0.5f, 0.5f}))
                boxes.push_back(i);
        ASSERT_EQ(carets.size(), c.carets);
        ASSERT_EQ(boxes.size(), c.boxes);

        const Node& n = w.rt.nodes[w.index("f")];
        // The cache holds the layout without its type, so it is cast back to a paragraph. Its
        // coordinates are device pixels already, which is why the field's place and padding are
        // multiplied by the scale below while the caret's and boxes' positions are not.
        const auto& layout = *static_cast<const text::paragraph::Paragraph*>(n.text_cache->layout.get());
        const float s = c.scale, left = s * n.rect.x + s * 6, top = s * n.rect.y + s * 6;
        if (c.carets) {
            // The caret belongs to the moving end of the selection, `focus`. With no selection
            // both ends are the same.
            const text::cursor::CaretRect at = text::cursor::cursor_geometry({c.focus}, layout, 0);
            EXPECT_NEAR(carets[0].rect.x, left + at.x0, 1.0);
            EXPECT_GE(carets[0].rect.y, top + at.y0);
            EXPECT_LE(carets[0].rect.y + carets[0].rect.w, top + at.y1);
            EXPECT_GE(carets[0].rect.z, s) << "at least a point wide";
            EXPECT_GT(carets[0].rect.w, 0.5 * (at.y1 - at.y0));
        }
        if (c.boxes) {
            // The range is passed with its lower end first, so a selection made backwards is
            // compared with the same boxes as one made forwards.
            const auto want = text::cursor::range_boxes(layout, std::min(c.anchor, c.focus),
                                                        std::max(c.anchor, c.focus), false);
            ASSERT_EQ(want.size(), boxes.size());
            for (std::size_t k = 0; k < want.size(); ++k) {
                EXPECT_FLOAT_EQ(boxes[k].rect.x, left + want[k].x0);
                EXPECT_FLOAT_EQ(boxes[k].rect.y, top + want[k].y0);
                EXPECT_FLOAT_EQ(boxes[k].rect.z, want[k].x1 - want[k].x0);
            }
            // Behind the text: every glyph comes after the highlight.
            const auto& all = w.rt.paint.instances;
            const auto first_glyph = std::find_if(
                all.begin(), all.end(), [](const render::Instance& i) { return i.kind() == render::GLYPH; });
            ASSERT_NE(first_glyph, all.end());
            const auto first_box = std::find_if(all.begin(), all.end(), [](const render::Instance& i) {
                return i.kind() == render::RoundedRect && i.fill == (F4{0, 0, 0.5f, 0.5f});
            });
            EXPECT_LT(first_box, first_glyph);
        }
    }
}

TEST(PaintPass, ListParagraphsOfAFieldGetTheirBullets) {
    // Three lines, the first and the last bulleted (the second one level deeper).
    const Color ink{0, 1, 0, 1};
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        edit::TextEdit field{"one\ntwo\nthree"};
        // One block for each line of the text, in order, with the second number giving how deep it
        // is indented. The plain middle line checks that a bullet follows its own line's block and
        // not just its position.
        field.set_blocks({{edit::model::BlockKind::Bulleted, 0},
                          {edit::model::BlockKind::Paragraph, 0},
                          {edit::model::BlockKind::Bulleted, 1}});
        Window w(scale);
        w.show([&] { return el::text_input(field, {}).key("f").width(300).padding(6).color(ink); });

        // Bullets take the text colour at 0.68 alpha, or 0.68 × 0.65 one level down.
        std::vector<render::Instance> bullets;
        // Bullets are picked out by colour: pure green, premultiplied, at 0.68 or 0.68 × 0.65 =
        // 0.442. The upper bound of 0.7 leaves out anything drawn in the full text colour.
        for (const render::Instance& i : w.rt.paint.instances)
            if (i.kind() == render::RoundedRect && i.fill.x == 0 && i.fill.z == 0 && i.fill.y > 0 &&
                i.fill.y < 0.7f)
                bullets.push_back(i);
        ASSERT_EQ(bullets.size(), 2u);
        const Node& n = w.rt.nodes[w.index("f")];
        const auto& layout = *static_cast<const text::paragraph::Paragraph*>(n.text_cache->layout.get());
        const auto lines = layout.lines();
        ASSERT_EQ(lines.size(), 3u);
        const float left = scale * (n.rect.x + 6), top = scale * (n.rect.y + 6);
        // Two bullets for three lines: the second bullet is paired with the third line, since the
        // middle one has none.
        for (const auto& [bullet, line] :
             {std::pair{bullets[0], lines[0]}, std::pair{bullets[1], lines[2]}}) {
            EXPECT_GE(bullet.rect.x, left) << "inside the field";
            EXPECT_LT(bullet.rect.x + bullet.rect.z, left + line.x) << "left of its line's text";
            // The layout's line positions are in device pixels, so they are added to `left` and
            // `top` without being scaled again.
            EXPECT_GE(bullet.rect.y, top + line.top);
            EXPECT_LE(bullet.rect.y + bullet.rect.w, top + line.top + line.height) << "on its own line";
        }
        EXPECT_NEAR(bullets[0].fill.w, 0.68f, 1e-4);
        EXPECT_NEAR(bullets[1].fill.w, 0.68f * 0.65f, 1e-4);
    }
}

TEST(PaintPass, AnElidedTextDrawsInItsBoxWithItsSpansOnTheDrawnText) {
    // Middle elision keeps the coloured last word; its glyphs, and only they, take the colour.
    const std::string words = "the first words of a line long enough to lose its middle, ending in END";
    // The red span covers the last three bytes of the full text. Once the middle is cut out those
    // offsets no longer fit the shorter text that is drawn, so the span has to be carried over to
    // where END ends up.
    const auto len = static_cast<std::uint32_t>(words.size());
    text::span::TextSpan red;
    red.color = RED;
    red.start = len - 3;
    red.end = len;
    Window w;
    w.show([&] {
        return el::col().padding(20).child(
            el::rich_text(words, {red}).truncate_middle().key("t").width(150).color(BLUE));
    });
    const Node& t = w.rt.nodes[w.index("t")];
    // If the text fitted after all, the rest of the test would say nothing about elision, so this
    // has to hold first.
    ASSERT_TRUE(t.text_cache && t.text_cache->elided);
    std::vector<render::Instance> glyphs;
    for (const render::Instance& i : w.rt.paint.instances)
        if (i.kind() == render::GLYPH)
            glyphs.push_back(i);
    ASSERT_GT(glyphs.size(), 10u);
    // Sorted from left to right, so that the check on the last three glyphs does not depend on the
    // order in which they were added to the list.
    std::sort(glyphs.begin(), glyphs.end(),
              [](const render::Instance& a, const render::Instance& b) { return a.rect.x < b.rect.x; });
    for (const render::Instance& g : glyphs) {
        EXPECT_LE(g.rect.x + g.rect.z, t.rect.right() + 1) << "drawn inside the 150-point box";
        EXPECT_LE(g.rect.y + g.rect.w, t.rect.bottom() + 1) << "on its one line";
    }
    // Exactly the last three glyphs must be red. The equality works both ways: it also fails if a
    // glyph before END, such as the mark of the cut, takes the colour.
    for (std::size_t k = 0; k < glyphs.size(); ++k)
        EXPECT_EQ(glyphs[k].fill.x > 0.5f, k + 3 >= glyphs.size())
            << "glyph " << k << " of " << glyphs.size();
}

} // namespace

namespace {

// The range is in bytes and excludes its end, so (0, 3) covers "one". The red glyph colour lets a
// test tell linked glyphs from plain ones.
text::el_text::Link link_over(std::uint32_t start, std::uint32_t end) {
    text::el_text::Link l;
    l.url = "https://example.org";
    l.start = start;
    l.end = end;
    l.style.glyph = RED;
    return l;
}

TEST(PaintPass, OnlyTheLinksOfATextTakePresses) {
    // "one two three": links over "one" and "three"; the gap over "two" falls through to the
    // box below, unless the text is selectable, which takes the whole of it.
    for (const bool selectable : {false, true}) {
        SCOPED_TRACE(selectable);
        Window w;
        w.show([&] {
            // Bytes 0 to 3 are "one" and 8 to 13 are "three". Bytes 4 to 7, "two", belong to no
            // link.
            El words = el::text("one two three").key("t").link(link_over(0, 3)).link(link_over(8, 13));
            if (selectable)
                words = std::move(words).selectable(true);
            return el::col().child(box(300, 100).key("under").focusable(true).child(std::move(words)));
        });
        const std::uint64_t t = w.rt.nodes[w.index("t")].stamp;
        const auto entries = std::count_if(w.rt.hit.list.begin(), w.rt.hit.list.end(),
                                           [&](const HitEntry& e) { return e.id == t; });
        // A text that cannot be selected adds one hit entry for each link, both with the text's
        // own id. A selectable text adds a single entry for its whole box, which also covers the
        // links.
        EXPECT_EQ(entries, selectable ? 1 : 2);

        const auto& layout = *static_cast<const text::paragraph::Paragraph*>(
            w.rt.nodes[w.index("t")].text_cache->layout.get());
        // Finds where a byte begins on the line, so the presses follow the font's real widths. At
        // pixel scale 1, with the text in the window's corner, the layout's x can be used directly
        // as a point in the window.
        const auto x_of = [&](std::uint64_t b) {
            return float(text::cursor::cursor_geometry({b}, layout, 0).x0);
        };
        const float y = 5;
        EXPECT_EQ(hit::topmost_hit(w.rt, (x_of(0) + x_of(3)) / 2, y), w.index("t")) << "on the first link";
        EXPECT_EQ(hit::topmost_hit(w.rt, (x_of(8) + x_of(13)) / 2, y), w.index("t")) << "on the second";
        // The middle of "two". Without selection the press goes through to the focusable box
        // beneath; with it the text itself takes the press.
        EXPECT_EQ(hit::topmost_hit(w.rt, (x_of(4) + x_of(7)) / 2, y),
                  selectable ? w.index("t") : w.index("under"))
            << "between them";
    }
}

TEST(PaintPass, DecorationsDrawUnderlinesThenMarksThenStrikesAllBeforeTheGlyphs) {
    // Added highlight first, strike second, the underlined span last: drawn by their layers.
    const Color mark{1, 1, 0, 1}, line{0, 1, 0, 1}, strike{1, 0, 1, 1};
    text::span::TextSpan underlined;
    underlined.underline = line;
    underlined.start = 0;
    underlined.end = 5;
    Window w;
    w.show([&] {
        // The decorations are given in an order other than the one expected, so the result cannot
        // come from the order in which they were added.
        return el::col().child(el::rich_text("hello world", {underlined})
                                   .text_highlight(text::span::TextHighlight::make(0, 5, mark))
                                   .strike(6, 11, strike)
                                   .color(BLUE));
    });
    // Runs of the same sort are merged into one name. Four names at the end therefore mean that
    // each sort comes in one unbroken run; a strike between two glyphs would make the list longer.
    std::vector<std::string> order;
    for (const render::Instance& i : w.rt.paint.instances) {
        const std::string what = i.kind() == render::GLYPH    ? "glyph"
                                 : i.fill == (F4{1, 1, 0, 1}) ? "mark"
                                 : i.fill == (F4{0, 1, 0, 1}) ? "underline"
                                 : i.fill == (F4{1, 0, 1, 1}) ? "strike"
                                                              : "other";
        if (order.empty() || order.back() != what)
            order.push_back(what);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"underline", "mark", "strike", "glyph"}));
}

TEST(PaintPass, ALinkDrawsInItsStyle) {
    // The link's own glyph colour and underline; the plain words keep the text colour.
    text::el_text::Link l = link_over(0, 3);
    l.style.underline = Color{0, 1, 0, 1};
    Window w;
    w.show([&] { return el::col().child(el::text("one two").key("t").color(BLUE).link(l)); });
    // "one two" has six letters and a space, and the space draws no glyph, so three red and three
    // blue are the whole text. The underline is one rect under the link, not one for each letter.
    std::size_t red = 0, blue = 0, underlines = 0;
    for (const render::Instance& i : w.rt.paint.instances) {
        if (i.kind() == render::GLYPH)
            (i.fill == (F4{1, 0, 0, 1}) ? red : blue) += 1;
        else if (i.fill == (F4{0, 1, 0, 1}))
            ++underlines;
    }
    EXPECT_EQ(red, 3u);
    EXPECT_EQ(blue, 3u);
    EXPECT_EQ(underlines, 1u);
}

TEST(RevealFactor, EasesEachWordInOverTheRevealTime) {
    WordReveal r;
    // Each entry pairs a word's first byte with the time its reveal starts. The value set below is
    // how long a reveal lasts: 0.5 second.
    r.words = {{4, 1.0}, {9, 2.0}};
    r.value = 0.5f;
    struct Case {
        double now;
        std::uint32_t offset;
        float shown;
    };
    // A byte belongs to the last word that starts at or before it, so 6 and 8 follow the word at
    // 4. Bytes before the first entry are shown in full. At 1.25 half the time has passed, which
    // gives 1 − 0.5³ = 0.875, and by 1.6 the word that started at 1.0 is done.
    const Case cases[] = {
        {0.0, 0, 1},       // before the first revealing word
        {1.0, 4, 0},       // its word just started
        {1.25, 6, 0.875f}, // halfway: 1 − 0.5³
        {1.6, 8, 1},       // its word is done
        {1.6, 9, 0},       // the next one has not started
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(build::reveal_factor(&r, c.now, c.offset), c.shown) << c.now << " " << c.offset;
    // With a duration of 0 the progress cannot be worked out by dividing by it. The word at 9 has
    // to switch from hidden to shown exactly at its start time of 2.0.
    r.value = 0;
    EXPECT_EQ(build::reveal_factor(&r, 1.9, 9), 0.0f) << "no duration: shown at its start, hidden before";
    EXPECT_EQ(build::reveal_factor(&r, 2.0, 9), 1.0f);

    // A decoration halfway through its word's reveal keeps 0.875 of its colour.
    build::Decorations d;
    text::decorations::DecoRect rect;
    rect.w = rect.h = 10;
    rect.fill = {1, 1, 1, 1};
    // Places the rect in the word starting at 4, whose reveal is halfway at the time 1.25 passed
    // below.
    rect.last_byte = 6;
    d.rects.push_back(rect);
    // `layers` runs parallel to `rects`, so each rect added needs its layer as well.
    d.layers.push_back(1);
    std::vector<render::Instance> out;
    // Set back to half a second, because the checks just above left the duration at 0.
    r.value = 0.5f;
    build::emit_decorations(d, {{0, 0}, 1, render::NO_CLIP, false, 1, &r, 1.25}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0].fill.w, 0.875f);
}

TEST(PaintPass, ANodeNotYetPresentedDrawsNothingButItsChildrenDo) {
    Window w;
    const auto view = [] {
        return el::col().child(
            box(100, 100).key("p").fill(RED).focusable(true).child(box(20, 20).fill(BLUE)));
    };
    w.show(view);
    // The parent leaves the scene; its child comes back alone, as if the parent waited to enter.
    w.rt.scene.unmount(w.rt.nodes[w.index("p")].stamp);
    // The child is put back under the stamp it had, fully opaque, so the walk finds it in the
    // scene while its parent is missing.
    quarn_motion::scene::NodeSpec child;
    child.rect = {0, 0, 20, 20};
    child.opacity = 1;
    // Nodes are numbered parent first and the child was built last, so `back()` is the blue box.
    w.rt.scene.insert_delayed(w.rt.nodes.back().stamp, child, false, 0);
    w.rt.scene.present();
    // Runs the paint pass alone on the scene as arranged here, with no build in between.
    build::paint_pass(w.rt, exit_mask::ExitMask{});
    ASSERT_EQ(w.kinds(), (std::vector<int>{render::RoundedRect}));
    EXPECT_EQ(w.rt.paint.instances[0].fill, (F4{0, 0, 1, 1})) << "only the child";
    // The parent was the focusable one. As it is not in the scene it takes no presses, and it is
    // not marked as painted either, unlike a node that is merely off screen.
    EXPECT_TRUE(w.rt.hit.list.empty());
    EXPECT_FALSE(w.rt.paint.nodes[w.index("p")].painted);
}

} // namespace

namespace {

TEST(PaintPass, ASoftEdgedElementClipsItsContentAndFadesItOutAtItsEdges) {
    // A 100 × 60 box at pixel scale 2 holding a taller child: the child is cut at the box and,
    // with a 10-point bottom fade, fades over its last 20 device pixels there.
    struct Case {
        const char* what;
        std::optional<std::array<float, 4>> fade; // none: clip_soft(0)
        float bottom;                             // device px of fade at the bottom
    };
    // Ten points of fade are 20 device pixels at scale 2. `clip_soft(0)` cuts at the same edges
    // with no fade at all.
    const Case cases[] = {
        {"a bottom fade", std::array<float, 4>{0, 0, 0, 10}, 20},
        {"a hard soft clip", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window w(2);
        w.show([&] {
            El face = box(100, 60).key("face").child(box(100, 200).fill(BLUE));
            face = c.fade ? std::move(face).clip_fade(*c.fade) : std::move(face).clip_soft(0);
            return el::col().padding(10).child(std::move(face));
        });
        // One instance and no layer: both the cut and the fade are carried by the child itself.
        // The face has no fill, so it adds nothing of its own.
        ASSERT_EQ(w.kinds(), (std::vector<int>{0}));
        const render::Instance& child = w.rt.paint.instances[0];
        // Padding of 10 puts the box at pixel 20, and its 200 × 120 pixels end at 220 and 140. The
        // child would reach down to 420 without the cut.
        EXPECT_EQ(child.clip, (F4{20, 20, 220, 140})) << "cut at the box";
        // Fade lengths are packed as half floats, two to a 32-bit word: `fade.y` holds the bottom
        // in its upper half and the right in its lower one, and `fade.x` holds the left and top.
        EXPECT_EQ(child.fade.y >> 16, render::to_half(c.bottom)) << "the bottom fade's length";
        EXPECT_EQ(child.fade.y & 0xffffu, 0u) << "no fade on the right";
        EXPECT_EQ(child.fade.x, 0u) << "none on the left or top";
    }
}

// The rings in the instance list: boxes without a fill that draw only a border.
std::vector<render::Instance> rings(const RuntimeCore& rt) {
    std::vector<render::Instance> out;
    for (const render::Instance& i : rt.paint.instances)
        if (i.kind() == render::RoundedRect && i.fill == F4{} && i.border.w > 0 && i.params.x > 0)
            out.push_back(i);
    return out;
}

TEST(PaintPass, AFocusRingShowsOnlyForFocusFromTheKeyboard) {
    // 100 × 30 stops in a column at x 10, y 10, 50, 90, …: one with its own red ring (2 points
    // at 1 out), one without, one that asked for none, a text field, one holding a child with its
    // own blue ring, and an item of a list box.
    const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    const auto view = [&] {
        const auto stop = [](const char* key) {
            return el::el().key(key).width(100).height(30).focusable(true);
        };
        return el::col()
            .padding(10)
            .gap(10)
            .child(stop("own").focus_ring(red, 2, 1))
            .child(stop("plain"))
            .child(stop("quiet").no_focus_ring())
            .child(el::text_input(edit::TextEdit{"x"}, {}).key("field").width(100).height(30).focusable(true))
            .child(stop("outer").child(el::el().key("inner").width(50).height(20).focus_ring(blue, 1, 0)))
            .child(el::col().key("list").role("listbox").focus_group().child(stop("item")));
    };
    struct Case {
        const char* focused;
        bool visible;
        std::vector<F4> want; // each ring's rect
        Color colour;         // of the first ring
    };
    // The stop without a ring of its own takes its colour from this default accent.
    const accent::Colour ring = accent::DEFAULTS[2];
    const Color window_ring{ring[0], ring[1], ring[2], ring[3]};
    // A ring grows its box by its width plus its distance: 2 + 1 = 3 points on each side turn (10,
    // 10, 100, 30) into (7, 7, 106, 36), and the next stop, 40 lower, gives 47. The inner blue
    // ring, 1 wide at distance 0, turns (10, 170, 50, 20) into (9, 169, 52, 22).
    const Case cases[] = {
        {"own", true, {{7, 7, 106, 36}}, red},
        {"own", false, {}, {}},
        {"plain", true, {{7, 47, 106, 36}}, window_ring},
        {"quiet", true, {}, {}},
        {"field", true, {}, {}},
        {"outer", true, {{9, 169, 52, 22}}, blue}, // the child's ring stands for the outer one's
        {"item", true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.focused) + (c.visible ? " visible" : " by pointer"));
        Window w;
        w.show(view);
        // The path exists only after the first build, so the tree is shown, focus is set by path,
        // and it is shown again to be painted with the ring.
        w.rt.focus.key = std::string(w.rt.nodes[w.index(c.focused)].path.view());
        w.rt.focus.visible = c.visible;
        w.show(view);
        const auto got = rings(w.rt);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_EQ(got[k].rect, c.want[k]);
        if (!got.empty()) {
            // The ring's colour is stored premultiplied, so each channel is multiplied by the
            // alpha before comparing.
            EXPECT_EQ(got[0].border, (F4{c.colour.r * c.colour.a, c.colour.g * c.colour.a,
                                         c.colour.b * c.colour.a, c.colour.a}));
        }
    }
}

TEST(PaintPass, AnEmptyInputShowsItsPlaceholderUntilItHoldsOrComposesText) {
    const Color ink{0, 1, 0, 1}, hint{1, 0, 1, 1};
    struct Case {
        const char* name;
        const char* text;
        const char* composing; // input-method text waiting, on the focused input
        std::size_t ink_glyphs, hint_glyphs;
    };
    // "Search" has six letters and so six glyphs, in the hint colour. In the last case the field's
    // own text is still empty, yet the two composed letters are drawn in the text colour and the
    // placeholder has to give way.
    const Case cases[] = {
        {"empty: the placeholder", "", nullptr, 0, 6},
        {"typed text hides it", "hi", nullptr, 2, 0},
        {"composing hides it", "", "ka", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit::TextEdit e{c.text};
        if (c.composing)
            e.preedit = edit::model::Preedit{base::SecretString(c.composing), std::nullopt};
        const auto view = [&] {
            return el::col().padding(10).child(el::text_input(e, {})
                                                   .key("f")
                                                   .focusable(true)
                                                   .width(200)
                                                   .height(30)
                                                   .padding(6)
                                                   .color(ink)
                                                   .placeholder("Search", hint));
        };
        Window w;
        // Shown once to create the node and again after it is focused, because text being composed
        // belongs to the focused input.
        w.show(view);
        w.rt.focus.key = std::string(w.rt.nodes[w.index("f")].path.view());
        w.show(view);
        std::size_t inked = 0, hinted = 0;
        for (const render::Instance& i : w.rt.paint.instances) {
            if (i.kind() != render::GLYPH)
                continue;
            // Each comparison counts as 0 or 1. A glyph in neither colour raises neither count and
            // would show up as a total that is too low.
            inked += i.fill == F4{0, 1, 0, 1};
            hinted += i.fill == F4{1, 0, 1, 1};
        }
        EXPECT_EQ(inked, c.ink_glyphs);
        EXPECT_EQ(hinted, c.hint_glyphs);
    }
}

} // namespace
