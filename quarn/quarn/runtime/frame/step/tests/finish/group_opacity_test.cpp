// Group opacity: an element shown at one opacity at rest and another while the pointer is over
// its group (the nearest ancestor with a hover overlay), eased by that hover's progress; its
// rest opacity animates when it changes.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarn/motion/scene/props.hpp"
#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/runtime/frame/step/tests/finish/clocked_window.hpp"

namespace group_opacity {
namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::Color;
using el::El;

namespace prop_key = quarn_motion::scene::key;

// The frame tests' window, with the opacity an element was drawn at and its group's hover.
struct Window : finish::test::ClockedWindow {
    float opacity(std::string_view key) const { return rt.paint.opacity.at(index(key)); }
    void hover(std::string_view key, float amount) {
        quarn_motion::scene::props::set(rt.scene, id(key), prop_key::HOVER, 3, amount);
    }
};

// A row with a hover overlay holding, one box further down, a dot with a group opacity.
El row_with_dot(std::optional<std::pair<float, float>> group) {
    El dot = el::el().key("dot").width(10).height(10).fill(Color{0, 0, 1, 1});
    if (group)
        dot = std::move(dot).group_opacity(group->first, group->second);
    return el::col().child(el::row()
                               .key("row")
                               .width(200)
                               .height(40)
                               .hover_color(Color{0, 0, 0, 0.1f})
                               .child(el::row().key("status").width(20).height(20).child(std::move(dot))));
}

TEST(GroupOpacity, TheRestOpacityMovesTowardTheHoveredOneByTheGroupsHover) {
    struct Case {
        std::pair<float, float> group; // rest, hovered
        float hover;                   // of the row
        float drawn;
    };
    const Case cases[] = {
        {{0.2f, 1.0f}, 0.0f, 0.2f}, {{0.2f, 1.0f}, 0.5f, 0.6f}, {{0.2f, 1.0f}, 1.0f, 1.0f},
        {{1.0f, 0.0f}, 0.0f, 1.0f}, {{1.0f, 0.0f}, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Window w;
        w.build([&] { return row_with_dot(c.group); });
        w.hover("row", c.hover);
        w.frame(0);
        EXPECT_NEAR(w.opacity("dot"), c.drawn, 1e-6f)
            << c.group.first << " → " << c.group.second << " at " << c.hover;
        const bool drawn = std::any_of(w.rt.paint.instances.begin(), w.rt.paint.instances.end(),
                                       [](const render::Instance& i) { return i.fill.z > 0; });
        EXPECT_EQ(drawn, c.drawn > 0.001f) << c.hover;
        if (drawn && c.drawn < 1.0f) {
            const auto dot = std::find_if(w.rt.paint.instances.begin(), w.rt.paint.instances.end(),
                                          [](const render::Instance& i) { return i.fill.z > 0; });
            EXPECT_NEAR(dot->fill.w, c.drawn, 1e-6f) << "its one box takes the opacity";
        }
    }
}

// Set on an element already shown, the rest opacity eases in from fully shown; changed, it eases
// to the new value; taken away, back to 1, after which its track goes. The first build shows
// it at once, and a rebuild of an element at rest starts nothing.
TEST(GroupOpacity, AChangedRestOpacityEases) {
    using Group = std::optional<std::pair<float, float>>;
    struct Case {
        const char* name;
        Group before, after;
        float from, to;
        bool kept; // the rest track, once settled
    };
    const Case cases[] = {
        {"set later", std::nullopt, std::pair{0.2f, 1.0f}, 1.0f, 0.2f, true},
        {"changed", std::pair{0.2f, 1.0f}, std::pair{0.6f, 1.0f}, 0.2f, 0.6f, true},
        {"taken away", std::pair{0.2f, 1.0f}, std::nullopt, 0.2f, 1.0f, false},
    };
    for (const Case& c : cases) {
        Window w;
        w.build([&] { return row_with_dot(c.before); });
        w.frame(0);
        EXPECT_FLOAT_EQ(w.opacity("dot"), c.from) << c.name << ": the first build shows it at once";
        w.build([&] { return row_with_dot(c.after); });
        w.frame(1.0 / 60);
        const float mid = w.opacity("dot");
        EXPECT_GT(std::fabs(mid - c.from), 0.0001f) << c.name << ": on its way";
        EXPECT_GT(std::fabs(mid - c.to), 0.05f) << c.name << ": not there at once";
        for (int i = 0; i < 90; ++i)
            w.frame(1.0 / 60);
        EXPECT_NEAR(w.opacity("dot"), c.to, 1e-3f) << c.name;
        const std::uint64_t id = w.rt.nodes[w.index("dot")].stamp;
        EXPECT_EQ(w.rt.scene.store.find(id, prop_key::GROUP_REST).has_value(), c.kept) << c.name;
        w.build([&] { return row_with_dot(c.after); });
        w.frame(1.0 / 60);
        EXPECT_FALSE(quarn_motion::store::typed::is_track_live(w.rt.scene.store, id, prop_key::GROUP_REST))
            << c.name << ": a rebuild at rest starts nothing";
        EXPECT_NEAR(w.opacity("dot"), c.to, 1e-3f) << c.name;
    }
}

// A translucent group's subtree is drawn as one layer at its opacity, and a parent crossfading
// its children as a group counts a child's group opacity as part of its fade.
TEST(GroupOpacity, ATranslucentGroupComposesItsSubtreeOnce) {
    for (const bool crossfade : {false, true}) {
        Window w;
        w.build([&] {
            El status = el::row().key("status").width(20).height(20);
            if (crossfade)
                status = std::move(status).fade_children_as_group();
            return el::col().child(
                el::row()
                    .key("row")
                    .width(200)
                    .height(40)
                    .hover_color(Color{0, 0, 0, 0.1f})
                    .child(std::move(status).child(
                        el::row()
                            .key("mark")
                            .width(20)
                            .height(20)
                            .group_opacity(0.5f, 1.0f)
                            .fill(Color{1, 0, 0, 1})
                            .child(el::el().width(10).height(10).fill(Color{0, 0, 1, 1})))));
        });
        w.frame(0);
        if (crossfade) {
            EXPECT_TRUE(w.rt.paint.fade_marks.at(w.index("status")));
            continue;
        }
        std::vector<int> kinds;
        for (const render::Instance& i : w.rt.paint.instances)
            kinds.push_back(i.kind());
        ASSERT_EQ(kinds, (std::vector<int>{render::LAYER, 0, 0, render::ScopeEnd}));
        EXPECT_FLOAT_EQ(w.rt.paint.instances[0].fill.w, 0.5f);
        EXPECT_EQ(w.rt.paint.instances[1].fill, (render::F4{1, 0, 0, 1})) << "inside, at full opacity";
    }
}

} // namespace
} // namespace group_opacity
