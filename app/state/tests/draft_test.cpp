// Drafts: the unsaved editor kept in a file beside the library, through the state's commands
// on sample data. A "restart" is a new state over the same sample data and the same file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/state/app.hpp"
#include "app/state/draft.hpp"
#include "base/test_support/temp_dir.hpp"

namespace {

using kestrin_desktop::bridge::CoreHandle;
using kestrin_desktop::bridge::Fixture;
using kestrin_desktop::state::App;
using kestrin_desktop::state::Draft;
using kestrin_desktop::state::FrameRequests;

// Used both as the date the sample data is built for and as what its clock answers, so no result
// depends on the day the tests run.
constexpr std::int64_t TODAY = 1'773'144'000'000;

// Stands for one library on disk over several program starts. `home` has to be declared before
// `file`, because members are initialised in that order and `file` is built from `home.path`.
struct Library {
    base::test_support::TempDir home{"kestrin-drafts"};
    std::filesystem::path file = home.path / kestrin_desktop::state::DRAFTS_FILE;

    // The program started on the library: loaded, its drafts read back.
    App start() const {
        // The sample data is built anew on each call, so a card saved in one run is not in the
        // next. Whatever a second start still knows of typed text can only have come from the
        // drafts file.
        Fixture f = Fixture::lived_in(TODAY);
        f.clock = [] { return TODAY; };
        App app(CoreHandle::fixture(std::move(f)), quarn::prefs::Prefs::at(std::nullopt));
        app.load();
        // The path has to be set before restore_drafts, which reads that file.
        app.drafts_file = file;
        app.restore_drafts();
        return app;
    }
};

// Appends to the first side: the caret goes to the end of its text before the insert, so callers
// can check the result with ends_with. An editor must be open, since the optional is dereferenced
// unchecked.
void type(App& app, std::string_view text) {
    auto& side = app.editor->sides.front();
    app.editor->focus_side(side.id, side.edit.text().size());
    side.edit.insert(text);
}

// Frames a second apart: the editor's draft is written once its delay has passed.
void frames(App& app, double& t, int n = 2) {
    // The caller owns the clock `t`, and it runs on from call to call: from 0 the first call ticks
    // at 1 and 2, the next at 3 and 4. What the ticks request is collected here and dropped.
    FrameRequests out;
    for (int i = 0; i < n; ++i)
        app.tick(t += 1, out);
}

std::string text_of(const App& app) { return std::string(app.editor->sides.front().edit.text()); }

std::vector<Draft> on_disk(const Library& lib) {
    auto read = kestrin_desktop::state::read_drafts(lib.file);
    // The streamed message is evaluated only if the check fails, so error() is not touched after a
    // good read. A failed read marks the test and yields an empty list, which a caller's size
    // check then stops on.
    EXPECT_TRUE(read) << read.error().message;
    return read ? *read : std::vector<Draft>{};
}

TEST(DraftsFile, KeepsEveryFieldAndRefusesWhatIsNoList) {
    // One draft of a new card with nothing filled in, and one with a card, accented letters, an
    // empty side between two rules, several tags and a half-typed tag.
    const std::vector<Draft> drafts = {
        {std::nullopt, "D1", "", {}, ""},
        {"C7", "D2", "¿Qué tal?\n---\n\n---\n- uno\n- dos", {"vocab", "días"}, "half a t"},
    };
    auto back = kestrin_desktop::state::parse_drafts(kestrin_desktop::state::drafts_json(drafts));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, drafts);

    // Among these are JSON cut off in the middle, an object where the list belongs, a draft with
    // only its deck, and a bare list at the top level. One incomplete draft is enough to refuse
    // the whole text.
    for (const char* bad : {"", "[1,", R"({"drafts":{}})", R"({"drafts":[{"deck_id":"D1"}]})", "[]"})
        EXPECT_FALSE(kestrin_desktop::state::parse_drafts(bad)) << bad;
}

TEST(Drafts, TypedTextSurvivesAKillAndLeavesWhenSavedOrCancelled) {
    struct Case {
        const char* name;
        bool listed_card; // a card of the list, else a new card
        void (*end)(App&);
        bool saved; // the end stores the text in the library
    };
    // New or listed card, times saved or cancelled. The lambdas capture nothing, which is what
    // lets them convert to the plain function pointer `end`.
    const Case cases[] = {
        {"new card, saved", false, [](App& a) { a.save_editor(); }, true},
        {"new card, cancelled", false, [](App& a) { a.close_editor(); }, false},
        {"listed card, saved", true, [](App& a) { a.save_editor(); }, true},
        {"listed card, cancelled", true, [](App& a) { a.close_editor(); }, false},
    };
    for (const Case& c : cases) {
        Library lib;
        double t = 0;
        // Stays empty for a new card, so the later comparison with value_or("") serves both kinds
        // of card.
        std::string card_id;
        {
            App app = lib.start();
            ASSERT_FALSE(app.editor) << c.name << ": no drafts, no editor";
            if (c.listed_card) {
                card_id = app.cards.front().card.id;
                app.open_editor(card_id);
            } else {
                app.new_card();
            }
            frames(app, t);
            EXPECT_FALSE(std::filesystem::exists(lib.file)) << c.name << ": nothing typed, nothing kept";
            type(app, " más");
            frames(app, t);
            ASSERT_EQ(on_disk(lib).size(), 1u) << c.name;
            // The program is killed here: nothing else runs.
        }
        App again = lib.start();
        ASSERT_TRUE(again.editor) << c.name << ": the draft comes back at the start";
        EXPECT_TRUE(text_of(again).ends_with(" más")) << c.name << ": " << text_of(again);
        EXPECT_EQ(again.editor->card_id.value_or(""), card_id) << c.name;
        // A restored draft counts as changed although nothing was typed in this run: the
        // comparison is with the card's stored text, not with the draft.
        EXPECT_TRUE(again.editor_changed()) << c.name;

        c.end(again);
        EXPECT_FALSE(again.editor) << c.name;
        // Once the last draft is gone the file goes too; no empty list stays behind.
        EXPECT_FALSE(std::filesystem::exists(lib.file)) << c.name;
        const bool stored = std::any_of(again.cards.begin(), again.cards.end(), [](const auto& card) {
            return card.card.content.find("más") != std::string::npos;
        });
        EXPECT_EQ(stored, c.saved) << c.name;
        EXPECT_FALSE(lib.start().editor) << c.name << ": no draft at the next start";
    }
}

TEST(Drafts, AClickOutsideClosesOnlyAnEditorWithNothingTyped) {
    Library lib;
    App app = lib.start();
    app.new_card();
    app.dismiss_editor();
    EXPECT_FALSE(app.editor) << "nothing typed";

    app.new_card();
    type(app, "hola");
    app.dismiss_editor();
    ASSERT_TRUE(app.editor) << "typed text stays";
    // An empty text is what a new card opens on, so setting it by hand below makes the editor
    // count as unchanged, even though something was typed in between.
    EXPECT_EQ(text_of(app), "hola");
    // Typed back to what it opened on, it is unchanged again.
    app.editor->sides.front().edit.set_text("");
    EXPECT_FALSE(app.editor_changed());
    app.dismiss_editor();
    EXPECT_FALSE(app.editor);
}

TEST(Drafts, AnEditorClosedByAnotherScreenComesBackWithItsCard) {
    Library lib;
    App app = lib.start();
    const std::string first = app.cards.at(0).card.id;
    const std::string second = app.cards.at(1).card.id;
    app.open_editor(first);
    type(app, " kept");
    app.open_history(first);
    EXPECT_FALSE(app.editor) << "the history takes the window";
    // No frame has been ticked in this test, so the file can only have been written by
    // open_history itself.
    ASSERT_EQ(on_disk(lib).size(), 1u) << "kept at once, not at the next frame";

    app.history.reset();
    app.open_editor(second);
    EXPECT_FALSE(text_of(app).ends_with(" kept")) << "another card opens as it is";
    app.close_editor();
    app.open_editor(first);
    EXPECT_TRUE(text_of(app).ends_with(" kept")) << text_of(app);
    // Drafts are told apart by card: cancelling the second card drops nothing of the first one's.
    EXPECT_EQ(on_disk(lib).size(), 1u) << "the other card's cancel left this draft";
}

TEST(Drafts, ADraftOfACardDeletedMeanwhileComesBackAsANewCard) {
    Library lib;
    double t = 0;
    std::string card_id;
    {
        App app = lib.start();
        card_id = app.cards.front().card.id;
        app.open_editor(card_id);
        type(app, " rescued");
        frames(app, t);
    }
    // Restarted on a library where the card is gone (the sample data is made afresh, so the
    // draft names the card under another id).
    std::vector<Draft> drafts = on_disk(lib);
    // No sample card has this id, so the draft now points at a card that the next start can't
    // find.
    drafts.front().card_id = "GONE";
    ASSERT_TRUE(kestrin_desktop::state::write_drafts(lib.file, drafts));
    App again = lib.start();
    ASSERT_TRUE(again.editor);
    EXPECT_FALSE(again.editor->card_id) << "a new card";
    EXPECT_TRUE(text_of(again).ends_with(" rescued"));
    const std::size_t before = again.cards.size();
    again.save_editor();
    // One more card shows that the save created a card instead of updating the missing one.
    EXPECT_EQ(again.cards.size(), before + 1);
}

TEST(Drafts, AFileThatCantBeReadIsLeftAsItIs) {
    Library lib;
    // The stream is a temporary, so it is closed at the end of this statement and the text is in
    // the file before the program starts.
    std::ofstream(lib.file) << "{ not the drafts";
    App app = lib.start();
    EXPECT_FALSE(app.editor);
    app.new_card();
    type(app, "hola");
    double t = 0;
    frames(app, t);
    // Tries the second way a draft gets written, at once, after the frames above gave the delayed
    // write its chance.
    app.put_editor_away();
    std::ifstream in(lib.file);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "{ not the drafts");
}

} // namespace
