// Cache roots through the paint pass: recorded, then replayed from the texture the renderer
// keeps (its report played by the test) with the same composite, hits and regions a recording
// gives; any change inside the subtree, or around it that shows in it, records it again.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "quarn/quarn/runtime/build/cache_roots.hpp"
#include "quarn/quarn/runtime/build/paint_pass.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/paint/cache_layer.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace cache_paint_test {
namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::Color;
using el::El;
using render::F4;

namespace prop_key = quarn_motion::scene::key;

struct Look {
    const char* title = "What is the capital of Peru?";
    float width = 240;
};

// A card kept as a cache layer: a title, a button that lights up under the pointer and takes
// focus, a note with help text.
El card(const Look& look) {
    return el::col().child(el::col()
                               .key("card")
                               .cache_layer()
                               .width(look.width)
                               .height(140)
                               .padding(8)
                               .fill(Color{1, 1, 1, 1})
                               .child(el::text(look.title).key("title").color(Color{0, 0, 0, 1}))
                               .child(el::el()
                                          .key("button")
                                          .width(80)
                                          .height(30)
                                          .fill(Color{0, 0, 1, 1})
                                          .hover_color(Color{1, 0, 0, 1})
                                          .focusable(true))
                               .child(el::el().key("note").width(40).height(20).tooltip("a note")));
}

struct Window {
    Window() : rt(quarn::testing::fonts::standard_text_system(), 400, 300, 1) {}
    RuntimeCore rt;
    Look look;

    void build() {
        el_tx::Tx tx;
        place::measure(rt, tx, [&](cx::Cx&) { return card(look); });
        finish::finish_frame(rt, 0);
    }
    void repaint() { finish::finish_frame(rt, 0); }
    // What the renderer reports once it drew each recorded layer into its texture.
    void rendered() {
        for (const runtime::cache_layer::Composite& c :
             runtime::cache_layer::composites(rt.paint.instances)) {
            const render::Instance& i = rt.paint.instances[c.at];
            rt.paint.cache.note_rendered(runtime::cache_layer::composite_key(i),
                                         runtime::cache_layer::composite_hash(i));
        }
    }
    std::size_t index(std::string_view key) const {
        for (std::size_t i = 0; i < rt.nodes.size(); ++i)
            if (rt.nodes[i].key && *rt.nodes[i].key == key)
                return i;
        ADD_FAILURE() << "no node " << key;
        return 0;
    }
    std::uint64_t id(std::string_view key) const { return rt.nodes[index(key)].stamp; }
    const runtime::cache_layer::CacheEntry* entry() const {
        const auto it = rt.paint.cache.entries.find(id("card"));
        return it == rt.paint.cache.entries.end() ? nullptr : &it->second;
    }
    // Instances the card's composite holds for the renderer to draw; none without a composite.
    std::size_t inside() const {
        const auto c = runtime::cache_layer::composites(rt.paint.instances);
        return c.empty() ? ~std::size_t{0} : c[0].inside;
    }
};

using Hits = std::vector<std::tuple<std::uint64_t, std::array<float, 4>>>;
Hits hits(const RuntimeCore& rt) {
    Hits out;
    for (const HitEntry& h : rt.hit.list)
        out.emplace_back(h.id, h.rect.corners());
    return out;
}
Hits regions(const RuntimeCore& rt) {
    Hits out;
    for (const PaintRegion& r : rt.paint.tooltip_regions)
        out.emplace_back(r.hits, r.rect.corners());
    return out;
}

// Recorded, then shown from the texture: the replayed frame is the recorded one the renderer's
// report cut back to its composite, and input finds the same hits and help regions in it as in
// the card drawn without a cache layer, whether the replay passes over the subtree or walks it.
TEST(CachePaint, AReplayedCardIsTheRecordedOneCutBackWithTheSameHits) {
    Window w;
    w.build();
    const runtime::cache_layer::CacheEntry* e = w.entry();
    ASSERT_NE(e, nullptr) << "the first frame records the card";
    EXPECT_EQ(e->replayed, 0);
    EXPECT_GT(w.inside(), 3u) << "the card's box, title glyphs and button are drawn into the texture";

    w.repaint();
    EXPECT_EQ(w.entry()->replayed, 0) << "no texture drawn yet: recorded again";
    w.rendered();
    w.repaint();
    ASSERT_EQ(w.entry()->replayed, 1) << "nothing changed: shown from the texture";
    EXPECT_EQ(w.inside(), 0u);
    const std::vector<render::Instance> replayed = w.rt.paint.instances;
    const Hits replayed_hits = hits(w.rt), replayed_regions = regions(w.rt);
    const auto replayed_screen = w.rt.paint.screen;
    ASSERT_EQ(replayed_hits.size(), 1u) << "the focusable button";
    ASSERT_EQ(replayed_regions.size(), 1u) << "the note's help";
    EXPECT_LT(w.rt.paint.cull.walked, w.rt.nodes.size()) << "the card's subtree passed over, as last walked";

    // With the last walk's records gone, the replay walks the subtree for them, drawing nothing.
    w.rt.paint.cull.valid = false;
    w.repaint();
    ASSERT_EQ(w.entry()->replayed, 1);
    EXPECT_EQ(w.rt.paint.cull.walked, w.rt.nodes.size());
    EXPECT_EQ(w.rt.paint.instances, replayed);
    EXPECT_EQ(hits(w.rt), replayed_hits);
    EXPECT_EQ(regions(w.rt), replayed_regions);
    EXPECT_EQ(w.rt.paint.screen, replayed_screen);

    w.rt.paint.cache.entries.at(w.id("card")).refresh = 1;
    w.repaint();
    EXPECT_EQ(w.entry()->replayed, 0) << "asked to record again";
    EXPECT_EQ(w.rt.paint.instances, replayed)
        << "recorded with the content the renderer holds: cut back alike";
    EXPECT_EQ(hits(w.rt), replayed_hits);

    w.rt.options.cache_layers = false;
    w.repaint();
    EXPECT_EQ(w.inside(), ~std::size_t{0}) << "no cache layer";
    EXPECT_EQ(hits(w.rt), replayed_hits);
    EXPECT_EQ(regions(w.rt), replayed_regions);
    EXPECT_EQ(w.rt.paint.screen, replayed_screen) << "every node's rect on screen";
}

// After a replay, any change that shows inside the card records it again; the renderer's
// texture is drawn anew unless the content came out the same.
TEST(CachePaint, AnyChangeThatShowsInTheCardRecordsItAgain) {
    struct Case {
        const char* name;
        std::function<void(Window&)> change;
        bool replayed;
        bool drawn; // the content differs from the texture
    };
    const Case cases[] = {
        {"nothing", [](Window& w) { w.repaint(); }, true, false},
        {"the same tree built again", [](Window& w) { w.build(); }, false, false},
        {"its text",
         [](Window& w) {
             w.look.title = "What is the capital of Chile?";
             w.build();
         },
         false, true},
        {"its size, once its change has eased in",
         [](Window& w) {
             w.look.width = 260;
             w.build();
             EXPECT_EQ(w.inside(), ~std::size_t{0}) << "drawn without the layer while it grows";
             finish::finish_frame(w.rt, 2.0);
         },
         false, true},
        {"the button hovered",
         [](Window& w) {
             w.rt.scene.store.set_value(w.id("button"), prop_key::HOVER, 0, 1.0f);
             w.repaint();
         },
         false, true},
        {"the button focused",
         [](Window& w) {
             w.rt.focus.key = std::string(w.rt.nodes[w.index("button")].path.view());
             w.rt.focus.visible = true;
             w.repaint();
         },
         false, true},
    };
    for (const Case& c : cases) {
        Window w;
        w.build();
        w.rendered();
        w.repaint();
        ASSERT_EQ(w.entry()->replayed, 1) << c.name;
        c.change(w);
        ASSERT_NE(w.entry(), nullptr) << c.name;
        EXPECT_EQ(w.inside() != ~std::size_t{0} && w.entry()->replayed, c.replayed) << c.name;
        EXPECT_EQ(w.inside() > 0, c.drawn) << c.name;
    }
}

// A subtree that changes by itself every frame (here a text field, with its caret) draws
// without a cache layer, and the entry it had is marked to be recorded again.
TEST(CachePaint, ACardHoldingATextFieldIsDrawnWithoutACacheLayer) {
    Window w;
    w.build();
    ASSERT_NE(w.entry(), nullptr);
    el_tx::Tx tx;
    edit::TextEdit field{"answer"};
    place::measure(w.rt, tx, [&](cx::Cx&) {
        return el::col().child(el::col().key("card").cache_layer().width(240).height(140).child(
            el::text_input(field, {}).key("f")));
    });
    finish::finish_frame(w.rt, 0);
    EXPECT_EQ(w.inside(), ~std::size_t{0});
    ASSERT_NE(w.entry(), nullptr);
    EXPECT_EQ(w.entry()->refresh, 1);
}

// A card drawn at a new scale waits a tenth of a second on the runtime's clock before it is
// recorded there, drawn without its texture meanwhile and asking for frames as a settling scale
// does; a scene clock frozen by a time scale of 0 must not hold it back for good.
TEST(CachePaint, ACardAtANewScaleIsRecordedOnceTheScaleHasHeld) {
    Window w;
    w.build();
    w.rendered();
    w.repaint();
    ASSERT_EQ(w.entry()->replayed, 1);
    w.rt.time_scale = 0;
    w.rt.pixel_scale = 2;
    struct Step {
        double time;
        bool cached;
    };
    const Step steps[] = {{0, false}, {0.05, false}, {0.099, false}, {0.1, true}, {0.2, true}};
    w.build();
    for (const Step& s : steps) {
        w.rt.time = s.time;
        if (s.time > 0)
            w.repaint();
        EXPECT_EQ(w.inside() != ~std::size_t{0}, s.cached) << s.time;
        EXPECT_EQ((w.rt.anim.bits & anim::SCALE_SETTLE) != 0, !s.cached) << s.time;
        EXPECT_FALSE(w.rt.anim.bits & anim::LOOP) << s.time;
        EXPECT_EQ(w.entry()->refresh, s.cached ? 0 : 1) << s.time;
    }
}

// Hovering inside a root changes its content key and nothing else does; focus, the pixel
// scale and the chosen fonts change the key every root is tagged with.
TEST(CachePaint, KeysFollowHoverInsideAndFocusScaleAndFontsEverywhere) {
    Window w;
    w.build();
    const std::size_t card = w.index("card");
    build::cache_roots::Plan plan;
    exit_mask::ExitMask mask;
    auto content = [&] {
        build::cache_roots::plan(w.rt, mask, {}, plan);
        return plan.content[card];
    };
    const std::uint64_t before = content();
    EXPECT_EQ(content(), before) << "an unchanged frame keeps the key";
    w.rt.scene.store.set_value(w.id("button"), prop_key::HOVER, 0, 0.5f);
    EXPECT_NE(content(), before) << "the button inside hovered";

    const std::uint64_t global = build::cache_roots::global_key(w.rt, {});
    EXPECT_EQ(build::cache_roots::global_key(w.rt, {}), global);
    const std::function<void(RuntimeCore&)> changes[] = {
        [](RuntimeCore& rt) { rt.focus.key = "#0"; },
        [](RuntimeCore& rt) { rt.pixel_scale = 2; },
        [](RuntimeCore&) { text::text_system::choose_families("Serif Test", "Mono Test"); },
        [](RuntimeCore& rt) { rt.records.srgb = 1; },
    };
    for (std::size_t k = 0; k < std::size(changes); ++k) {
        const std::uint64_t old = build::cache_roots::global_key(w.rt, {});
        changes[k](w.rt);
        EXPECT_NE(build::cache_roots::global_key(w.rt, {}), old) << k;
    }
}

} // namespace
} // namespace cache_paint_test
