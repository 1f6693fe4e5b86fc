// The playground model's names: groups, slugs, finding entries, variants by number or label,
// and a selection past the entries.

#include <gtest/gtest.h>

#include "quarn/quarn/playground/model/open.hpp"
#include "quarn/quarn/playground/model/tree.hpp"

namespace model_test {

using namespace quarn::playground;

// The entries get the indices 0 to 3 in the order written here. "Pages" is put first among the
// groups, so the display order is Button, Review/Empty, Inbox, Kit/Live, or 2, 0, 1, 3. The "+"
// label is there to meet the number syntax, which also allows a "+".
Model sample() {
    std::vector<Entry> scenes = {{"Review/Empty", EntryKind::Scene, {"Dark", "Wide", "+"}, {}, false},
                                 {"Inbox", EntryKind::Scene, {}, {}, false}};
    std::vector<Entry> stories = {{"Button", EntryKind::StaticPage, {}, {}, false},
                                  {"Kit/Live", EntryKind::LiveStory, {"One", "Two"}, {}, true}};
    return Model::build(std::move(scenes), std::move(stories), {"Pages"}, false);
}

TEST(PlaygroundModel, GroupsAndSlugs) {
    const Model m = sample();
    EXPECT_EQ(m.entry_path(0), (std::pair<std::string, std::string>{"Review", "Empty"}));
    EXPECT_EQ(m.entry_path(1), (std::pair<std::string, std::string>{"Scenes", "Inbox"}));
    EXPECT_EQ(m.entry_path(2), (std::pair<std::string, std::string>{"Pages", "Button"}));
    struct Case {
        const char* name;
        const char* slug;
    };
    // Lowering goes character by character: "Σ" becomes "σ", while the "ς" at the end is lower
    // case already and stays.
    const Case cases[] = {
        {"Review / Empty state", "review-empty-state"},
        {"--Ünïcode Ärger--", "ünïcode-ärger"},
        {"Σίσυφος 2", "σίσυφος-2"},
        {"", ""},
        {"***", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(open::slug(c.name), c.slug) << c.name;
}

TEST(PlaygroundModel, FindingByNameLeafCaseAndSlug) {
    const Model m = sample();
    struct Case {
        const char* name;
        std::optional<std::size_t> found;
    };
    // "BUTTON" needs the pass that ignores case and "kit-live" the slug pass. "review empty" fails
    // all three, because the text asked for isn't turned into a slug itself. An empty `found`
    // expects no match.
    const Case cases[] = {
        {"Review/Empty", 0}, {"Empty", 0},  {"review/empty", 0}, {"review-empty", 0}, {"review empty", {}},
        {"inbox", 1},        {"BUTTON", 2}, {"kit-live", 3},     {"Nothing", {}},
    };
    // The result is an index into `entries`, not a place in `display`: Button is displayed first
    // but is found as 2.
    for (const Case& c : cases)
        EXPECT_EQ(m.find_entry(c.name, m.display), c.found) << c.name;
}

TEST(PlaygroundModel, VariantsByNumberThenLabel) {
    struct Case {
        std::optional<std::string> story;
        std::string variant;
        std::optional<std::string> error;
        // Compared only when no error is expected; the 0 in the failing cases is a filler.
        std::uint32_t choice;
    };
    const Case cases[] = {
        {"Review/Empty", "+2", std::nullopt, 1},
        {"Review/Empty", "0", "no variant 0 of Review/Empty; it has: Dark, Wide, +", 0},
        {"Review/Empty", "+", std::nullopt, 2}, // a lone "+" is a label
        {"Review/Empty", "wide", std::nullopt, 1},
        {"Review/Empty", "4", "no variant 4 of Review/Empty; it has: Dark, Wide, +", 0},
        // Past 64 bits the digits are no number (no overflow) and match no label either.
        {"Review/Empty", "18446744073709551617",
         "no variant 18446744073709551617 of Review/Empty; it has: Dark, "
         "Wide, +",
         0},
        {"Inbox", "1", "Inbox has no variants", 0},
        {"Button", "1", "Button has no variants", 0},
        {"Nope", "1", "no story Nope in the playground; it has: Button, Review/Empty, Inbox, Kit/Live", 0},
    };
    for (const Case& c : cases) {
        // `open_at` writes into the model, so each case starts from a fresh one.
        Model m = sample();
        const auto error = variants::open_at(m, c.story, c.variant);
        EXPECT_EQ(error, c.error) << c.variant;
        if (!error) {
            // The story may be dereferenced because each case names one, and the lookup result
            // because `open_at` has just found the same name.
            EXPECT_EQ(m.variant_choice[*m.find_entry(*c.story, m.display)], c.choice) << c.variant;
        }
    }
    // A live story's state is dropped so that it is rebuilt with its variant.
    Model m = sample();
    EXPECT_EQ(variants::open_at(m, std::string("Kit/Live"), std::string("2")), std::nullopt);
    EXPECT_EQ(m.variant_choice[3], 1u);
    // `sample` creates this story with its state present, so false here shows that `open_at`
    // cleared it.
    EXPECT_FALSE(m.entries[3].has_state);
}

TEST(PlaygroundModel, ASelectionPastTheEntriesTakesTheLast) {
    Model m = sample();
    // Set by hand after the build, so `select` has a collapsed group to open. No saver is set, so
    // the change is reported to nobody.
    m.collapsed = {"Kit"};
    m.select(99);
    EXPECT_EQ(m.selected, 3u);
    EXPECT_TRUE(m.collapsed.empty()) << "the last entry's group is revealed, not a read past the table";
    Model none = Model::build({}, {}, {}, false);
    // With no entries the selection is 0, although that index has no entry either; `reveal`
    // returns before it reads `ancestry`.
    none.select(5);
    EXPECT_EQ(none.selected, 0u);
    EXPECT_TRUE(tree::rows(none).empty());
}

} // namespace model_test
