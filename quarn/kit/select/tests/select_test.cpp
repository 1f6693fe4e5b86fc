// The select, read back from its built elements: group headers keyed by the option position,
// the check only on the current option, the highlighted row filled, and a disabled select that
// never opens nor runs the caller's modifier.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/kit/select/select.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/testing/elements/find.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

using quarn::el::El;
using namespace quarn_kit::select;
using quarn_kit::Interaction;
using quarn_kit::Modifier;

// Collects the labels in the order the click handlers run.
struct State {
    std::vector<std::string> chosen;
};

using quarn::testing::elements::find;

// An open select whose current and highlighted option are both B. C has no group and sits between
// options of G, so G has to be headed twice.
Select sample() {
    Select s("deck");
    s.open = true;
    s.placeholder = "Choose";
    s.highlighted = "B";
    s.on_select = [](const std::string& label) {
        // The label is captured by value because the handlers run after the select, and the
        // strings it owned, are gone.
        return Modifier([label](El e) {
            return std::move(e).on_click(quarn::el::make_handler<State, quarn::el::ClickSig>(
                [label](State& st, quarn::el_tx::Tx&) { st.chosen.push_back(label); }));
        });
    };
    return std::move(s).option("A", "G").option("B", "G").option("C").option("D", "G").current("B");
}

TEST(Select, GroupsHeadTheirOptionsAndTheCheckShowsOnTheCurrentOne) {
    std::vector<El> overlays;
    const El trigger = sample().build(quarn_theme_meridane::kit(false), overlays);
    EXPECT_EQ(trigger.key_, "deck-trigger");
    EXPECT_STREQ(trigger.role_, "combobox");
    ASSERT_EQ(overlays.size(), 1u);
    const El& panel = overlays[0];
    EXPECT_EQ(panel.key_, "deck-content");
    EXPECT_EQ(panel.focus->origin, "deck-trigger");
    EXPECT_EQ(panel.cold().anchor_->key, "deck-trigger");
    EXPECT_EQ(panel.cold().anchor_->gap, 2.0f);
    const El* listbox = find(panel, "listbox");
    EXPECT_STREQ(listbox->role_, "listbox");
    EXPECT_TRUE(listbox->focus->focus_group);

    // Reads the direct children of the rows column, so headers and options are checked in one
    // order.
    std::vector<std::string> keys;
    for (const El& r : find(panel, "rows")->children_)
        keys.push_back(r.key_.value_or("?"));
    EXPECT_EQ(keys,
              (std::vector<std::string>{"group0", "option0", "option1", "option2", "group3", "option3"}));

    const auto kit = quarn_theme_meridane::kit(false);
    State s;
    quarn::el_tx::Tx tx;
    // One flag serves the check, the initial focus and the fill, since B is both current and
    // highlighted.
    for (const char* key : {"option0", "option1", "option2", "option3"}) {
        const El& row = *find(panel, key);
        const bool current = std::string(key) == "option1";
        // Each row has the check icon; only its opacity tells the current one apart.
        EXPECT_EQ(find(row, "indicator")->children_[0].opacity_, current ? 1.0f : 0.0f) << key;
        EXPECT_EQ(row.focus->focus_selected, current) << key;
        // The highlighted row is filled; the others show the colour only while focused.
        EXPECT_EQ(row.fill_ == kit.palette.overlay_hover, current) << key;
        EXPECT_EQ(row.focus->highlight.has_value(), !current) << key;
        // Clicks each row directly, in list order, so the recorded labels show that each handler
        // carries its own option.
        row.handlers->on_click->call(quarn::el::HandlerState::of(s), tx);
    }
    EXPECT_EQ(s.chosen, (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(find(panel, "option0")->style.margin.top.value, 0.0f) << "first after a header";
    EXPECT_EQ(find(panel, "option1")->style.margin.top.value, 2.0f) << "after an option";
    EXPECT_EQ(find(panel, "option3")->style.margin.top.value, 0.0f) << "after a header";
}

TEST(Select, ADisabledSelectNeverOpensAndKeepsTheCallersModifierOff) {
    bool modified = false;
    Select s = sample();
    // The sample is still open, so only the disabled state can keep the overlays empty.
    s.state = Interaction::Disabled;
    s.modify.emplace([&modified](El e) {
        modified = true;
        return e;
    });
    // Given so that an empty overlay list also proves the backdrop was held back.
    s.backdrop.emplace(quarn::el::el().key("backdrop"), Modifier([](El e) { return e; }));
    std::vector<El> overlays;
    const El trigger = std::move(s).build(quarn_theme_meridane::kit(false), overlays);
    EXPECT_TRUE(overlays.empty());
    EXPECT_FALSE(modified);
    // Passes either without a focus record or with one that isn't focusable.
    EXPECT_FALSE(trigger.focus && trigger.focus->focusable);
    EXPECT_EQ(trigger.opacity_, 0.5f);
}

TEST(Select, TheBackdropGoesUnderTheListAndTheTriggerShowsThePlaceholder) {
    // Clears the sample's choice of B, which makes the trigger fall back to the placeholder.
    Select s = sample().current(std::nullopt);
    // Selects the field form, whose height is 30 where the compact one has 24.
    s.field = true;
    // Renaming the key makes it visible that this modifier reached the panel and left the backdrop
    // alone.
    s.backdrop.emplace(quarn::el::el().key("backdrop"),
                       Modifier([](El e) { return std::move(e).key("deck-content-modified"); }));
    std::vector<El> overlays;
    const El trigger = std::move(s).build(quarn_theme_meridane::kit(false), overlays);
    ASSERT_EQ(overlays.size(), 2u);
    EXPECT_EQ(overlays[0].key_, "backdrop");
    EXPECT_EQ(overlays[1].key_, "deck-content-modified");
    EXPECT_EQ(trigger.cold().label_, "Choose");
    EXPECT_EQ(trigger.style.size.height.value, 30.0f);
}

} // namespace
