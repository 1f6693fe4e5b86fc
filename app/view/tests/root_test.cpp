// The root view's element tree, dumped by app-probe from sample data: the sidebar's decks and
// counts, the narrow window's scrim, first-run and connecting looks, the deck menu and the
// dialogs. Plus the sidebar's two small computations on hand-made states.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/test_support/probe_run.hpp"
#include "app/view/root.hpp"
#include "base/json/read.hpp"

namespace {

using base::json::Value;
using kestrin_desktop::bridge::CoreHandle;
using kestrin_desktop::bridge::Fixture;
using kestrin_desktop::state::App;

constexpr std::int64_t NOW = 1773144000000; // 2026-03-10 12:00 UTC
const std::string LIVED_IN = R"({"fixture":"lived-in","now":1773144000000})";

// The tree of every {"tree":…} line the probe printed for `commands`.
std::vector<Value> trees(const std::vector<std::string>& commands) {
    return probe_run::trees(probe_run::run_probe(commands));
}

// The laid-out node list the probe printed last, as a root node holding the top nodes.
Value laid_out(const std::vector<std::string>& commands) {
    Value nodes;
    for (const Value& line : probe_run::run_probe(commands))
        if (const Value* n = line.find("nodes")) {
            base::json::Object root;
            root.insert_or_assign("children", *n);
            nodes = Value(std::move(root));
        }
    return nodes;
}

Value tree(const std::vector<std::string>& commands) {
    auto all = trees(commands);
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? Value() : all.front();
}

std::string str(const Value& e, std::string_view field) {
    const Value* v = e.find(field);
    return v && v->as_string() ? *v->as_string() : std::string();
}

// The first element keyed `key`, depth first; null when there is none.
const Value* find(const Value& e, std::string_view key) { return probe_run::by_key(e, key); }

// Keys one inside the other, each searched below the one before.
const Value* find(const Value& e, std::initializer_list<std::string_view> path) {
    const Value* at = &e;
    for (auto key : path) {
        if (!(at = find(*at, key)))
            return nullptr;
    }
    return at;
}

const auto& kids = probe_run::children;
const auto& texts = probe_run::texts;

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "|") + p;
    return out;
}

TEST(RootView, TheSidebarListsTheDecksWithTheirCountsAndTheReviewTotal) {
    const Value t = tree({LIVED_IN, R"({"select_deck":"Spanish"})", R"({"tree":{"width":1040}})"});
    const Value* decks = find(t, "decks");
    ASSERT_NE(decks, nullptr);
    std::vector<std::string> rows;
    for (const Value& c : kids(*decks))
        if (str(c, "key").starts_with("deck-") && str(c, "key") != "deck-menu-button")
            rows.push_back(joined(texts(c)));
    // Name, then the due count and the new count when they aren't 0.
    EXPECT_EQ(joined(rows), "Kestrin basics|Spanish|3|3|Rust|2|2");
    EXPECT_EQ(joined(texts(*find(t, {"inbox", "count"}))), "10");
    EXPECT_EQ(str(*find(t, {"inbox", "label"}), "text"), "Review");
    // Only the selected deck's row carries the selection fill.
    int filled = 0;
    for (const Value& c : kids(*decks))
        if (c.find("fill")) {
            ++filled;
            EXPECT_EQ(joined(texts(c)).substr(0, 7), "Spanish");
        }
    EXPECT_EQ(filled, 1);
    EXPECT_EQ(joined(texts(*find(t, "sync"))), "Sync off|Sign in");
    // A wide window: the sidebar pushes the page and nothing covers it.
    EXPECT_EQ(find(t, "scrim"), nullptr);
    EXPECT_NE(find(t, "sidebar-toggle"), nullptr);
}

TEST(RootView, ANarrowWindowCoversThePageWithAScrimWhileTheSidebarShows) {
    struct Case {
        const char* width;
        const char* flags;
        bool scrim;
    };
    const Case cases[] = {
        {"700", "{}", true},                        // 700 − 232 < 480
        {"760", "{}", false},                       // 760 − 232 = 528
        {"700", R"({"sidebar_reveal":0})", false},  // closed and settled
        {"null", "{}", false},                      // before the first layout
        {"700", R"({"sidebar_reveal":0.5})", true}, // on its way out
    };
    for (const auto& c : cases) {
        const Value t = tree({LIVED_IN, std::string(R"({"set":)") + c.flags + "}",
                              std::string(R"({"tree":{"width":)") + c.width + "}}"});
        const Value* scrim = find(t, "scrim");
        EXPECT_EQ(scrim != nullptr, c.scrim) << c.width << " " << c.flags;
        if (scrim) {
            EXPECT_TRUE(scrim->find("click"));
            EXPECT_TRUE(scrim->find("absolute"));
        }
        // A narrow window's main column keeps the window's whole width beside the sidebar.
        const Value* column = find(t, "main-column");
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(str(*column, "width") == "100%", c.width == std::string("700"))
            << c.width << " " << c.flags;
    }
}

// [x, y, width, height] of the node keyed `key`.
std::vector<double> rect(const Value& root, std::string_view key) {
    std::vector<double> out;
    const Value* n = find(root, key);
    EXPECT_NE(n, nullptr) << key;
    if (n)
        for (const Value& v : *n->find("rect")->as_array())
            out.push_back(*v.as_f64());
    return out;
}

TEST(RootView, TheRuntimeLaysTheShellOut) {
    using R = std::vector<double>;
    const Value wide = laid_out({LIVED_IN, R"({"layout":{"width":1040,"height":680}})"});
    // The page is an inset card: the gutter of 8 above, right and below it, the toolbar inside.
    EXPECT_EQ(rect(wide, "sidebar-pane"), (R{0, 0, 232, 680}));
    EXPECT_EQ(rect(wide, "main-column"), (R{232, 0, 808, 680}));
    EXPECT_EQ(rect(wide, "main-pane"), (R{232, 8, 800, 664}));
    EXPECT_EQ(rect(wide, "toolbar"), (R{232, 8, 800, 48}));
    EXPECT_EQ(rect(wide, "main"), (R{232, 56, 800, 616}));
    // The toggle rests at the sidebar's trailing edge, in its title bar.
    EXPECT_EQ(rect(wide, "sidebar-toggle"), (R{196, 18, 28, 28}));
    EXPECT_EQ(find(wide, "scrim"), nullptr);
}

TEST(RootView, ANarrowWindowLaysTheSidebarOverAPageThatFitsTheWindow) {
    using R = std::vector<double>;
    struct Case {
        double width, height;
        const char* flags;
        bool open;
    };
    // 700 wide (half a 1400-point screen) and the 560 x 480 minimum, the sidebar open or closed.
    const Case cases[] = {
        {700, 600, "{}", true},
        {560, 480, "{}", true},
        {700, 600, R"({"sidebar_open":false,"sidebar_reveal":0})", false},
        {560, 480, R"({"sidebar_open":false,"sidebar_reveal":0})", false},
    };
    for (const Case& c : cases) {
        const std::string size = std::to_string(int(c.width)) + "x" + std::to_string(int(c.height));
        const Value n =
            laid_out({LIVED_IN, R"({"select_deck":"Spanish"})", std::string(R"({"set":)") + c.flags + "}",
                      R"({"layout":{"width":)" + std::to_string(int(c.width)) + R"(,"height":)" +
                          std::to_string(int(c.height)) + "}}"});
        // The page keeps the whole window, its gutter all round, whatever the sidebar does.
        EXPECT_EQ(rect(n, "main-column"), (R{0, 0, c.width, c.height})) << size;
        EXPECT_EQ(rect(n, "main-pane"), (R{8, 8, c.width - 16, c.height - 16})) << size;
        EXPECT_EQ(rect(n, "sidebar-pane"), (R{0, 0, c.open ? 232.0 : 0.0, c.height})) << size;
        EXPECT_EQ(find(n, "scrim") != nullptr, c.open) << size;
        // The toolbar's and the tools row's last controls end inside the page.
        for (const char* key : {"review", "new-card"}) {
            const R r = rect(n, key);
            ASSERT_EQ(r.size(), 4u) << size << " " << key;
            EXPECT_LE(r[0] + r[2], c.width - 8 - 12) << size << " " << key;
        }
        // The grip is centred on the open sidebar's edge.
        if (c.open)
            EXPECT_EQ(rect(n, "sidebar-grip"), (R{229, 0, 6, c.height})) << size;
        else
            EXPECT_EQ(find(n, "sidebar-grip"), nullptr) << size;
    }
}

TEST(RootView, ALongDeckNameElidesInTitlesAndWrapsInHeadings) {
    using R = std::vector<double>;
    std::string name;
    while (name.size() < 500)
        name += "Long deck name ";
    name.resize(499);
    name += "X";
    const std::string deck = R"({"new_deck":")" + name + R"("})";
    // Inside [left, right] of the element keyed `within`.
    const auto inside = [](const R& r, const R& within) {
        return r.size() == 4 && within.size() == 4 && r[0] >= within[0] &&
               r[0] + r[2] <= within[0] + within[2];
    };
    struct Case {
        const char* screen;
        std::vector<std::string> commands;
        std::vector<std::pair<const char*, const char*>> fits; // key, the key it stays inside
    };
    const Case cases[] = {
        {"empty deck", {}, {{"cards-toolbar", "leading"}, {"empty", "main-pane"}}},
        {"editor", {R"({"new_card":true})"}, {{"deck-pill", "editor-dialog"}}},
        {"cram", {R"({"add_card":"front"})", R"({"start_cram":true})"}, {{"review-title", "center"}}},
        // The sample data's ids are fixed: the card added to the new deck is the 24th thing made.
        {"history",
         {R"({"add_card":"front"})", R"({"history":"FXC0000000000000000000024"})"},
         {{"deck", "foot"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> commands{LIVED_IN, deck};
        commands.insert(commands.end(), c.commands.begin(), c.commands.end());
        commands.push_back(R"({"layout":{"width":1040,"height":680}})");
        const Value n = laid_out(commands);
        for (const auto& [key, within] : c.fits)
            EXPECT_TRUE(inside(rect(n, key), rect(n, within)))
                << c.screen << ": " << key << " " << testing::PrintToString(rect(n, key)) << " in " << within
                << " " << testing::PrintToString(rect(n, within));
        if (const Value* title = find(n, {"empty", "title"})) {
            // The heading keeps the whole name, on several lines.
            EXPECT_EQ(str(*title, "text"), "No cards in " + name + " yet") << c.screen;
            EXPECT_GT(*(*title->find("rect")->as_array())[3].as_f64(), 60) << c.screen;
        }
    }
}

TEST(RootView, FirstRunAndConnectingLooks) {
    // A fresh library is in first-run mode: no sidebar toggle, the sidebar drawn away.
    const Value fresh = tree({R"({"fixture":"fresh"})", R"({"tick":0})", R"({"tree":{"width":1040}})"});
    EXPECT_EQ(find(fresh, "sidebar-toggle"), nullptr);
    EXPECT_EQ(find(fresh, "sidebar-pane")->find("width")->as_f64(), 0.0);

    // While connecting only the placeholder and the sidebar's title show; the slow text
    // comes once the flag is set.
    auto t = trees({LIVED_IN, R"({"startup":"connecting"})", R"({"tree":{}})",
                    R"({"set":{"opening_slow":true}})", R"({"tree":{}})"});
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NE(find(t[0], "connecting"), nullptr);
    EXPECT_EQ(find(t[0], "opening"), nullptr);
    EXPECT_EQ(find(t[0], "decks"), nullptr);
    EXPECT_EQ(joined(texts(*find(t[0], "sidebar-pane"))), "Decks");
    EXPECT_EQ(str(*find(t[1], "opening"), "text"), "Opening your decks…");
}

TEST(RootView, TheDeckMenuAndTheNewDeckField) {
    auto t = trees({LIVED_IN, R"({"tree":{}})", R"({"set":{"deck_menu_open":true}})", R"({"tree":{}})",
                    R"({"set":{"deck_menu_open":false,"new_deck":""}})", R"({"tree":{}})"});
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(find(t[0], "deck-menu"), nullptr);
    EXPECT_TRUE(find(t[0], "deck-menu-button")->find("click"));
    EXPECT_EQ(str(*find(t[0], "deck-menu-button"), "label"), "Add decks");

    // Open: the backdrop and the panel are overlay layers of the kit root, after the shell.
    const auto& layers = kids(t[1]);
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(str(layers[1], "key"), "deck-scrim");
    EXPECT_TRUE(layers[1].find("click"));
    EXPECT_EQ(str(layers[2], "key"), "deck-menu");
    EXPECT_EQ(joined(texts(layers[2])), "New deck|Import from Mochi…");
    for (const Value& item : kids(*find(layers[2], "rows")))
        EXPECT_TRUE(item.find("click")) << str(item, "label");

    const Value* adding = find(t[2], {"decks", "deck-adding"});
    ASSERT_NE(adding, nullptr);
    EXPECT_TRUE(find(*adding, "new-deck-field")->find("input"));
}

TEST(RootView, TheUpdateDialogFollowsTheUpdaterStatus) {
    struct Case {
        const char* status; // none: no updater at all
        const char* texts;
        const char* actions;
    };
    const Case cases[] = {
        {nullptr, "This copy of the app doesn’t update itself. New releases are on the releases page.", ""},
        {R"({"kind":"checking"})", "Checking for updates…", ""},
        {R"({"kind":"up_to_date"})", "Kestrin Dev 0.0.0-dev-6 is up to date.", ""},
        {R"({"kind":"failed"})", "Couldn’t check for updates.|Try again from the menu later.", ""},
        {R"({"kind":"downloading"})", "Downloading the update…", ""},
        {R"({"kind":"ready","version":"0.0.0-dev-7"})", "Kestrin Dev 0.0.0-dev-7 is ready to install.",
         "Restart to Update|Later"},
        {R"({"kind":"available","version":"0.1.0","url":"https://example.org/r"})",
         "Kestrin Dev 0.1.0 is available.", "Download|Later"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> cmds{LIVED_IN};
        if (c.status)
            cmds.push_back(std::string(R"({"updater":)") + c.status + "}");
        cmds.push_back(R"({"set":{"update_dialog_open":true}})");
        cmds.push_back(R"({"tree":{}})");
        const Value t = tree(cmds);
        const Value* dialog = find(t, "update-dialog");
        ASSERT_NE(dialog, nullptr) << c.texts;
        EXPECT_EQ(str(*dialog, "role"), "dialog");
        EXPECT_EQ(str(*find(*dialog, "title"), "text"), "Update");
        EXPECT_TRUE(find(*dialog, "close")->find("click"));
        EXPECT_TRUE(dialog->find("dismiss")) << "a click outside or Escape closes it";
        EXPECT_NE(find(t, "update-scrim"), nullptr);
        const Value* body = find(*dialog, "body");
        const Value* actions = find(*body, "actions");
        std::vector<std::string> words = texts(*body);
        const std::size_t n_actions = actions ? texts(*actions).size() : 0;
        words.resize(words.size() - n_actions);
        EXPECT_EQ(joined(words), c.texts);
        EXPECT_EQ(actions ? joined(texts(*actions)) : "", c.actions);
    }
}

TEST(RootView, TheShortcutDialogListsTheTableBySection) {
    const Value t = tree({LIVED_IN, R"({"set":{"shortcuts_open":true}})", R"({"tree":{}})"});
    const Value* dialog = find(t, "shortcuts-dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(str(*find(*dialog, "title"), "text"), "Keyboard shortcuts");
    EXPECT_EQ(dialog->find("max_width")->as_f64(), 520.0);
    // Each row: the label, then one cap per binding.
    auto row_text = [&](std::initializer_list<std::string_view> path) {
        return joined(texts(*find(*dialog, path)));
    };
    EXPECT_EQ(row_text({"section-Anywhere", "row-2"}), "Show or hide the sidebar|Ctrl+\\|Ctrl+Shift+B");
    EXPECT_EQ(row_text({"section-Anywhere", "row-3"}), "The card's history|Ctrl+Y");
    EXPECT_EQ(row_text({"section-Anywhere", "row-4"}), "Keyboard shortcuts|?");
    EXPECT_EQ(row_text({"section-Review", "row-1"}), "Show the next side|↓|J|Return");
    EXPECT_EQ(row_text({"section-Review", "row-3"}), "Remembered, from any side|Shift+Space|2");
    EXPECT_EQ(row_text({"section-A deck", "row-3"}), "Move the selection|↑|↓|←|→");
    const Value* deck = find(*dialog, "section-A deck");
    EXPECT_EQ(kids(*deck).size(), 1u + 9u); // the title and nine rows
    EXPECT_EQ(row_text({"section-Editor", "row-2"}), "Start a new side at the caret|Shift+Return|Ctrl+-");
    EXPECT_NE(find(*dialog, "end"), nullptr);
}

App app_with_decks(std::vector<std::tuple<const char*, const char*, std::uint64_t, std::uint64_t>> decks) {
    App app(CoreHandle::fixture(Fixture::fresh()), quarn::prefs::Prefs::at(std::nullopt));
    app.decks.clear();
    for (auto [id, parent, due, fresh] : decks) {
        kestrin_desktop::state::DeckSummary d;
        d.deck.id = id;
        d.deck.name = id;
        if (parent)
            d.deck.parent_id = parent;
        d.due = due;
        d.new_ = fresh;
        app.decks.push_back(d);
    }
    return app;
}

TEST(RootView, TheReviewTotalCountsRootDecksAndOrphans) {
    // 3 due and 2 new over the roots; the sub-deck's counts are already in its parent's.
    EXPECT_EQ(kestrin_desktop::view::review_total(
                  app_with_decks({{"a", nullptr, 2, 1}, {"b", nullptr, 1, 1}, {"c", "a", 7, 7}})),
              5u);
    // A deck whose parent isn't listed counts as a root.
    EXPECT_EQ(
        kestrin_desktop::view::review_total(app_with_decks({{"a", nullptr, 1, 0}, {"c", "gone", 4, 0}})), 5u);
    EXPECT_EQ(kestrin_desktop::view::review_total(app_with_decks({})), 0u);
}

TEST(RootView, TheSyncRowFollowsTheStatus) {
    struct Case {
        bool signed_in;
        std::optional<std::int64_t> last_sync;
        std::optional<std::string> error;
        bool hosting;
        const char* label;
        const char* detail;
    };
    const Case cases[] = {
        {true, NOW - 5 * 60'000, std::nullopt, false, "Sync", "5 min ago"},
        {true, std::nullopt, std::nullopt, false, "Sync", "Not synced yet"},
        {true, NOW - 60'000, "offline", true, "Sync", "Sync failed"}, // whatever the last sync
        {false, std::nullopt, std::nullopt, true, "Sync", "Your phone"},
        {false, std::nullopt, std::nullopt, false, "Sync off", "Sign in"},
    };
    for (const auto& c : cases) {
        kestrin_core::protocol::Status s;
        s.signed_in = c.signed_in;
        s.last_sync = c.last_sync;
        s.sync_error = c.error;
        s.hosting = c.hosting;
        auto [label, detail] = kestrin_desktop::view::sync_texts(s, NOW);
        EXPECT_EQ(label, c.label);
        EXPECT_EQ(detail, c.detail);
    }
}

} // namespace
