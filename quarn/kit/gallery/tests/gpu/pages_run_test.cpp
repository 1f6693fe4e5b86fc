// kit-gallery run headless through the tooling's runner on lavapipe: every page drawn at scale
// 2 in both appearances, a rolling label and a switch thumb caught mid-flight, and scripted
// input read back from the element tree, the page's log and cropped snapshots. Pictures are
// compared per channel within 2/255 on all but 0.1 % of the pixels; QUARN_UPDATE_GOLDENS=1
// rewrites them instead.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json/read.hpp"
#include "base/test_support/files.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/testing/golden.hpp"
#include "quarn/quarn/testing/png_image.hpp"

namespace fs = std::filesystem;

namespace {

// This process's scripts, trees and snapshots, removed when it ends.
struct Scratch {
    fs::path dir = fs::temp_directory_path() / ("kit-gallery-run-" + std::to_string(::getpid()));
    Scratch() { fs::create_directories(dir); }
    ~Scratch() { fs::remove_all(dir); }
};

const fs::path& scratch() {
    static const Scratch s;
    return s.dir;
}

struct GalleryRun {
    int status = -1;
    std::string err;
    std::optional<base::json::Value> tree;
};

// Runs kit-gallery on `scene` with `args` (shell words), 10 frames a second. With a script,
// `name` names its files; the tree, when asked for, is read back.
GalleryRun gallery(const std::string& name, const std::string& scene, const std::string& args,
                   const std::string& script = "", bool tree = false) {
    // The child sees only the text tests' fonts: the fixture points fontconfig at them.
    static const auto fonts = quarn::testing::fonts::use_standard_fonts();
    const fs::path dir = scratch();
    std::string command = "'" + std::string(KIT_GALLERY) + "' --scene " + scene + " --fps 10 " + args;
    if (!script.empty()) {
        base::test_support::write_file(dir / (name + ".json"), script);
        command += " --script '" + (dir / (name + ".json")).string() + "'";
    }
    const fs::path tree_path = dir / (name + ".tree.json");
    if (tree)
        command += " --tree '" + tree_path.string() + "'";
    const fs::path err_path = dir / (name + ".err");
    command += " >/dev/null 2>'" + err_path.string() + "'";
    GalleryRun r;
    const int st = std::system(command.c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = base::test_support::read_file(err_path);
    if (tree)
        if (auto doc = base::json::parse(base::test_support::read_file(tree_path)))
            r.tree = std::move(*doc);
    return r;
}

std::string snap_path(const std::string& name) { return (scratch() / (name + ".png")).string(); }

void expect_run_golden(const std::string& name) {
    namespace png = quarn::testing;
    const auto picture = png::read_png(snap_path(name), png::Channels::Rgba);
    ASSERT_TRUE(picture) << name << ": " << picture.error().message;
    png::expect_matches_golden(name, picture->view(), {GOLDEN_DIR, ACTUAL_DIR});
}

const base::json::Value* element(const base::json::Value& tree, std::string_view key) {
    for (const auto& e : *tree.find("elements")->as_array())
        if (const auto* k = e.find("key"); k && k->as_string() && *k->as_string() == key)
            return &e;
    return nullptr;
}

std::string text_of(const base::json::Value& tree, std::string_view key) {
    const base::json::Value* e = element(tree, key);
    const base::json::Value* t = e ? e->find("text") : nullptr;
    return t && t->as_string() ? *t->as_string() : "";
}

double rect_of(const base::json::Value& tree, std::string_view path_end, std::size_t i) {
    for (const auto& e : *tree.find("elements")->as_array()) {
        const std::string& path = *e.find("path")->as_string();
        if (path.ends_with(path_end))
            return *(*e.find("rect")->as_array())[i].as_f64();
    }
    return -1e9;
}

// The key of the one focused element, or "none".
std::string focused(const base::json::Value& tree) {
    for (const auto& e : *tree.find("elements")->as_array())
        if (const auto* f = e.find("focused"); f && f->as_bool() && *f->as_bool()) {
            const auto* k = e.find("key");
            return k && k->as_string() ? *k->as_string() : *e.find("path")->as_string();
        }
    return "none";
}

// A key press in a script: `name` with the modifiers in `mods` ("cmd", "shift").
std::string key(double t, const std::string& name, std::initializer_list<const char*> mods = {}) {
    std::string s = "{\"t\": " + std::to_string(t) + ", \"type\": \"key\", \"name\": \"" + name + "\"";
    for (const char* m : mods)
        s += ", \"" + std::string(m) + "\": true";
    return s + "}";
}

TEST(GalleryPages, EveryPageInBothAppearances) {
    struct Page {
        const char* scene;
        const char* size; // the window's, when the page needs more than the default
    };
    // The Markdown card with every block kind is 560 wide and taller than the default window.
    const Page pages[] = {
        {"buttons", ""},        {"fields", ""},          {"toggles", ""},          {"rolling", ""},
        {"overlays", ""},       {"dialog", ""},          {"markdown", "1040x760"}, {"markdown-code", ""},
        {"markdown-table", ""}, {"markdown-stream", ""},
    };
    for (const Page& p : pages)
        for (const char* theme : {"light", "dark"}) {
            const std::string name = "page_" + std::string(p.scene) + "_" + theme;
            std::string args = "--theme " + std::string(theme) + " --at 1 --snap '" + snap_path(name) + "'";
            if (*p.size)
                args += " --size " + std::string(p.size);
            // At 1 s every entering transition is over; the spinner is caught at that time.
            const GalleryRun r = gallery(name, p.scene, args);
            ASSERT_EQ(r.status, 0) << name << ": " << r.err;
            expect_run_golden(name);
        }
}

TEST(GalleryPages, ARollingLabelAndASwitchThumbMidFlight) {
    // "1234" counts up to "1235": its last digit is rolling 0.1 s after the click.
    GalleryRun r =
        gallery("rolling_mid", "rolling",
                "--theme light --fps 20 --at 0.3 --crop counter --snap '" + snap_path("rolling_mid") + "'",
                R"([{"t": 0.2, "key": "count-up"}])");
    ASSERT_EQ(r.status, 0) << r.err;
    expect_run_golden("rolling_mid");
    // The first switch, on, turned off by Space: its thumb is on its way left, between where
    // it rests on (80) and off (67).
    r = gallery("switch_mid", "toggles",
                "--theme light --fps 20 --at 0.25 --crop switch-0 --snap '" + snap_path("switch_mid") + "'",
                "[" + key(0.1, "Tab") + ", " + key(0.2, " ") + "]", true);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.tree);
    const double x = rect_of(*r.tree, "switch-0/control/thumb", 0);
    EXPECT_GT(x, 68);
    EXPECT_LT(x, 79);
    expect_run_golden("switch_mid");
}

TEST(GalleryBehaviour, TabWalksTheButtonsInOrderPastDisabledAndStaticOnes) {
    // Nine variants take focus, Static doesn't; then Disabled doesn't: the tenth stop is
    // Selected, and Space presses it.
    std::string script = "[";
    for (int i = 0; i < 10; ++i)
        script += key(0.1 + 0.05 * i, "Tab") + ", ";
    script += key(0.7, " ") + "]";
    const GalleryRun r = gallery("tab", "buttons", "--theme light --at 1", script, true);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.tree);
    EXPECT_EQ(focused(*r.tree), "button-selected");
    EXPECT_EQ(text_of(*r.tree, "log"), "pressed Selected");
}

TEST(GalleryBehaviour, ClicksOnDisabledControlsLogNothing) {
    struct Case {
        const char* page;
        const char* script;
    };
    const Case cases[] = {
        {"buttons", R"([{"t": 0.1, "key": "button-disabled"}, {"t": 0.3, "key": "icon-disabled"}])"},
        {"toggles", R"([{"t": 0.1, "key": "switch-disabled"}])"},
    };
    for (const Case& c : cases) {
        const GalleryRun r =
            gallery(std::string("disabled_") + c.page, c.page, "--theme light --at 1", c.script, true);
        ASSERT_EQ(r.status, 0) << c.page << ": " << r.err;
        ASSERT_TRUE(r.tree) << c.page;
        EXPECT_EQ(text_of(*r.tree, "log"), "") << c.page;
    }
    // The same clicks reach an enabled neighbour: the log is read where it is written.
    const GalleryRun r = gallery("enabled_switch", "toggles", "--theme light --at 1",
                                 R"([{"t": 0.1, "key": "switch-legacy"}])", true);
    ASSERT_TRUE(r.tree);
    EXPECT_EQ(text_of(*r.tree, "log"), "switch legacy");
}

TEST(GalleryBehaviour, ATabFocusedButtonShowsItsRing) {
    // The ring lies 2.5 to 4.5 points out from the button's edge: read at 3.5 points left of
    // the Neutral button, halfway down, in the whole window at scale 2. Tab draws it in the
    // colour the page's static Focused button outlines itself with; without Tab nothing is there.
    namespace png = quarn::testing;
    const auto left_of = [](const std::string& snap, const base::json::Value& tree, const char* key) {
        const double x = rect_of(tree, key, 0) - 3.5, y = rect_of(tree, key, 1) + rect_of(tree, key, 3) / 2;
        const auto picture = png::read_png(snap_path(snap), png::Channels::Rgb);
        if (!picture)
            return std::array<int, 3>{-1, -1, -1};
        const std::uint8_t* px = picture->view().row(std::uint32_t(2 * y)) + 3 * std::size_t(2 * x);
        return std::array<int, 3>{px[0], px[1], px[2]};
    };
    const GalleryRun tabbed =
        gallery("ring_tab", "buttons", "--theme light --at 1 --snap '" + snap_path("ring_tab") + "'",
                "[" + key(0.1, "Tab") + "]", true);
    const GalleryRun still =
        gallery("ring_none", "buttons", "--theme light --at 1 --snap '" + snap_path("ring_none") + "'",
                R"([{"t": 0.1, "type": "mark", "name": "nothing"}])", true);
    ASSERT_EQ(tabbed.status, 0) << tabbed.err;
    ASSERT_TRUE(tabbed.tree && still.tree) << still.err;
    EXPECT_EQ(focused(*tabbed.tree), "button-Neutral");
    const auto ring = left_of("ring_tab", *tabbed.tree, "button-Neutral");
    EXPECT_EQ(ring, left_of("ring_tab", *tabbed.tree, "button-focused"));
    EXPECT_NE(ring, left_of("ring_none", *still.tree, "button-Neutral"));
    EXPECT_EQ(left_of("ring_none", *still.tree, "button-Neutral"),
              left_of("ring_tab", *tabbed.tree, "button-search"))
        << "the page's background, as beside a button without focus";
}

// The colour 4 points in from the left edge, halfway down, of a cropped snapshot: a button's
// fill beside its label.
std::array<int, 3> fill_of(const std::string& snap) {
    namespace png = quarn::testing;
    const auto picture = png::read_png(snap_path(snap), png::Channels::Rgb);
    if (!picture)
        return {-1, -1, -1};
    const std::uint8_t* px = picture->view().row(picture->height / 2) + 8 * 3;
    return {px[0], px[1], px[2]};
}

// The element `key`'s amount `name` ("hover", "press") in a tree; 0 when it has none.
double amount_of(const base::json::Value& tree, std::string_view key, const char* name) {
    for (const auto& e : *tree.find("elements")->as_array())
        if (const auto* k = e.find("key"); k && k->as_string() && *k->as_string() == key)
            if (const auto* a = e.find(name))
                return *a->as_f64();
    return 0;
}

TEST(GalleryBehaviour, APointerOverAButtonPaintsItsHoverOverlayAndAPressItsPressOverlay) {
    // The Neutral button under the pointer, then pressed, against the page's buttons built in
    // their static Hover and Pressed looks.
    const std::string move = R"({"t": 0.1, "type": "move", "key": "button-Neutral"})";
    const std::string press = move + R"(, {"t": 0.2, "type": "down", "key": "button-Neutral"})";
    for (const std::string theme : {"light", "dark"}) {
        const auto snap = [&](const std::string& name, const std::string& crop, const std::string& script) {
            const GalleryRun r = gallery(name + "_" + theme, "buttons",
                                         "--theme " + theme + " --at 1 --crop " + crop + " --snap '" +
                                             snap_path(name + "_" + theme) + "'",
                                         script.empty() ? "" : "[" + script + "]", !script.empty());
            EXPECT_EQ(r.status, 0) << name << " " << theme << ": " << r.err;
            return r;
        };
        snap("rest", "button-Neutral", "");
        snap("static_hover", "button-hover", "");
        snap("static_pressed", "button-pressed", "");
        const GalleryRun hovered = snap("hovered", "button-Neutral", move);
        const GalleryRun pressed = snap("pressed", "button-Neutral", press);
        ASSERT_TRUE(hovered.tree && pressed.tree) << theme;
        EXPECT_EQ(amount_of(*hovered.tree, "button-Neutral", "hover"), 1) << theme;
        EXPECT_EQ(amount_of(*hovered.tree, "button-Neutral", "press"), 0) << theme;
        EXPECT_EQ(amount_of(*pressed.tree, "button-Neutral", "press"), 1) << theme;

        const auto rest = fill_of("rest_" + theme), hover = fill_of("hovered_" + theme),
                   down = fill_of("pressed_" + theme);
        EXPECT_NE(hover, rest) << theme;
        EXPECT_NE(down, hover) << theme;
        const auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
            return std::abs(a[0] - b[0]) <= 2 && std::abs(a[1] - b[1]) <= 2 && std::abs(a[2] - b[2]) <= 2;
        };
        EXPECT_TRUE(near(hover, fill_of("static_hover_" + theme)))
            << theme << ": " << hover[0] << " against " << fill_of("static_hover_" + theme)[0];
        EXPECT_TRUE(near(down, fill_of("static_pressed_" + theme)))
            << theme << ": " << down[0] << " against " << fill_of("static_pressed_" + theme)[0];
    }
}

TEST(GalleryBehaviour, OnlyAnInteractiveTaskTakesAClick) {
    // The first task of each list, checked: the interactive list's, then the read-only one's.
    // The toggle names the task by its marker's place in the source ("[x]" at 2).
    const GalleryRun r = gallery("tasks", "markdown-table", "--theme light --at 1",
                                 R"([{"t": 0.1, "x": 52, "y": 190}, {"t": 0.3, "x": 340, "y": 190}])", true);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.tree);
    EXPECT_EQ(text_of(*r.tree, "log"), "task at 2 unchecked");
}

TEST(GalleryBehaviour, SpaceOnAFocusedSwitchTogglesItAndTheThumbSlides) {
    const GalleryRun before =
        gallery("switch_before", "toggles", "--theme light --at 1", "[" + key(0.1, "Tab") + "]", true);
    const GalleryRun after = gallery("switch_after", "toggles", "--theme light --at 1",
                                     "[" + key(0.1, "Tab") + ", " + key(0.2, " ") + "]", true);
    ASSERT_TRUE(before.tree && after.tree) << before.err << after.err;
    EXPECT_EQ(focused(*after.tree), "switch-0");
    EXPECT_EQ(text_of(*after.tree, "log"), "switch 0 off");
    const double on = rect_of(*before.tree, "switch-0/control/thumb", 0);
    const double off = rect_of(*after.tree, "switch-0/control/thumb", 0);
    EXPECT_LT(off, on) << "the thumb ends at the left";
    EXPECT_GT(off, 0);
}

TEST(GalleryBehaviour, AFieldSelectsAWordCutsItAndUndoesTheCutInOneStep) {
    // Ctrl on this platform is the Command of the script's modifiers.
    const std::string script =
        "[{\"t\": 0.1, \"key\": \"field-plain\"},"
        " {\"t\": 0.2, \"type\": \"type\", \"text\": \"hello world\", \"every\": 0.02}, " +
        key(0.5, "Left", {"cmd", "shift"}) + ", {\"t\": 0.6, \"type\": \"mark\", \"name\": \"selected\"}, " +
        key(0.7, "x", {"cmd"}) + ", " + key(0.8, "Enter") + ", " + key(0.9, "z", {"cmd"}) + ", " +
        key(1.0, "Enter") + "]";
    GalleryRun r = gallery("field_edit", "fields", "--theme light", script, true);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.tree);
    EXPECT_EQ(text_of(*r.tree, "log"),
              "field-plain cut \"world\"\nfield-plain \"hello \"\nfield-plain \"hello world\"");
    // The word drawn selected.
    r = gallery("field_selected", "fields",
                "--theme light --at mark:selected --crop field-plain --snap '" + snap_path("field_selected") +
                    "'",
                script);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_run_golden("field_selected");
}

TEST(GalleryBehaviour, ASecureFieldShowsBulletsAndCopiesNothing) {
    // "world" is cut from the plain field; then everything in the secure field is copied and
    // cut, and the plain field's text is replaced by a paste: it is still "world". (A paste is
    // asked for by the key's code, as a keyboard sends it.)
    const std::string script = "[{\"t\": 0.1, \"key\": \"field-plain\"},"
                               " {\"t\": 0.2, \"type\": \"type\", \"text\": \"world\", \"every\": 0.02}, " +
                               key(0.4, "a", {"cmd"}) + ", " + key(0.45, "x", {"cmd"}) +
                               ", {\"t\": 0.5, \"key\": \"field-secure\"}, " + key(0.6, "a", {"cmd"}) + ", " +
                               key(0.65, "c", {"cmd"}) + ", " + key(0.7, "x", {"cmd"}) + ", " +
                               key(0.75, "Enter") + ", {\"t\": 0.8, \"key\": \"field-plain\"}, " +
                               R"({"t": 0.9, "type": "key", "name": "v", "cmd": true, "code": "cmd+v"}, )" +
                               key(1.2, "Enter") + "]";
    const GalleryRun r = gallery(
        "secure", "fields", "--theme light --crop field-secure --snap '" + snap_path("secure_bullets") + "'",
        script, true);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.tree);
    EXPECT_EQ(text_of(*r.tree, "log"),
              "field-plain cut \"world\"\nfield-secure holds 7 bytes\nfield-plain \"world\"");
    EXPECT_EQ(base::test_support::read_file(scratch() / "secure.tree.json").find("hunter2"),
              std::string::npos);
    expect_run_golden("secure_bullets");
}

// A script: the events in order, each an object.
std::string script_of(const std::vector<std::string>& events) {
    std::string s = "[";
    for (std::size_t i = 0; i < events.size(); ++i)
        s += (i ? ", " : "") + events[i];
    return s + "]";
}

std::string click_key(double t, const std::string& key) {
    return "{\"t\": " + std::to_string(t) + ", \"key\": \"" + key + "\"}";
}

std::string click_point(double t, int x, int y) {
    return "{\"t\": " + std::to_string(t) + ", \"x\": " + std::to_string(x) +
           ", \"y\": " + std::to_string(y) + "}";
}

std::string mark(double t, const std::string& name) {
    return "{\"t\": " + std::to_string(t) + ", \"type\": \"mark\", \"name\": \"" + name + "\"}";
}

TEST(GalleryBehaviour, AClickOpensTheMenuAndItsKeysSkipTheRowsThatCantBeChosen) {
    // The legacy menu's rows: label0, New card 1, Find 2, Locked 3 (disabled), sep4, Wrap lines 5
    // (checked, where focus enters), Show hidden 6, Export as 7. Opened by a click, the menu
    // shows no focus ring: the first arrow only shows where focus is.
    struct Case {
        const char* name;
        std::vector<const char*> keys;
        const char* focus;
    };
    const Case cases[] = {
        {"menu_opened", {}, "edit-item5"},
        {"menu_shown", {"Down"}, "edit-item5"},
        {"menu_up", {"Down", "Up"}, "edit-item2"},
        {"menu_up_up", {"Down", "Up", "Up"}, "edit-item1"},
        {"menu_down", {"Down", "Down"}, "edit-item6"},
        {"menu_up_down", {"Down", "Up", "Down"}, "edit-item5"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> events{click_key(0.1, "edit-button")};
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            events.push_back(key(0.5 + 0.1 * static_cast<double>(i), c.keys[i]));
        const GalleryRun r = gallery(c.name, "menus", "--theme light --at 1", script_of(events), true);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        ASSERT_TRUE(r.tree) << c.name;
        EXPECT_NE(element(*r.tree, "edit-menu"), nullptr) << c.name << ": the click opened the menu";
        EXPECT_EQ(focused(*r.tree), c.focus) << c.name;
        EXPECT_EQ(text_of(*r.tree, "log"), "") << c.name;
    }
}

TEST(GalleryBehaviour, ReturnChoosesTheRowAndFocusGoesBackToTheTrigger) {
    const std::string script =
        script_of({click_key(0.1, "edit-button"), key(0.5, "Down"), key(0.6, "Up"), key(0.7, "Enter")});
    const GalleryRun r = gallery("menu_chosen", "menus", "--theme light --at 1.5", script, true);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.tree);
    EXPECT_EQ(text_of(*r.tree, "log"), "chose Find");
    EXPECT_EQ(element(*r.tree, "edit-menu"), nullptr) << "the gallery closed the menu";
    EXPECT_EQ(focused(*r.tree), "edit-button");
}

TEST(GalleryBehaviour, EscapeOrAClickOnTheScrimClosesTheMenuAndItFadesOut) {
    for (bool escape : {true, false}) {
        const std::string name = escape ? "menu_escape" : "menu_scrim";
        const std::string script = script_of({click_key(0.1, "file-button"), mark(0.6, "closing"),
                                              escape ? key(0.6, "Escape") : click_point(0.6, 900, 600)});
        // A tenth of a second after: still there and leaving; the picture shows it faded.
        std::string args = "--theme light --at mark:closing+0.1";
        if (escape)
            args += " --crop file-menu --snap '" + snap_path("menu_fading") + "'";
        GalleryRun r = gallery(name, "menus", args, script, true);
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        ASSERT_TRUE(r.tree) << name;
        EXPECT_EQ(text_of(*r.tree, "log"), "menu closed") << name;
        const base::json::Value* list = element(*r.tree, "file-menu");
        ASSERT_NE(list, nullptr) << name;
        const base::json::Value* exiting = list->find("exiting");
        EXPECT_TRUE(exiting && exiting->as_bool() && *exiting->as_bool()) << name;
        if (escape)
            expect_run_golden("menu_fading");
        // Later, gone.
        r = gallery(name + "_gone", "menus", "--theme light --at 1.5", script, true);
        ASSERT_TRUE(r.tree) << name << ": " << r.err;
        EXPECT_EQ(element(*r.tree, "file-menu"), nullptr) << name;
    }
}

TEST(GalleryBehaviour, AnOpenDialogKeepsTabInsideAndTakesAClickOutsideOnlyWhenAsked) {
    // Tab walks the dialog's own controls only, round and round.
    std::vector<std::string> stops;
    for (int tabs = 1; tabs <= 4; ++tabs) {
        std::vector<std::string> events;
        for (int i = 0; i < tabs; ++i)
            events.push_back(key(0.1 + 0.1 * i, "Tab"));
        const std::string name = "dialog_tab" + std::to_string(tabs);
        const GalleryRun r = gallery(name, "dialog", "--theme light --at 1", script_of(events), true);
        ASSERT_TRUE(r.tree) << name << ": " << r.err;
        stops.push_back(focused(*r.tree));
    }
    EXPECT_EQ(stops[3], stops[0]) << "three stops, then the first again";
    std::sort(stops.begin(), stops.begin() + 3);
    EXPECT_EQ(std::vector<std::string>(stops.begin(), stops.begin() + 3),
              (std::vector<std::string>{"cancel", "close", "delete"}));

    // A click outside the dialog, on its scrim.
    for (bool outside : {false, true}) {
        const std::string scene = outside ? "dialog-outside" : "dialog";
        const GalleryRun r = gallery("dialog_click_" + scene, scene, "--theme light --at 1.5",
                                     script_of({click_point(0.3, 20, 660)}), true);
        ASSERT_TRUE(r.tree) << scene << ": " << r.err;
        EXPECT_EQ(text_of(*r.tree, "log"), outside ? "dialog closed" : "") << scene;
        EXPECT_EQ(element(*r.tree, "delete-dialog") != nullptr, !outside) << scene;
    }
}

// ---- the window shell ----

double pane_width(const GalleryRun& r) { return r.tree ? rect_of(*r.tree, "/sidebar-pane", 2) : -1; }

std::string drag_key(double t, const std::string& key, int dx) {
    return "{\"t\": " + std::to_string(t) + ", \"type\": \"drag\", \"key\": \"" + key +
           "\", \"dx\": " + std::to_string(dx) + "}";
}

TEST(GalleryShell, TheShellAndTheSidebarInBothAppearances) {
    struct Shot {
        const char* name;
        const char* scene;
        const char* script;
        const char* at;
    };
    // "opening": 0.1 s after the closed sidebar's toggle was clicked, on its way out.
    // "peeking": the pointer has dwelt at the leading edge; the closed sidebar slid in over the
    // page, raised on its surface. "sidebar" shows a row lifted on its way down past the next
    // one, drawn above it, and that row moved up to make room.
    const Shot shots[] = {
        {"shell_open", "shell", "", "1"},
        {"shell_closed", "shell-closed", "", "1"},
        {"shell_inset", "shell-inset", "", "1"},
        {"shell_opening", "shell-closed", R"([{"t": 0.5, "key": "sidebar-toggle"}])", "0.6"},
        {"shell_peeking", "shell-closed", R"([{"t": 0.1, "type": "move", "x": 4, "y": 400}])", "1.2"},
        {"sidebar", "sidebar", "", "1"},
    };
    for (const Shot& shot : shots)
        for (const char* theme : {"light", "dark"}) {
            const std::string name = std::string(shot.name) + "_" + theme;
            const GalleryRun r = gallery(name, shot.scene,
                                         "--theme " + std::string(theme) + " --fps 20 --at " + shot.at +
                                             " --snap '" + snap_path(name) + "'",
                                         shot.script);
            ASSERT_EQ(r.status, 0) << name << ": " << r.err;
            expect_run_golden(name);
        }
}

TEST(GalleryShell, TheToggleAndCtrlShiftBCloseTheSidebarAndOpenItAgain) {
    struct Case {
        const char* name;
        const char* scene;
        std::string script;
        const char* at;
        double min, max; // the sidebar pane's width then
    };
    const std::string toggle = R"({"t": 0.1, "key": "sidebar-toggle"})";
    const std::string again = R"({"t": 1.3, "key": "sidebar-toggle"})";
    const Case cases[] = {
        {"on its way", "shell", script_of({toggle}), "0.2", 1, 231},
        {"closed within a second", "shell", script_of({toggle}), "1.1", 0, 0},
        {"open again at its width", "shell", script_of({toggle, again}), "2.5", 232, 232},
        // With focus in the window: on a page row, or on the closed sidebar's toggle.
        {"Ctrl+Shift+B", "shell",
         script_of({click_key(0.05, "page-row-fields"), key(0.2, "b", {"cmd", "shift"})}), "1.3", 0, 0},
        {"Ctrl+Shift+B opens", "shell-closed", script_of({key(0.05, "Tab"), key(0.2, "b", {"cmd", "shift"})}),
         "1.3", 232, 232},
    };
    for (const Case& c : cases) {
        const GalleryRun r =
            gallery("toggle", c.scene, std::string("--theme light --fps 20 --at ") + c.at, c.script, true);
        ASSERT_TRUE(r.tree) << c.name << ": " << r.err;
        EXPECT_GE(pane_width(r), c.min) << c.name;
        EXPECT_LE(pane_width(r), c.max) << c.name;
    }
}

TEST(GalleryShell, TheGripResizesWithinItsLimitsCollapsesAndResets) {
    struct Case {
        const char* name;
        std::string script;
        double width;
    };
    const Case cases[] = {
        {"wider", script_of({drag_key(0.1, "sidebar-grip", 100)}), 332},
        {"at most 480", script_of({drag_key(0.1, "sidebar-grip", 400)}), 480},
        {"at least 160", script_of({drag_key(0.1, "sidebar-grip", -100)}), 160},
        {"collapsed below 80", script_of({drag_key(0.1, "sidebar-grip", -160)}), 0},
        {"a double click resets",
         script_of({drag_key(0.1, "sidebar-grip", 100),
                    R"({"t": 1.0, "type": "double-click", "key": "sidebar-grip"})"}),
         232},
    };
    for (const Case& c : cases) {
        const GalleryRun r = gallery("grip", "shell", "--theme light --fps 20 --at 2.5", c.script, true);
        ASSERT_TRUE(r.tree) << c.name << ": " << r.err;
        EXPECT_NEAR(pane_width(r), c.width, 0.5) << c.name;
    }
}

TEST(GalleryShell, ADwellAtTheLeadingEdgePeeksTheSidebarInAndLeavingSendsItAway) {
    struct Case {
        const char* name;
        std::string script;
        const char* at;
        const char* overlay; // the peek place in the tree then
    };
    const std::string dwell = R"({"t": 0.1, "type": "move", "x": 4, "y": 400})";
    const std::string leave = R"({"t": 1.0, "type": "move", "x": 800, "y": 400})";
    const Case cases[] = {
        {"waiting", script_of({}), "1", "sidebar-peek-edge"},
        {"too short a dwell", script_of({dwell}), "0.3", "sidebar-peek-edge"},
        {"held in", script_of({dwell}), "0.9", "sidebar-peek-hold"},
        {"gone after the hold delay", script_of({dwell, leave}), "2", "sidebar-peek-edge"},
    };
    for (const Case& c : cases) {
        const GalleryRun r = gallery("peek", "shell-closed",
                                     std::string("--theme light --fps 20 --at ") + c.at, c.script, true);
        ASSERT_TRUE(r.tree) << c.name << ": " << r.err;
        EXPECT_NE(element(*r.tree, c.overlay), nullptr) << c.name;
        EXPECT_EQ(pane_width(r), 0) << c.name << ": a peek never opens the pane";
    }
}

TEST(GalleryShell, DownAndUpMoveTheSelectionThroughTheSidebarAndFocusFollows) {
    struct Case {
        std::vector<std::string> keys;
        const char* selected;
    };
    const Case cases[] = {
        {{"Down"}, "page-row-fields"},
        {{"Down", "Down", "Down"}, "page-row-rolling"},
        {{"Down", "Up"}, "page-row-buttons"},
        {{"Up"}, "page-row-buttons"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> events = {click_key(0.1, "page-row-buttons")};
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            events.push_back(key(0.4 + 0.2 * double(i), c.keys[i]));
        const GalleryRun r =
            gallery("rows", "shell", "--theme light --fps 20 --at 1.5", script_of(events), true);
        ASSERT_TRUE(r.tree) << c.selected << ": " << r.err;
        EXPECT_EQ(focused(*r.tree), c.selected);
        EXPECT_EQ(text_of(*r.tree, "title"), std::string(c.selected).substr(9))
            << "the toolbar names the page";
    }
}

} // namespace
