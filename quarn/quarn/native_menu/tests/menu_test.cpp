// The menu bar's tree: the program's items placed and picked, the standard menus and their
// key equivalents, and a key press matched against them through the Ctrl/Super conversion.

#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/keys/map_key.hpp"
#include "quarn/quarn/keys/x11_keys.hpp"
#include "quarn/quarn/native_menu/match.hpp"
#include "quarn/quarn/native_menu/registry.hpp"
#include "quarn/quarn/native_menu/standard.hpp"

namespace {

namespace nm = quarn::native_menu;
using nm::MenuError;
using nm::MenuItem;
using nm::Placement;
using quarn::keys::Code;
using quarn::keys::KeyInput;
using quarn::keys::LogicalKey;
using quarn::shortcuts::parse::Shortcut;
using Kind = MenuError::Kind;

// The menu bar is state shared by the whole process, so it is reset on both sides of a test:
// before, in case something else left a menu in it, and after, so the next test starts without
// this one's entries. Tests of plain functions that never touch the bar use TEST without this
// fixture.
struct Fixture : ::testing::Test {
    void SetUp() override { nm::reset_bar(); }
    void TearDown() override { nm::reset_bar(); }
};

// Sets the id, title and placement and leaves the other fields at their defaults. A test that
// needs a shortcut, an action or a disabled item changes the returned value before adding it.
MenuItem item(std::string id, std::string title, Placement p = Placement::app_menu()) {
    MenuItem m;
    m.id = std::move(id);
    m.title = std::move(title);
    m.placement = std::move(p);
    return m;
}

// The chord has to parse: EXPECT_TRUE records a failure but does not stop the function, and the
// next statement reads the result.
MenuItem with_shortcut(MenuItem m, std::string_view chord) {
    auto s = Shortcut::from_str(chord);
    EXPECT_TRUE(s.ok()) << chord;
    m.shortcut = *s;
    return m;
}

// A press as the X11 backend reads it, then converted: `ctrl` is the physical Ctrl key.
KeyInput press(std::string_view key, std::uint16_t scancode, bool ctrl, bool shift = false, bool alt = false,
               bool super = false, bool pressed = true) {
    // Both key fields get the character exactly as passed, so a shifted press is written with a
    // lower-case letter and the flag: Ctrl+Shift+Z is press("z", SC_Z, true, true), not "Z".
    quarn::keys::X11Key k;
    k.keysym = LogicalKey::character(key);
    k.unmodified = LogicalKey::character(key);
    k.scancode = scancode;
    k.pressed = pressed;
    k.ctrl = ctrl;
    k.shift = shift;
    k.alt = alt;
    k.super = super;
    // The conversion is what turns physical Ctrl into the Command modifier that the menus' key
    // equivalents use. A press made with `ctrl` set is therefore logged as "cmd" by the Window
    // helper below.
    return quarn::keys::neutral_key(std::move(k));
}

// Reads one level only; a submenu's titles need a second call on that submenu. Separators become
// "-", so a comparison checks their position too.
std::vector<std::string> titles(const nm::Menu& m) {
    std::vector<std::string> out;
    for (const auto& e : m.items)
        out.push_back(e->separator ? "-" : e->title);
    return out;
}

// Returns null when no entry has the title. The pointer is borrowed from the tree and must not be
// used once the entry has been removed or rebuilt.
const nm::Entry* find(const nm::Menu& m, std::string_view title) {
    const nm::Entry* found = nullptr;
    // walk() cannot be stopped early, so the `!found` test is what keeps the first match in
    // depth-first order instead of the last one.
    nm::walk(m, [&](const nm::Menu&, nm::Entry& e) {
        if (!found && e.title == title)
            found = &e;
    });
    return found;
}

TEST(NativeMenuValidate, FirstProblemOfTheList) {
    struct Case {
        std::string_view name;
        std::vector<MenuItem> items;
        std::optional<std::string> error;
    };
    // Blankness is judged with whitespace ignored, as "  " and " \t" are refused, while ids are
    // compared as written: "a" and "a " may stand together. A separator still needs a usable menu
    // title, but two of them do not count as duplicates.
    const Case cases[] = {
        {"valid", {item("a", "A"), item("b", "B", Placement::menu("Tools"))}, std::nullopt},
        {"blank menu title", {item("a", "A", Placement::menu(" \t"))}, "empty menu title"},
        {"blank menu title of a separator",
         {MenuItem::separator_in(Placement::menu(""))},
         "empty menu title"},
        {"blank id", {item("  ", "A")}, "empty id or title"},
        {"blank title", {item("a", "")}, "empty id or title"},
        {"duplicate id", {item("a", "A"), item("b", "B"), item("a", "C")}, "duplicate id a"},
        {"ids compare untrimmed", {item("a", "A"), item("a ", "B")}, std::nullopt},
        {"separators never clash",
         {MenuItem::separator_in(Placement::app_menu()), MenuItem::separator_in(Placement::app_menu()),
          item("a", "A")},
         std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = nm::validate(c.items);
        if (!c.error) {
            // The streamed text is evaluated only if the expectation fails, which is exactly when
            // `got` holds an error to read.
            EXPECT_FALSE(got) << c.name << ": " << got->message();
            continue;
        }
        // An ASSERT here, because the checks that follow dereference `got`.
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->kind(), Kind::Invalid) << c.name;
        EXPECT_EQ(got->message(), "invalid menu: " + *c.error) << c.name;
    }
}

// "ok <id>" for a queued pick, else the error's text.
std::string outcome(const std::shared_ptr<nm::Registry>& r, std::string_view key) {
    auto done = nm::Menus::dispatch_pick(r, key, false, 0);
    if (!done)
        return done.error().message();
    // Taking the picks also empties the queue, so successive calls do not see each other's picks.
    // Anything but exactly one queued pick shows up as "queued N" and fails the comparison.
    auto picks = r->take_picks();
    return picks.size() == 1 ? "ok " + picks[0].id : "queued " + std::to_string(picks.size());
}

TEST_F(Fixture, PickByIdOrTitle) {
    auto r = std::make_shared<nm::Registry>();
    MenuItem off = item("off", "Off");
    off.enabled = false;
    // The elements of an initializer list are const, so the loop variable is a copy, and it is
    // that copy which is moved into the registry.
    for (MenuItem m : {item("open", "Open"), item("one", "Same"), item("two", "Same"), off,
                       MenuItem::separator_in(Placement::app_menu())})
        r->add(std::move(m));
    // The item is already registered, yet a pick is refused until the registry has been installed.
    EXPECT_EQ(outcome(r, "open"), "the menu's app is not running");
    nm::Menus menus = nm::Menus::install(r, true);
    struct Case {
        std::string_view key;
        std::string_view result;
    };
    // An id settles the choice where a title cannot: "two" picks one of the two items titled
    // "Same", but "Same" itself is ambiguous. A disabled item is found and then refused, with the
    // key quoted as the caller wrote it, hence "Off" and "off". The empty key matches nothing,
    // even though the list holds a separator.
    const Case cases[] = {
        {"open", "ok open"},
        {"Open", "ok open"},
        {"two", "ok two"},
        {"Same", "ambiguous menu title: Same; use its id"},
        {"Off", "menu item is disabled: Off"},
        {"off", "menu item is disabled: off"},
        {"Close", "unknown menu item: Close"},
        {"", "unknown menu item: "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(r, c.key), c.result) << c.key;
    // Detaching puts the registry back in the state it had before installation, so the same key
    // now gets the first error again.
    menus.detach();
    EXPECT_EQ(outcome(r, "open"), "the menu's app is not running");
}

// One bad item discards the list as a whole: item "a" is not kept from the first of the two
// duplicates. The problem is reported through the registry's errors, not by install() failing.
TEST_F(Fixture, InvalidItemsAtInstallEmptyTheListQuietly) {
    auto r = std::make_shared<nm::Registry>();
    r->add(item("a", "A"));
    r->add(item("a", "B"));
    nm::Menus menus = nm::Menus::install(r, false);
    EXPECT_FALSE(menus.has_native());
    ASSERT_EQ(r->errors().size(), 1u);
    EXPECT_EQ(r->errors()[0].message(), "invalid menu: duplicate id a");
    // "Unknown" and not "not running": the app does count as installed, with an empty list of
    // items.
    EXPECT_EQ(outcome(r, "a"), "unknown menu item: a");
}

// The application state an action changes, and the context it is run with.
struct Counter {
    std::vector<std::string> ran;
};

// Follows a click through a change of the item list. A target carries the generation of the menu
// it was built for, and a pick from an earlier generation must not run an action.
TEST_F(Fixture, PicksOfAnOlderMenuAreDropped) {
    auto r = std::make_shared<nm::Registry>();
    MenuItem open = item("open", "Open");
    // The action is written against Counter, so run_pick() has to be given a StateRef made from a
    // Counter.
    open.action = nm::action<Counter>([](Counter& c, quarn::el_tx::Tx&) { c.ran.push_back("open"); });
    r->add(std::move(open));
    nm::Menus menus = nm::Menus::install(r, false);
    ASSERT_TRUE(menus.has_native());
    const nm::Entry* entry = find(nm::main_menu(), "Open");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->target);
    // Copies the target out of the tree, because sync() may replace the entry it belongs to. The
    // copy also shares ownership of the handler, which keeps the old menu's handler alive for the
    // second click.
    const auto old_target = *entry->target;

    Counter state;
    quarn::el_tx::Tx tx;
    // A click made on this menu, queued before the program added an item: run as the
    // generation it was made for, it does nothing.
    nm::choose(old_target);
    auto posted = r->take_picks();
    ASSERT_EQ(posted.size(), 1u);
    // Adding an item after installation is what makes the pick in `posted` an old one. It has left
    // the queue already, so the check has to happen when it is run, and run_pick() returns true
    // although the action is skipped.
    r->add(item("more", "More"));
    EXPECT_TRUE(nm::run_pick(r, posted[0], nm::StateRef::of(state), tx));
    EXPECT_TRUE(state.ran.empty());
    // A click on the old menu after the change is not even queued.
    nm::choose(old_target);
    EXPECT_FALSE(r->picks_pending());

    // Brings the tree up to date with the registry. The entry is then looked up again, since a
    // click through the old target would still be dropped.
    menus.sync();
    const nm::Entry* fresh = find(nm::main_menu(), "Open");
    ASSERT_NE(fresh, nullptr);
    nm::choose(*fresh->target);
    posted = r->take_picks();
    ASSERT_EQ(posted.size(), 1u);
    nm::run_pick(r, posted[0], nm::StateRef::of(state), tx);
    // A single "open" proves both halves: the fresh pick ran, and neither of the two old clicks
    // did.
    EXPECT_EQ(state.ran, std::vector<std::string>{"open"});
}

TEST(NativeMenuInsertIndex, StandardOrder) {
    struct Case {
        std::string_view title;
        std::vector<std::string_view> titles;
        std::size_t index;
    };
    // The application menu keeps the front, File follows it, Edit follows File, and Window and
    // Help close the bar in that order. Any other title goes before Window: Tools among App, Edit,
    // Window gets 2, and with File and View present as well, Window stands at 4 and so Tools gets
    // 4. With no menus at all the index is 0.
    const Case cases[] = {
        {"File", {"App", "Edit", "Window"}, 1},
        {"Help", {"App", "Edit", "Window"}, 3},
        {"Tools", {"App", "Edit", "Window"}, 2},
        {"Tools", {"App", "File", "Edit", "View", "Window", "Help"}, 4},
        {"Edit", {"App", "File", "Tools"}, 2},
        {"Window", {"App", "Edit", "Help"}, 2},
        {"help", {"App", "Edit", "Window"}, 2}, // case matters: an ordinary menu
        {"File", {"App"}, 1},
        {"File", {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nm::insert_index(c.title, c.titles), c.index) << c.title << " among " << c.titles.size();
}

// Checks both directions: where the program's items are put, and what is left when the
// installation ends. The standard menus are installed first, so Edit and Window are there for the
// new menus to be ordered around.
TEST_F(Fixture, ProgramItemsTakeTheirPlacesAndGiveThemBack) {
    auto r = std::make_shared<nm::Registry>();
    r->add(item("a", "A"));
    r->add(item("b", "B"));
    r->add(item("help", "Guide", Placement::menu("Help")));
    r->add(item("file", "New", Placement::menu("File")));
    r->add(item("tools", "Run", Placement::menu("Tools")));
    r->add(item("dock", "New Card", Placement::dock()));
    nm::ensure();
    nm::install(false);
    {
        // The inner block sets the lifetime of the installation; leaving it destroys `menus`,
        // which takes the program's items out again.
        nm::Menus menus = nm::Menus::install(r, false);
        const nm::Menu& main = nm::main_menu();
        const std::string app = nm::app_name();
        EXPECT_EQ(titles(main), (std::vector<std::string>{app, "File", "Edit", "Tools", "Window", "Help"}));
        const auto app_menu = titles(*main.items[0]->submenu);
        // Stops the test before the three indexed reads if the menu is shorter than expected.
        ASSERT_GE(app_menu.size(), 3u);
        // The program's items go ahead of the standard "About" entry and keep the order in which
        // they were added.
        EXPECT_EQ(app_menu[0], "A");
        EXPECT_EQ(app_menu[1], "B");
        EXPECT_EQ(app_menu[2], "About " + app);
        ASSERT_TRUE(nm::bar().dock);
        EXPECT_EQ(titles(*nm::bar().dock), std::vector<std::string>{"New Card"});
        // Something else puts an item into the created Tools menu.
        main.top_level("Tools")->submenu->append(nm::Entry::item("Foreign"));
        // A second installation in the same process is refused.
        auto second = nm::Native::make();
        // The bar has one owner at a time, and `menus` still holds it here.
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().message(), "another Quarn app owns the native menu");
    }
    const nm::Menu& main = nm::main_menu();
    // File and Help were created for the program's items and vanish with them. Tools was created
    // the same way but now holds an entry that is not the program's, so the menu stays and only
    // "Run" is removed from it.
    EXPECT_EQ(titles(main), (std::vector<std::string>{nm::app_name(), "Edit", "Tools", "Window"}));
    EXPECT_EQ(titles(*main.top_level("Tools")->submenu), std::vector<std::string>{"Foreign"});
    EXPECT_EQ(titles(*main.items[0]->submenu)[0], "About " + nm::app_name());
    EXPECT_FALSE(nm::bar().dock);
    // Ownership is released too, so a later Native::make() can succeed.
    EXPECT_FALSE(nm::bar().owned);
}

TEST_F(Fixture, TheApplicationMenuNamesTheProgramAsItNamesItself) {
    EXPECT_EQ(nm::app_name(), program_invocation_short_name) << "unnamed, the executable's name";
    // Set before ensure(), so that the application menu built there carries the name in its own
    // title and in the About, Hide and Quit entries.
    nm::set_app_name("Kestrin");
    nm::ensure();
    const nm::Menu& main = nm::main_menu();
    EXPECT_EQ(titles(main), std::vector<std::string>{"Kestrin"});
    EXPECT_EQ(titles(*main.items[0]->submenu),
              (std::vector<std::string>{"About Kestrin", "-", "Services", "Hide Kestrin", "Hide Others",
                                        "Show All", "-", "Quit Kestrin"}));
    // An empty name means unnamed and brings the executable's name back, which also keeps
    // "Kestrin" out of the tests that follow.
    nm::set_app_name("");
    EXPECT_EQ(nm::app_name(), program_invocation_short_name);
}

TEST_F(Fixture, AnEmptyListMakesNoInstallation) {
    auto r = std::make_shared<nm::Registry>();
    nm::Menus menus = nm::Menus::install(r, false);
    EXPECT_FALSE(menus.has_native());
    // Nothing calls ensure() in this test, so a main menu here could only have come from
    // installing the empty list.
    EXPECT_FALSE(nm::bar().main);
}

TEST_F(Fixture, StandardMenus) {
    nm::ensure();
    // ensure() alone gives a main menu that counts as the default one, and that is why the
    // unforced install() below may add Edit and Window to it.
    ASSERT_TRUE(nm::is_default(nm::bar().main.get()));
    nm::install(false);
    const nm::Menu& main = nm::main_menu();
    EXPECT_EQ(titles(main), (std::vector<std::string>{nm::app_name(), "Edit", "Window"}));
    EXPECT_EQ(titles(*main.top_level("Edit")->submenu),
              (std::vector<std::string>{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All"}));
    EXPECT_EQ(titles(*main.top_level("Window")->submenu), (std::vector<std::string>{"Minimize", "Close"}));
    const nm::Entry* redo = find(main, "Redo");
    EXPECT_EQ(redo->tag, nm::STANDARD_TAG);
    // Shift is held in the mask and the key stays a lower-case "z". Entry would derive the same
    // chord from an upper-case "Z" without Shift in the mask.
    EXPECT_EQ(redo->key_equivalent(), "z");
    EXPECT_EQ(redo->modifier_mask(),
              quarn::shortcuts::keys::MASK_COMMAND | quarn::shortcuts::keys::MASK_SHIFT);
    // Installing again adds nothing.
    nm::install(true);
    EXPECT_EQ(titles(*main.top_level("Window")->submenu).size(), 2u);
}

TEST_F(Fixture, AProgramsOwnMainMenuGetsStandardMenusOnlyWhenForced) {
    nm::ensure();
    // Adding a menu of its own makes the main menu the program's, no longer a default one. The
    // unforced install() then leaves it alone, however often it is called.
    auto [window, menu] = nm::add_menu(nm::main_menu(), "Window");
    auto close = nm::Entry::item("Close", nm::Role::Standard);
    // The role and row mark this as the standard Close, which the forced install() has to
    // recognise if it is not to add a second one.
    close->row = nm::ROW_CLOSE;
    menu->append(close);
    EXPECT_FALSE(nm::is_default(nm::bar().main.get()));
    nm::install(false);
    EXPECT_EQ(nm::main_menu().top_level("Edit"), nullptr);
    nm::install(false);
    EXPECT_EQ(nm::main_menu().top_level("Edit"), nullptr);
    nm::install(true);
    ASSERT_NE(nm::main_menu().top_level("Edit"), nullptr);
    // The existing Close stays the only one.
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Close", "Minimize"}));
}

TEST_F(Fixture, AStandardShortcutGivesWayToAnEqualProgramShortcut) {
    nm::ensure();
    nm::install(false);
    struct Case {
        std::string_view chord;
        std::vector<std::pair<std::string_view, std::string_view>>
            keys; // item, key equivalent while installed
    };
    // Only an equal chord takes the key away, modifiers included: "cmd+shift+z" silences Redo and
    // leaves Undo its "z", and "cmd+z" does the reverse. "ctrl+c" leaves Copy alone because
    // Control and Command are different modifiers before a press is converted.
    const Case cases[] = {
        {"cmd+c", {{"Copy", ""}, {"Cut", "x"}}},
        {"cmd+shift+z", {{"Redo", ""}, {"Undo", "z"}}},
        {"cmd+z", {{"Undo", ""}, {"Redo", "z"}}},
        {"cmd+alt+c", {{"Copy", "c"}}},
        {"ctrl+c", {{"Copy", "c"}}},
    };
    for (const Case& c : cases) {
        auto made = nm::Native::make();
        ASSERT_TRUE(made);
        // Each round owns its installation and drops it before the next, since make() refuses a
        // second owner.
        std::unique_ptr<nm::Native> native = made.take();
        // The handler points to no registry; nothing is chosen in this test, only the key
        // equivalents are read.
        auto handler = std::make_shared<const nm::PickHandler>(std::weak_ptr<nm::Registry>(), 1);
        ASSERT_TRUE(
            native->set({with_shortcut(item("mine", "Mine", Placement::menu("Tools")), c.chord)}, handler));
        for (auto [title, key] : c.keys)
            EXPECT_EQ(find(nm::main_menu(), title)->key_equivalent(), key) << c.chord << " " << title;
        // Removing the program's item must hand the chord back, otherwise Copy or Redo would stay
        // without a key after the program's menu is gone.
        native.reset();
        for (auto [title, key] : c.keys)
            EXPECT_NE(find(nm::main_menu(), title)->key_equivalent(), "")
                << c.chord << " " << title << " given back";
    }
}

// ---- a press against the tree ----

constexpr std::uint16_t SC_C = 6, SC_H = 11, SC_K = 14, SC_Q = 20, SC_Z = 29, SC_F5 = 62;

TEST_F(Fixture, PressesMeetKeyEquivalentsThroughTheConversion) {
    auto r = std::make_shared<nm::Registry>();
    r->add(with_shortcut(item("search", "Search", Placement::menu("Tools")), "cmd+k"));
    r->add(with_shortcut(item("reload", "Reload", Placement::menu("Tools")), "f5"));
    // Shares its letter with Search and differs by Alt, so the press aimed at it must neither pick
    // the disabled item nor fall back to "cmd+k".
    MenuItem off = with_shortcut(item("off", "Off", Placement::menu("Tools")), "cmd+alt+k");
    off.enabled = false;
    r->add(off);
    nm::ensure();
    nm::install(false);
    nm::Menus menus = nm::Menus::install(r, false);

    struct Case {
        std::string_view name;
        KeyInput press;
        std::string hit; // the entry's title, "" for none
    };
    // The presses have been through the conversion, so physical Ctrl meets the Command equivalents
    // and physical Super does not. Modifiers must match exactly: H with Ctrl is Hide, and with Alt
    // added it is Hide Others.
    Case cases[] = {
        {"Ctrl+C is Copy", press("c", SC_C, true), "Copy"},
        {"Super+C is not", press("c", SC_C, false, false, false, true), ""},
        {"Ctrl+Z is Undo", press("z", SC_Z, true), "Undo"},
        {"Ctrl+Shift+Z is Redo", press("z", SC_Z, true, true), "Redo"},
        {"Ctrl+K is the program's", press("k", SC_K, true), "Search"},
        {"a disabled item takes nothing", press("k", SC_K, true, false, true), ""},
        {"Ctrl+Q quits", press("q", SC_Q, true), "Quit " + nm::app_name()},
        {"Ctrl+H hides", press("h", SC_H, true), "Hide " + nm::app_name()},
        {"Ctrl+Alt+H", press("h", SC_H, true, false, true), "Hide Others"},
        {"a bare letter", press("c", SC_C, false), ""},
    };
    for (Case& c : cases) {
        const nm::Entry* hit = nm::match_press(c.press);
        EXPECT_EQ(hit ? hit->title : std::string(), c.hit) << c.name;
    }
    // F5 carries no text: its key equivalent comes from the key.
    KeyInput f5;
    // Built by hand, without neutral_key(), and with `logical` left at its default: the match has
    // to work from the unmodified key and the code.
    f5.unmodified = LogicalKey::named(quarn::keys::NamedKey::F5);
    f5.code = quarn::keys::neutral_code(SC_F5);
    f5.pressed = true;
    const nm::Entry* reload = nm::match_press(f5);
    ASSERT_NE(reload, nullptr);
    EXPECT_EQ(reload->title, "Reload");
}

TEST_F(Fixture, KeyEquivalentsShowAsTheirChords) {
    auto r = std::make_shared<nm::Registry>();
    r->add(with_shortcut(item("reload", "Reload", Placement::menu("Tools")), "f5"));
    r->add(with_shortcut(item("next", "Next", Placement::menu("Tools")), "ctrl+alt+down"));
    r->add(item("plain", "Plain", Placement::menu("Tools")));
    nm::ensure();
    nm::install(false);
    nm::Menus menus = nm::Menus::install(r, false);
    struct Case {
        std::string_view title;
        std::optional<std::string_view> chord;
    };
    // Shown chords use the names from before the conversion, with Command written as "super".
    // Modifiers come out in a fixed order, so Redo reads "shift+super+z", and an entry without a
    // key equivalent has no chord at all.
    const Case cases[] = {
        {"Copy", "super+c"},       {"Redo", "shift+super+z"}, {"Reload", "f5"},
        {"Next", "ctrl+alt+down"}, {"Plain", std::nullopt},   {"Hide Others", "alt+super+h"},
    };
    for (const Case& c : cases) {
        const nm::Entry* e = find(nm::main_menu(), c.title);
        ASSERT_NE(e, nullptr) << c.title;
        const auto s = nm::shortcut_of(*e);
        // Both sides become optional strings, so a missing chord is distinguished from an empty
        // text.
        EXPECT_EQ(s ? std::optional<std::string>(s->to_string()) : std::nullopt,
                  c.chord ? std::optional<std::string>(*c.chord) : std::nullopt)
            << c.title;
    }
}

// ---- the record that travels with a press ----

quarn::keys::KeyEvent mapped(const KeyInput& k) {
    // The key must map to an event, because the result is dereferenced even after a failed
    // expectation.
    auto e = quarn::keys::map_key(k.logical, k.modifiers);
    EXPECT_TRUE(e);
    return *e;
}

TEST_F(Fixture, TakeUnhandled) {
    // Does nothing when called; this test asks whether the record is handed over, not whether the
    // pick runs.
    auto pick = std::make_shared<const std::function<void()>>([] {});
    struct Case {
        std::string_view name;
        std::function<void()> park;
        std::optional<KeyInput> press;
        bool taken;
    };
    const auto close = [] { nm::park_standard_action(U'w', nm::PendingKey::Kind::Close, true); };
    // A parked pick goes to whatever press comes next. A parked Close or Minimise is handed over
    // only for its own letter with Command; extra Shift is tolerated, while extra Alt or Super
    // makes it another chord. The last argument of park_standard_action() says whether the window
    // allows the action.
    Case cases[] = {
        {"a pick, whatever the press", [&] { nm::park_pick(pick); }, press("a", 4, false), true},
        {"close, its own Ctrl+W", close, press("w", 26, true), true},
        {"close, Ctrl+Shift+W", close, press("w", 26, true, true), true},
        {"close, Ctrl+Alt+W", close, press("w", 26, true, false, true), false},
        {"close, Ctrl+Super+W", close, press("w", 26, true, false, false, true), false},
        {"close, Ctrl+Q", close, press("q", SC_Q, true), false},
        {"minimise, Ctrl+M", [] { nm::park_standard_action(U'm', nm::PendingKey::Kind::Minimise, true); },
         press("m", 16, true), true},
        {"close the window doesn't allow",
         [] { nm::park_standard_action(U'w', nm::PendingKey::Kind::Close, false); }, press("w", 26, true),
         false},
        // An edit action has nothing to carry out afterwards: nothing is parked for it.
        {"edit", [] { nm::park_standard_action(U'c', std::nullopt, true); }, press("c", SC_C, true), false},
    };
    for (Case& c : cases) {
        c.park();
        const auto event = mapped(*c.press);
        // One call both answers and clears: the slot is empty afterwards even when the press did
        // not fit, so a stale record cannot meet a later press.
        EXPECT_EQ(nm::take_unhandled(&event).has_value(), c.taken) << c.name;
        EXPECT_FALSE(nm::pending_key()) << c.name << ": the slot is emptied";
    }
    close();
    EXPECT_FALSE(nm::take_unhandled(nullptr));
    EXPECT_TRUE(nm::pending_key()) << "no press leaves the slot alone";
}

// A focused window that records what reaches its key path, and what it found parked.
struct Window {
    nm::KeyWindow w;
    std::vector<std::string> log;
    // When false, the window leaves the record parked, which stands for a press whose dispatch
    // never asked for it.
    bool takes_record = true;

    Window() {
        w.can_close = true;
        w.can_minimise = true;
        // The callback captures `this` and the bar holds a pointer to `w`, so a Window must stay
        // where it was constructed. The destructor clears the bar's pointer before `w` goes away.
        w.send = [this](const KeyInput& k) {
            std::string line = std::string(k.pressed ? "press " : "release ") + std::string(k.logical.text());
            if (k.modifiers.command())
                line += " cmd";
            if (k.modifiers.shift())
                line += " shift";
            // The record belongs to the press, so a release is logged without looking for one.
            if (k.pressed && takes_record) {
                if (auto m = quarn::keys::map_key(k.logical, k.modifiers))
                    if (auto r = nm::take_unhandled(&*m))
                        line += r->kind == nm::PendingKey::Kind::Close      ? " +close"
                                : r->kind == nm::PendingKey::Kind::Minimise ? " +minimise"
                                                                            : " +pick";
            }
            log.push_back(line);
        };
        nm::bar().key_window = &w;
    }
    ~Window() { nm::bar().key_window = nullptr; }
};

TEST_F(Fixture, StandardActionsGoThroughTheFocusedWindow) {
    struct Case {
        std::string_view name;
        std::uint8_t row;
        std::optional<KeyInput> typed;
        bool panel;
        std::vector<std::string> log;
    };
    // A chosen action has no key event behind it, so a press and a release are made up; a typed
    // one forwards the press it was given and adds no release. Rows do not count the separator:
    // Copy is row 3 although it stands at index 4 of the Edit menu. A panel gets the keys but no
    // parked Close.
    const Case cases[] = {
        {"Copy chosen", 3, std::nullopt, false, {"press c cmd", "release c"}},
        {"Copy typed passes once, unchanged", 3, press("c", SC_C, true), false, {"press c cmd"}},
        {"Redo chosen", 1, std::nullopt, false, {"press Z cmd shift", "release Z"}},
        {"Close chosen", nm::ROW_CLOSE, std::nullopt, false, {"press w cmd +close", "release w"}},
        {"Close typed", nm::ROW_CLOSE, press("w", 26, true), false, {"press w cmd +close"}},
        {"Close in a panel parks nothing", nm::ROW_CLOSE, std::nullopt, true, {"press w cmd", "release w"}},
        {"Minimize chosen", nm::ROW_MINIMISE, std::nullopt, false, {"press m cmd +minimise", "release m"}},
    };
    for (const Case& c : cases) {
        Window win;
        win.w.panel = c.panel;
        nm::perform_action(c.row, c.typed ? &*c.typed : nullptr);
        EXPECT_EQ(win.log, c.log) << c.name;
        // Whatever was parked for the press must not outlive the action, or a later key could
        // close the window.
        EXPECT_FALSE(nm::pending_key()) << c.name;
    }
}

TEST_F(Fixture, WindowFirstOffersThePressToTheWindow) {
    int picks = 0;
    auto pick = std::make_shared<const std::function<void()>>([&] { ++picks; });
    const KeyInput k = press("k", SC_K, true);
    // Declined means false is returned and the pick is not run; the count is still 0 when it is
    // checked further down.
    EXPECT_FALSE(nm::route_key_equivalent(pick, &k)) << "no focused window: declined";
    {
        Window win;
        EXPECT_TRUE(nm::route_key_equivalent(pick, &k));
        EXPECT_EQ(win.log, std::vector<std::string>{"press k cmd +pick"});
        EXPECT_EQ(picks, 0) << "the window took the record: its dispatch decides";
        win.takes_record = false;
        // The same press, now left unclaimed by the window, makes the router run the pick itself,
        // so the choice is not lost. The return value is true either way.
        EXPECT_TRUE(nm::route_key_equivalent(pick, &k));
        EXPECT_EQ(picks, 1) << "nobody took it: it runs now";
        win.w.panel = true;
        // A focused panel is treated like no window at all: the press is declined.
        EXPECT_FALSE(nm::route_key_equivalent(pick, &k));
    }
}

} // namespace
