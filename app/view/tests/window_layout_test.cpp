// The root view in the window's runtime, frame after frame: what the views learn of the
// window's geometry only from layout (the card area's width, the shell's width) reaches them.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/view/root.hpp"
#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/runtime/frame/runtime.hpp"
#include "quarn/quarn/runtime/frame/viewport.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"

namespace {

using kestrin_desktop::bridge::CoreHandle;
using kestrin_desktop::bridge::Fixture;
using kestrin_desktop::state::App;
using Runtime = quarn::runtime::Runtime<App>;

constexpr std::int64_t NOW = 1'773'144'000'000;

std::unique_ptr<Runtime> window_on(std::string_view deck, float width) {
    Fixture f = Fixture::lived_in(NOW);
    f.clock = [] { return NOW; };
    App app(CoreHandle::fixture(std::move(f)), quarn::prefs::Prefs::at(std::nullopt));
    app.load();
    for (const auto& d : app.decks)
        if (d.deck.name == deck)
            app.select_deck(d.deck.id);
    return Runtime::make(std::move(app), &kestrin_desktop::view::root_view, width, 680, 1.0f);
}

void settle(Runtime& rt) {
    for (int i = 0; i < 120 && rt.frame(1.0 / 60); ++i) {
    }
}

// Two display frames: the first lays out and tells the elements their sizes, the second
// handles what they were told. Then the leaving elements' exits run out.
void two_frames(Runtime& rt) {
    rt.frame(1.0 / 60);
    rt.frame(1.0 / 60);
    settle(rt);
}

bool has_key_prefix(const Runtime& rt, std::string_view prefix) {
    for (const auto& n : rt.core().nodes)
        if (n.key && n.key->starts_with(prefix))
            return true;
    return false;
}

TEST(WindowLayout, TheCardGridsColumnsFollowTheWindowsWidth) {
    auto rt = window_on("Spanish", 1040);
    two_frames(*rt);
    EXPECT_FLOAT_EQ(rt->state().grid_width, 776.0f)
        << "1040 less the sidebar, the gutter and the page's padding";
    EXPECT_TRUE(has_key_prefix(*rt, "grid-3-"));

    quarn::runtime::set_viewport(rt->core(), 1300, 680, 1.0f);
    two_frames(*rt);
    EXPECT_FLOAT_EQ(rt->state().grid_width, 1036.0f);
    EXPECT_TRUE(has_key_prefix(*rt, "grid-4-"));
    EXPECT_FALSE(has_key_prefix(*rt, "grid-3-"));

    quarn::runtime::set_viewport(rt->core(), 1040, 680, 1.0f);
    two_frames(*rt);
    EXPECT_FLOAT_EQ(rt->state().grid_width, 776.0f);
    EXPECT_TRUE(has_key_prefix(*rt, "grid-3-"));
}

TEST(WindowLayout, ANarrowShellOverlaysTheOpenSidebarWithAScrimInTheSameFrame) {
    auto rt = window_on("Spanish", 1040);
    rt->frame(1.0 / 60);
    settle(*rt);
    EXPECT_FALSE(has_key_prefix(*rt, "scrim"));

    quarn::runtime::set_viewport(rt->core(), 700, 680, 1.0f);
    const auto views_before = rt->core().build_stats.view_calls;
    rt->frame(1.0 / 60);
    EXPECT_TRUE(has_key_prefix(*rt, "scrim")) << "the shell's width read settles inside the frame";
    EXPECT_LE(rt->core().build_stats.view_calls - views_before, 3u);

    quarn::runtime::set_viewport(rt->core(), 1040, 680, 1.0f);
    rt->frame(1.0 / 60);
    settle(*rt);
    EXPECT_FALSE(has_key_prefix(*rt, "scrim"));
}

// The colour of the ring around the element keyed `key`; none without a ring.
std::optional<quarn::el::Color> ring_of(const Runtime& rt, std::string_view key) {
    for (const auto& n : rt.core().nodes)
        if (n.key && *n.key == key && n.paint.visuals && n.paint.visuals->outline)
            return n.paint.visuals->outline->color;
    return std::nullopt;
}

// How many elements show or head for a hover overlay.
std::size_t hover_shown(const Runtime& rt) {
    std::size_t n = 0;
    for (const auto& node : rt.core().nodes)
        if (quarn_motion::store::typed::target_f32(rt.core().scene.store, node.stamp, 73).value_or(0.0f) > 0)
            ++n;
    return n;
}

TEST(WindowLayout, TheSelectedCardsRingShowsTheAccentOnlyWhileThePointerIsOverTheMainArea) {
    auto rt = window_on("Spanish", 1040);
    rt->set_state([](App& a) { a.selected = a.cards.front().card.id; });
    two_frames(*rt);
    const std::string tile = "tile-" + rt->state().cards.front().card.id;
    const std::optional<quarn::el::Color> accent = ring_of(*rt, tile);
    ASSERT_TRUE(accent) << "before the pointer comes, the ring is the accent";
    ASSERT_TRUE(rt->state().main_hovered);

    struct Step {
        const char* what;
        std::optional<std::array<float, 2>> at; // none: the pointer leaves the window
        bool hovered;
    };
    const Step steps[] = {
        {"over the card grid", std::array<float, 2>{600, 300}, true},
        {"over the sidebar", std::array<float, 2>{100, 300}, false},
        {"back over the page", std::array<float, 2>{900, 600}, true},
        {"out of the window", std::nullopt, false},
        {"in again over the page", std::array<float, 2>{600, 300}, true},
    };
    for (const Step& s : steps) {
        if (s.at)
            quarn::runtime::pointer::on_pointer_moved(rt->core(), true, (*s.at)[0], (*s.at)[1]);
        else
            quarn::runtime::pointer::on_pointer_left(rt->core());
        // The frame the input asks for, then those the runtime asks for, as a window runs them.
        rt->frame(1.0 / 60);
        // The main area's own handler rebuilds the view in the frame after the pointer left;
        // the tile it was over lets its hover go all the same.
        if (!s.at) {
            EXPECT_EQ(hover_shown(*rt), 0u) << s.what;
        }
        settle(*rt);
        EXPECT_EQ(rt->state().main_hovered, s.hovered) << s.what;
        if (s.at && s.hovered) {
            EXPECT_GT(hover_shown(*rt), 0u) << s.what << ": a tile shows hover";
        }
        const std::optional<quarn::el::Color> ring = ring_of(*rt, tile);
        ASSERT_TRUE(ring) << s.what;
        EXPECT_EQ(*ring == *accent, s.hovered) << s.what;
    }
}

} // namespace
