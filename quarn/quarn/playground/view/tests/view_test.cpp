// The playground's chrome as a tree of elements: its geometry, its texts and keys, what its
// stage holds, and what its handlers queue or change.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "quarn/quarn/el/tok.hpp"
#include "quarn/quarn/playground/view/view.hpp"
#include "quarn/quarn/testing/elements/find.hpp"

namespace view_test {

using namespace quarn;
using namespace quarn::playground;

using quarn::playground_controls::FocusArea;
using quarn::runtime::cx::StateRef;

// The marker tells which state a view was drawn on: 0 is the fixture's own, 1 comes from the
// scenes' init and 7 from the sized story.
struct App {
    int marker = 0;
};

// A live story whose state asks for a stage of its own size.
class Sized final : public LiveStory {
  public:
    Owned make_state(StateRef, std::uint32_t, TimeContext) override { return Owned::make(App{7}); }
    el::El view(Owned&, runtime::cx::Cx&) override { return el::el().key("sized-content"); }
    std::optional<std::pair<float, float>> stage_size(const Owned&) const override {
        return std::pair{240.0f, 120.0f};
    }
};

// The navigator's rows are built as the list scrolls to them; here, all of them at once.
void expand_rows(el::El& e) {
    // The list's rows aren't children until they are built, so a search of the fresh tree would
    // miss them. They are added before the recursion below, which then walks them as well.
    if (const auto& rows = e.cold().virtual_rows_)
        for (std::size_t i = 0; i < rows->count; ++i) {
            el::El row = rows->build(i);
            // The built element takes the key the list gives it. For a header this names the outer
            // box, while the clickable row inside keeps its own "playground-group-" key.
            row.key_ = rows->key(i);
            e.children_.push_back(std::move(row));
        }
    for (el::El& c : e.children_)
        expand_rows(c);
}

using quarn::testing::elements::find;
// The first text that isn't empty, depth first, so for a button with a key cap it is the cap's
// text. An element without any gives "".
std::string text_of(const el::El& e) {
    if (e.text)
        return std::string(e.text->content.view());
    for (const el::El& c : e.children_)
        if (std::string t = text_of(c); !t.empty())
            return t;
    return "";
}
// Every text under `e`, joined with "|".
std::string all_text(const el::El& e) {
    // Parents come before their children, and empty texts add no separator, so a button with cap
    // "A" and label "Answer" reads "A|Answer".
    std::string out = e.text ? std::string(e.text->content.view()) : "";
    for (const el::El& c : e.children_)
        if (std::string t = all_text(c); !t.empty())
            out += (out.empty() ? "" : "|") + t;
    return out;
}
// Reads the bare number without its unit, so it suits elements sized in points and not those sized
// in percent.
float width_of(const el::El& e) { return e.style.size.width.value; }
float height_of(const el::El& e) { return e.style.size.height.value; }

// Four scenes (one nested at depth 1), a static page and a sized live story.
struct PlaygroundChrome : ::testing::Test {
    App app;
    // What the saver was called with, oldest first, as sidebar then side width.
    std::vector<std::pair<float, float>> saved;

    Playground make(PlaygroundSpec spec = {}) {
        // Scenes come before stories in the entries, which fixes the indices the tests use: 0
        // start, 1 Review/Empty, 2 Review/Cards/Front, 3 wide, 4 Swatches and 5 Sized.
        AppScenes scenes;
        for (const char* name : {"start", "Review/Empty", "Review/Cards/Front", "wide"})
            scenes.scenes.emplace_back(name, [](StateRef) {});
        scenes.init = [](TimeContext) { return Owned::make(App{1}); };
        spec.stories.push_back(
            {"Swatches", nullptr, [](StateRef, runtime::cx::Cx&) { return el::el().key("swatches"); }});
        spec.stories.push_back({"Sized", std::make_shared<Sized>(), {}});
        // The saver reaches the fixture through `this`, so a playground made here must not save
        // its widths after the fixture is gone.
        spec.widths.saver = std::make_shared<const std::function<void(float, float)>>(
            [this](float a, float b) { saved.emplace_back(a, b); });
        return Playground::make(std::move(spec), std::move(scenes), false);
    }
    el::El build(Playground& p, float w, float h = 640, bool dark = true, float inset = 0) {
        runtime::cx::Cx cx;
        cx.dark = dark;
        cx.chrome_inset = inset;
        // The key carries the marker of the state the view was given, so "app-1" proves it drew on
        // a scene's state and "app-0" on the window's.
        const list::AppView view = [](StateRef s, runtime::cx::Cx&) {
            return el::el().key("app-" + std::to_string(static_cast<App*>(s.data)->marker));
        };
        el::El root = list::view(p, StateRef::of(app), view, cx, w, h);
        // The rows are built through a pointer to `p`, so it has to be in place here, after
        // list::view has returned.
        expand_rows(root);
        return root;
    }
    void request(Playground& p, Request r) {
        // Queued and applied straight away at time 0, so the next build already shows the result.
        p.pending.push_back(std::move(r));
        playground::live::update(p, StateRef::of(app), 0);
    }
};

TEST(PlaygroundView, CapsCountsAndHints) {
    EXPECT_EQ(view::cap(" "), "Space");
    EXPECT_EQ(view::cap("a"), "A");
    EXPECT_EQ(view::cap("7"), "7");
    // Two bytes in UTF-8, so it isn't taken for a single letter from a to z and comes back as it
    // is.
    EXPECT_EQ(view::cap("é"), "é");
    EXPECT_EQ(view::count_text(0), "");
    EXPECT_EQ(view::count_text(1), "1 story");
    EXPECT_EQ(view::count_text(3), "3 stories");

    Playground p;
    // A static page: no triggers, not even Replay.
    p.model.entries = {Entry{"a", EntryKind::StaticPage, {}, {}, false}};
    // One choice per entry, by the same index; the entries are filled in by hand here, so this
    // list has to be kept in step.
    p.model.variant_choice = {0};
    const std::string list = view::hint(p, FocusArea::List, false);
    // No-break spaces hold a key and its meaning together and keep the dot on their line; the
    // plain space after the dot is where the hint may wrap.
    EXPECT_EQ(list, "↑↓\u00a0stories\u00a0· ←→\u00a0groups\u00a0· /\u00a0filter\u00a0· Esc\u00a0back");
    EXPECT_EQ(view::hint(p, FocusArea::List, true),
              "↑↓\u00a0stories\u00a0· ←→\u00a0groups\u00a0· /\u00a0filter\u00a0· Tab\u00a0controls\u00a0· "
              "Esc\u00a0back");
    EXPECT_EQ(view::hint(p, FocusArea::Stage, false), "Keys go to the story\u00a0· Esc\u00a0stories");
    EXPECT_EQ(view::hint(p, FocusArea::Side, false), "↑↓\u00a0controls\u00a0· Esc\u00a0stories");
    p.model.entries[0].variants = {"one"};
    EXPECT_EQ(view::hint(p, FocusArea::Side, false),
              "↑↓\u00a0controls\u00a0· 1\u00a0variant\u00a0· Esc\u00a0stories");
    p.model.entries[0].variants.assign(12, "v");
    EXPECT_EQ(view::hint(p, FocusArea::Side, false),
              "↑↓\u00a0controls\u00a0· 1–9\u00a0variants\u00a0· Esc\u00a0stories");
    // Variants give the side column something to reach with Tab.
    EXPECT_NE(view::hint(p, FocusArea::List, false).find("Tab"), std::string::npos);
}

TEST_F(PlaygroundChrome, ColumnsFitTheWindowAndTheStageNeverGoesBelowZero) {
    struct Case {
        float w, nav, side, stage;
    };
    // The stage gets what the columns and two one-point lines leave: 1200 − 200 − 264 − 2 is 734,
    // and 500 − 150 − 180 − 2 is 168. At 300 the sum is −32, which is raised to 0.
    for (const Case c : {Case{1200, 200, 264, 734}, Case{500, 150, 180, 168}, Case{300, 150, 180, 0}}) {
        Playground p = make();
        request(p, request::Open{});
        const el::El root = build(p, c.w);
        EXPECT_EQ(width_of(root), c.w);
        // Navigator, line, stage, line and side column, then the two drag handles, so the
        // navigator is child 0 and the stage child 2.
        ASSERT_EQ(root.children_.size(), 7u);
        EXPECT_EQ(width_of(root.children_[0]), c.nav) << c.w;
        EXPECT_EQ(width_of(root.children_[2]), c.stage) << c.w;
        EXPECT_EQ(width_of(*find(root, "playground-side")), c.side) << c.w;
        const el::El& sidebar_edge = *find(root, "playground-sidebar-edge");
        // The handle is 7 wide around a line of 1, so it starts 3 before the line. The side line
        // lies at w − side − 1, hence the 4 below.
        EXPECT_EQ(sidebar_edge.style.inset.left.value, c.nav - 3);
        EXPECT_EQ(find(root, "playground-side-edge")->style.inset.left.value, c.w - c.side - 4);
    }
}

TEST_F(PlaygroundChrome, TheNavigatorsRowsHeadersAndCounts) {
    Playground p = make();
    request(p, request::Open{});
    el::El root = build(p, 1200);
    // Scenes: start, wide; Review: Empty, then Review/Cards: Front (depth 1); Pages; Pages.
    const el::El* review = find(root, "playground-group-1");
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->cold().label_, "Hide Review");
    // A header counts nested groups too: Review/Empty and Review/Cards/Front make 2, while the
    // Cards header counts just Front.
    EXPECT_EQ(text_of(*find(root, "playground-count-1")), "2");
    const el::El* cards = find(root, "playground-group-2-1");
    ASSERT_NE(cards, nullptr);
    EXPECT_EQ(text_of(*find(root, "playground-count-2-1")), "1");
    EXPECT_EQ(text_of(*find(root, "playground-count-0")), "2");
    EXPECT_NE(find(root, "playground-item-5"), nullptr); // the live story
    // The rows for going back and for the stage controls take 38 each and the filter 32, leaving
    // 532 of 640. A window with a chrome inset gives up 28 more for the drag strip.
    EXPECT_EQ(height_of(*find(root, "playground-list")), 640 - 76 - 32);
    EXPECT_EQ(height_of(*find(build(p, 1200, 640, true, 28), "playground-list")), 640 - 76 - 32 - 28);

    request(p, request::ToggleGroup{"Review", GroupToggle::Collapse});
    root = build(p, 1200);
    EXPECT_EQ(find(root, "playground-group-1")->cold().label_, "Show Review");
    // Front sits in the nested Cards group, so collapsing Review takes away its subgroups' rows as
    // well.
    EXPECT_EQ(find(root, "playground-item-2"), nullptr);

    // The selected row's background: the context's selection while the list has the keys,
    // token 7 in a dark window while the stage has them.
    const auto selected_fill = [&](FocusArea area) {
        p.focus_area = area;
        // The fill is copied out before the temporary tree it was found in is destroyed.
        return find(build(p, 1200), "playground-item-0")->fill_;
    };
    EXPECT_FLOAT_EQ(selected_fill(FocusArea::List).a, 0.2f);
    EXPECT_EQ(selected_fill(FocusArea::Stage), tok::theme(true)[7]);

    // Setting the field is enough, as list::view syncs the filter before it builds the rows. There
    // are stories, so the text is "No matches" and not "No stories".
    p.filter = edit::TextEdit{"zzz"};
    EXPECT_EQ(text_of(*find(build(p, 1200), "playground-rows")), "No matches");
}

TEST_F(PlaygroundChrome, TheStageHoldsTheSelectionInItsKind) {
    PlaygroundSpec spec;
    spec.stages = {{"wide", StageKind::ScrollingMargins}, {"start", StageKind::Whole}};
    spec.stage_sizes = {{"Phone", 300, 200}};
    Playground p = make(std::move(spec));
    const auto stage = [&](const el::El& root) -> const el::El& {
        // The stage's key ends in the load count, so it is read at lookup time; a key made before
        // a new selection could name an older stage.
        return *find(root, "playground-stage-" + std::to_string(p.load_count));
    };
    // Scenes are drawn by the program's view on the scene's own state; kind 2 fills the stage
    // and ignores a chosen size.
    request(p, request::Open{});
    // Sizes are numbered from 1, with 0 for the whole window, so this picks "Phone".
    request(p, request::SetStageSize{1});
    el::El root = build(p, 1200);
    EXPECT_EQ(width_of(stage(root)), 734);
    EXPECT_FALSE(stage(root).visuals && stage(root).visuals->outline);
    EXPECT_NE(find(root, "app-1"), nullptr);
    // Kind 1 scrolls, its content 48 narrower than the chosen size.
    request(p, request::Select{3});
    root = build(p, 1200);
    EXPECT_EQ(width_of(stage(root)), 300);
    // The margin is 24 on either side: 300 − 48 is 252.
    EXPECT_EQ(width_of(find(root, "playground-margin")->children_[0]), 252);
    EXPECT_TRUE(stage(root).visuals->outline);
    // A story's own size wins over the chosen one, with a dashed border instead.
    request(p, request::Select{5});
    root = build(p, 1200);
    EXPECT_EQ(width_of(stage(root)), 240);
    EXPECT_TRUE(stage(root).visuals->border_dash);
    EXPECT_NE(find(root, "sized-content"), nullptr);
    // A static page draws on the window's state.
    request(p, request::Select{4});
    EXPECT_NE(find(build(p, 1200), "swatches"), nullptr);
    // Closing leaves the program's own view, without a bar unless asked for.
    request(p, request::Close{});
    EXPECT_EQ(build(p, 1200).key_, "app-0");
    p.closed_bar = true;
    // Dereferenced unchecked, so the text has to be a chord that parses.
    p.toggle_chord = *shortcuts::parse::Shortcut::from_str("cmd+shift+p");
    root = build(p, 1200);
    EXPECT_EQ(root.key_, "playground-closed");
    // The bar takes 26: a line of 1 and a row of 25.
    EXPECT_EQ(height_of(*find(root, "app-0")), 640 - 26);
    EXPECT_EQ(all_text(root), "Playground|6 stories · Ctrl+Shift+P");
}

TEST_F(PlaygroundChrome, TheAppearanceButtonFollowsTheStage) {
    Playground p = make();
    request(p, request::Open{});
    request(p, request::SetDark{true});
    // The window is light while the stage was set dark, so the label below can only come from the
    // stage's appearance.
    el::El root = build(p, 1200, 640, false);
    const el::El& theme = *find(root, "playground-theme");
    EXPECT_EQ(theme.cold().label_, "Dark appearance");
    el_tx::Tx tx;
    // An empty handler state will do, because the chrome's handlers ignore it and use what they
    // captured.
    theme.handlers->on_click->call({}, tx);
    ASSERT_EQ(tx.playground_requests.size(), 1u);
    const std::optional<Request> r = from_wire(tx.playground_requests[0]);
    ASSERT_TRUE(r && std::holds_alternative<request::SetDark>(*r));
    // The request carries the opposite of what was shown when the tree was built.
    EXPECT_FALSE(std::get<request::SetDark>(*r).dark);
}

// What a button's click queues, as a short text.
std::string clicked(const el::El& button) {
    el_tx::Tx tx;
    button.handlers->on_click->call({}, tx);
    // Anything but one request is reported as a count, so a failed comparison shows what the click
    // did instead.
    if (tx.playground_requests.size() != 1)
        return "requests: " + std::to_string(tx.playground_requests.size());
    const std::optional<Request> r = from_wire(tx.playground_requests[0]);
    if (!r)
        return "unknown";
    if (std::holds_alternative<request::Replay>(*r))
        return "replay";
    if (const auto* t = std::get_if<request::Trigger>(&*r))
        return "trigger " + t->key;
    if (const auto* v = std::get_if<request::Variant>(&*r))
        return "variant " + std::to_string(v->n);
    return "other";
}

TEST(PlaygroundButtons, TriggersSendTheirKeyAndRRestarts) {
    const Tokens& t = tok::theme(false);
    const Trigger triggers[] = {{"r", "Replay"}, {" ", "Jump"}, {"a", "Answer"}, {"?", "Ask"}};
    const std::vector<el::El> buttons = list::trigger_buttons(triggers, t[9], t);
    struct Want {
        const char* key;
        const char* cap;
        const char* click;
    };
    // "r" becomes a replay instead of a trigger. The space is sent as the key itself, which is why
    // the wanted text ends in two spaces, though its cap reads "Space".
    const Want want[] = {{"playground-trigger-r", "R", "replay"},
                         {"playground-trigger- ", "Space", "trigger  "},
                         {"playground-trigger-a", "A", "trigger a"},
                         {"playground-trigger-?", "?", "trigger ?"}};
    ASSERT_EQ(buttons.size(), std::size(want));
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const el::El& b = buttons[i];
        EXPECT_EQ(b.key_, want[i].key);
        EXPECT_EQ(text_of(*find(b, "cap")), want[i].cap) << want[i].key;
        EXPECT_EQ(all_text(b), std::string(want[i].cap) + "|" + triggers[i].label) << want[i].key;
        EXPECT_EQ(b.cold().label_, triggers[i].label) << want[i].key;
        EXPECT_STREQ(b.role_, "button");
        EXPECT_EQ(clicked(b), want[i].click) << want[i].key;
    }
}

TEST(PlaygroundButtons, NineVariantsAtMostAndOnlyAShownSelectionIsFilled) {
    const Tokens& t = tok::theme(false);
    const std::vector<std::string> twelve = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
    struct Case {
        const char* what;
        std::size_t count, selected;
        bool dark;
        std::size_t buttons;
        std::optional<std::size_t> filled;
    };
    const Case cases[] = {
        {"three, the second chosen", 3, 1, false, 3, 1},
        {"in the dark appearance", 3, 0, true, 3, 0},
        {"twelve: nine buttons", 12, 8, false, 9, 8},
        {"the tenth chosen fills none", 12, 9, false, 9, std::nullopt},
    };
    for (const Case& c : cases) {
        // A view of the first names, without copying; `twelve` outlives the buttons' construction.
        const std::span<const std::string> names(twelve.data(), c.count);
        const std::vector<el::El> buttons = list::variant_buttons(names, c.selected, c.dark, t[9], t);
        ASSERT_EQ(buttons.size(), c.buttons) << c.what;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            const el::El& b = buttons[i];
            EXPECT_EQ(b.key_, "playground-variant-" + std::to_string(i)) << c.what;
            EXPECT_EQ(text_of(*find(b, "cap")), std::to_string(i + 1)) << c.what;
            EXPECT_EQ(clicked(b), "variant " + std::to_string(i)) << c.what;
            // An empty optional equals no index, so in the last case every button is expected
            // unfilled.
            const bool chosen = c.filled == i;
            const el::Color fill = chosen ? (c.dark ? t[7] : t[6]) : el::Color{};
            EXPECT_EQ(b.fill_, fill) << c.what << ", button " << i;
            // The chosen name in the strong text colour, the others muted.
            const el::El& name = b.children_.back();
            EXPECT_EQ(name.text->color, chosen ? t[3] : t[4]) << c.what << ", button " << i;
        }
    }
}

TEST_F(PlaygroundChrome, DraggingAnEdgeResizesWithinItsRoomAndSavesAtTheEnd) {
    Playground p = make();
    request(p, request::Open{});
    // Built once for all the drags: the handlers keep the window width of 1200 but read the
    // playground's current widths at each call.
    const el::El root = build(p, 1200);
    constexpr el::DragPhase START = el::DragPhase::Start, MOVE = el::DragPhase::Move,
                            END = el::DragPhase::End;
    const auto drag = [&](std::string_view key, std::vector<std::pair<el::DragPhase, float>> steps,
                          bool cancelled = false) {
        const el::El& edge = *find(root, key);
        // One record serves the whole drag, since the start phase stores the initial width in it
        // and later phases work from that.
        el::DragRecord d;
        for (const auto& [phase, dx] : steps) {
            d.phase = phase;
            d.offset.x = dx;
            d.cancelled = cancelled && phase == el::DragPhase::End;
            el_tx::Tx tx;
            edge.handlers->on_drag->call({}, d, tx);
        }
    };
    drag("playground-sidebar-edge", {{START, 0}, {MOVE, 40.4f}, {END, 40.4f}});
    // 200 + 40.4 is rounded to 240. The move changes the width without saving, so the end accounts
    // for the one saved pair.
    EXPECT_EQ(p.controls.sidebar_width, 240);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], (std::pair{240.0f, 264.0f}));
    // The navigator stops where the stage would fall below 200 points: 1200 - 264 - 202.
    drag("playground-sidebar-edge", {{START, 0}, {MOVE, 900}, {END, 900}});
    // The room is 734, more than the column's own maximum of 520, so the maximum decides.
    EXPECT_EQ(p.controls.sidebar_width, 520);
    // Dragging the side edge left widens the side column; cancelled, it goes back unsaved.
    drag("playground-side-edge", {{START, 0}, {MOVE, -100}, {END, -100}}, true);
    EXPECT_EQ(p.controls.side_width, 264);
    // Still the two saves of the finished sidebar drags.
    EXPECT_EQ(saved.size(), 2u);
    drag("playground-side-edge", {{START, 0}, {MOVE, -100}, {END, -100}});
    // The offset is subtracted: 264 + 100 is 364, within the 478 left beside a navigator of 520.
    EXPECT_EQ(p.controls.side_width, 364);
    el_tx::Tx tx;
    find(root, "playground-side-edge")->handlers->on_double_click->call({}, tx);
    EXPECT_EQ(p.controls.side_width, 264);
    EXPECT_EQ(saved.back(), (std::pair{520.0f, 264.0f}));
}

} // namespace view_test
