/*
 * Checks that a type-erased handler finds the state it was registered for, and what the
 * playground's ready-made handlers do with that state. A call carries a primary state and an
 * optional secondary one; the handler compares type identities, tries the primary first, and stops
 * the process if neither matches. Drag handlers keep their starting width in a DragRecord that the
 * caller passes to each step, so one record must serve a whole drag. The other playground handlers
 * change the controls or queue requests and menus in the transaction.
 */
#include "quarn/quarn/el/handler.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/el/playground_handlers.hpp"

namespace quarn::el {
namespace {

using playground_controls::Controls;

struct HitApp {
    int hits = 0;
};
// Has the same layout as HitApp on purpose: the identities must differ by type, not by shape.
struct Story {
    int hits = 0;
};

TEST(TypeIdentity, OnePerType) {
    EXPECT_EQ(type_identity<HitApp>(), type_identity<HitApp>());
    // References and const are stripped first, so a handler matches however its state type is
    // spelled.
    EXPECT_EQ(type_identity<const HitApp&>(), type_identity<HitApp>());
    EXPECT_NE(type_identity<HitApp>(), type_identity<Story>());
    EXPECT_NE(type_identity<HitApp>(), type_identity<Controls>());
}

TEST(Trampoline, ChoosesTheStateOfItsType) {
    HitApp app, app2;
    Story story;
    Controls controls;
    const auto on_app = make_handler<HitApp, StateSig>([](HitApp& s) { ++s.hits; });
    const auto on_story = make_handler<Story, StateSig>([](Story& s) { ++s.hits; });
    const auto on_controls = make_handler<Controls, StateSig>([](Controls& c) { c.open = !c.open; });

    // The primary state wins even when the secondary is of the same type.
    on_app->call(HandlerState::of(app, &app2));
    EXPECT_EQ(app.hits, 1);
    EXPECT_EQ(app2.hits, 0);
    // A framework handler runs on the secondary state in the same window.
    on_controls->call(HandlerState::of(app, &controls));
    EXPECT_TRUE(controls.open);
    on_app->call(HandlerState::of(app, &controls));
    EXPECT_EQ(app.hits, 2);
    // A story's own state while the playground shows it.
    on_story->call(HandlerState::of(story, &controls));
    EXPECT_EQ(story.hits, 1);
}

// Running on the wrong state would read one type's memory as another's, so a mismatch ends the
// process. The cases cover a lone wrong state and two wrong states in either order.
TEST(TrampolineDeathTest, StopsWithoutAStateOfItsType) {
    HitApp app;
    Story story;
    Controls controls;
    const auto on_app = make_handler<HitApp, StateSig>([](HitApp& s) { ++s.hits; });
    EXPECT_DEATH(on_app->call(HandlerState::of(story)),
                 "handler registered for a different state type than the app's");
    EXPECT_DEATH(on_app->call(HandlerState::of(story, &controls)), "different state type");
    EXPECT_DEATH(on_app->call(HandlerState::of(controls, &story)), "different state type");
    // The death test matches just a part of the output; the length pins the message to exactly the
    // 60 characters quoted above.
    EXPECT_EQ(std::string_view(WRONG_STATE).size(), 60u);
    (void)app;
}

constexpr DragPhase START = DragPhase::Start, MOVE = DragPhase::Move, END = DragPhase::End;

struct Drag {
    DragPhase phase;
    float travel;
    bool cancelled;
};

TEST(PlaygroundHandlers, SideEdgeDrag) {
    struct Case {
        const char* name;
        float available;
        std::vector<Drag> steps;
        float side;
        // Widths are saved once, at an End that was not cancelled. Moves do not save, and a
        // cancelled End restores 264 without saving.
        int saves;
    };
    const Case cases[] = {
        {"wider", 1400, {{START, 0, false}, {MOVE, -40, false}, {END, -40, false}}, 304, 1},
        {"narrower, not below 180", 1400, {{START, 0, false}, {MOVE, 200, false}, {END, 200, false}}, 180, 1},
        {"limited by the room left",
         800,
         {{START, 0, false}, {MOVE, -400, false}, {END, -400, false}},
         398,
         1},
        {"cancelled keeps the start",
         1400,
         {{START, 0, false}, {MOVE, -40, false}, {END, -40, true}},
         264,
         0},
        {"halves round away from zero", 1400, {{START, 0, false}, {MOVE, -0.5f, false}}, 265, 0},
    };
    for (const auto& c : cases) {
        HitApp app;
        Controls controls;
        int saves = 0;
        controls.on_save_widths = [&](float, float) { ++saves; };
        const auto h = playground_handlers::drag_side(c.available);
        // Declared outside the loop because the Start step stores the width that later steps
        // measure from.
        DragRecord d;
        for (const Drag& s : c.steps) {
            // A fresh transaction for each step, so that a change reported by an earlier step
            // cannot hide a step that reports none.
            el_tx::Tx tx;
            d.phase = s.phase;
            d.travel = s.travel;
            d.cancelled = s.cancelled;
            h->call(HandlerState::of(app, &controls), d, tx);
            EXPECT_TRUE(tx.changed) << c.name;
        }
        EXPECT_EQ(controls.side_width, c.side) << c.name;
        EXPECT_EQ(saves, c.saves) << c.name;
    }
}

TEST(PlaygroundHandlers, SidebarEdgeDragAndResets) {
    HitApp app;
    Controls controls;
    int saves = 0;
    controls.on_save_widths = [&](float, float) { ++saves; };
    const auto drag = playground_handlers::drag_sidebar(1400);
    DragRecord d;
    el_tx::Tx tx;
    // The record's phase is left at its default, which has to act as a start: the current width of
    // 200 is stored as the value to measure from.
    drag->call(HandlerState::of(app, &controls), d, tx);
    EXPECT_EQ(d.value, 200.0f);
    d.phase = DragPhase::Move;
    // For the sidebar, positive travel widens. 200 + 1000 is cut to the maximum of 520, and 200 -
    // 1000 is raised to the minimum of 150.
    d.travel = 1000;
    drag->call(HandlerState::of(app, &controls), d, tx);
    EXPECT_EQ(controls.sidebar_width, 520.0f);
    d.travel = -1000;
    drag->call(HandlerState::of(app, &controls), d, tx);
    EXPECT_EQ(controls.sidebar_width, 150.0f);

    // A double-click saves even when the width is already the default.
    controls.sidebar_width = 200;
    playground_handlers::reset_sidebar()->call(HandlerState::of(app, &controls), tx);
    playground_handlers::reset_side()->call(HandlerState::of(app, &controls), tx);
    EXPECT_EQ(controls.sidebar_width, 200.0f);
    EXPECT_EQ(controls.side_width, 264.0f);
    // One save from each reset; the drag never reached its End and adds none.
    EXPECT_EQ(saves, 2);
}

// A width that is not a number would slip through ordinary limit comparisons, which are false for
// it. The Start step still runs normally; the process stops at the Move, where a new width is
// computed.
TEST(PlaygroundHandlersDeathTest, AWidthThatIsNotANumberStops) {
    HitApp app;
    Controls controls;
    const auto drag = playground_handlers::drag_side(std::nanf(""));
    DragRecord d;
    el_tx::Tx tx;
    drag->call(HandlerState::of(app, &controls), d, tx);
    d.phase = DragPhase::Move;
    EXPECT_DEATH(drag->call(HandlerState::of(app, &controls), d, tx), "playground width is not a number");
}

TEST(PlaygroundHandlers, ButtonsPushRequests) {
    HitApp app;
    Controls controls;
    el_tx::Tx tx;
    const auto st = HandlerState::of(app, &controls);
    playground_handlers::back_to_app()->call(st, tx);
    playground_handlers::open_playground()->call(st, tx);
    playground_handlers::push(playground_controls::PlaygroundRequest::toggle())->call(st, tx);
    playground_handlers::push_kind(4, 9)->call(st, tx);
    // This one handler pushes two requests, so five calls make six entries: index 4 has kind 12,
    // and index 5 carries the text and byte 2.
    playground_handlers::push_text_pair("scene")->call(st, tx);
    ASSERT_EQ(tx.playground_requests.size(), 6u);
    // Open, close and toggle are kinds 1, 2 and 3 wherever the playground reads them.
    EXPECT_EQ(tx.playground_requests[0].kind, 2);
    EXPECT_EQ(tx.playground_requests[1].kind, 1);
    EXPECT_EQ(tx.playground_requests[1].text, std::nullopt);
    EXPECT_EQ(tx.playground_requests[2].kind, 3);
    EXPECT_EQ(tx.playground_requests[3].value, 9u);
    EXPECT_EQ(tx.playground_requests[4].kind, 12);
    EXPECT_EQ(*tx.playground_requests[5].text, "scene");
    EXPECT_EQ(tx.playground_requests[5].byte, 2);

    // The current size, 834, is turned into the text "834" so that it selects the Tablet entry.
    // This handler opens a popup menu instead of pushing a playground request.
    playground_handlers::stage_size({{"Phone", "390"}, {"Tablet", "834"}}, 834)->call(st, tx);
    ASSERT_EQ(tx.popup_menus.size(), 1u);
    EXPECT_EQ(tx.popup_menus[0]->anchor.key, "playground-size");
    EXPECT_EQ(*tx.popup_menus[0]->menu.selected, "834");
    EXPECT_EQ(tx.popup_menus[0]->menu.items[1].title, "Tablet");
}

} // namespace
} // namespace quarn::el
