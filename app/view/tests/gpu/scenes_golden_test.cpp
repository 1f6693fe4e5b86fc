// The desktop program's demo scenes as its headless runner shows them: `--list-scenes` names
// the 30 in order, each scene's snapshot (1040 × 680, "grid-narrow" 700 × 680, a point a
// pixel) matches its reviewed picture within 2/255 on 99.9 % of pixels, and the element tree
// at the same moment shows the worked values a scene is for. Sample data is made "now", so
// the program runs at 2026-03-10 12:00 UTC (libfaketime; the monotonic clock runs on).
// QUARN_UPDATE_GOLDENS=1 rewrites the pictures.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/view/tests/gpu/probe_golden.hpp"
#include "base/json/read.hpp"
#include "base/test_support/temp_dir.hpp"

namespace scenes_golden {

namespace fs = std::filesystem;

const std::vector<std::string> SCENES = {
    "first-run",
    "review-front",
    "review-revealed",
    "review-graded",
    "review-full-width",
    "review-editing",
    "review-delete",
    "review-move",
    "cram",
    "cram-done",
    "shortcuts",
    "inbox",
    "inbox-revealed",
    "grid",
    "grid-selected",
    "grid-narrow",
    "list",
    "column",
    "history",
    "history-new",
    "view-menu",
    "sort-menu",
    "search",
    "deck-menu",
    "connecting",
    "editor",
    "editor-separate",
    "tag-menu",
    "empty",
    "settings",
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a check reads of one element of the --tree document.
struct Element {
    std::string path, text, fill;
    bool focused = false;
};

struct DesktopRun {
    int status = -1;
    std::string out, err;
    std::vector<Element> elements; // visible ones, in node order
};

// Runs the program headless with `args` at the fixed date, in a folder of its own; with a
// tree asked for, reads it.
DesktopRun run_desktop(const std::string& args, bool tree) {
    base::test_support::TempDir dir;
    const fs::path tree_path = dir.path / "tree.json";
    const std::string cmd = "cd '" + dir.path.string() + "' && XDG_CONFIG_HOME='" + dir.path.string() +
                            "/config' KESTRIN_HOME='" + dir.path.string() +
                            "/home' KESTRIN_DISABLE_UPDATES=1 TZ=UTC DONT_FAKE_MONOTONIC=1 NO_FAKE_STAT=1 "
                            "FAKETIME='2026-03-10 12:00:00' "
                            "LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 '" +
                            KESTRIN_DESKTOP_EXE + "' " + args +
                            (tree ? " --tree '" + tree_path.string() + "'" : "") + " > out 2> err";
    DesktopRun r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(dir.path / "out");
    r.err = read_file(dir.path / "err");
    if (!tree || r.status != 0)
        return r;
    auto doc = base::json::parse(read_file(tree_path));
    if (!doc)
        return r;
    const auto* elements = doc->find("elements");
    if (!elements || !elements->as_array())
        return r;
    for (const auto& e : *elements->as_array()) {
        const auto* opacity = e.find("opacity");
        if (opacity && opacity->as_f64().value_or(1) <= 0)
            continue;
        auto str = [&](std::string_view k) {
            const auto* v = e.find(k);
            return v && v->as_string() ? *v->as_string() : std::string();
        };
        const auto* focused = e.find("focused");
        r.elements.push_back(
            {str("path"), str("text"), str("fill"), focused && focused->as_bool().value_or(false)});
    }
    return r;
}

// The texts of the elements whose path holds `part`, in node order.
std::vector<std::string> texts(const DesktopRun& r, std::string_view part) {
    std::vector<std::string> out;
    for (const auto& e : r.elements)
        if (!e.text.empty() && e.path.find(part) != std::string::npos)
            out.push_back(e.text);
    return out;
}

const Element* element(const DesktopRun& r, std::string_view suffix) {
    for (const auto& e : r.elements)
        if (e.path.size() >= suffix.size() &&
            e.path.compare(e.path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return &e;
    return nullptr;
}

using Strings = std::vector<std::string>;

// What a scene is for, read from its tree.
const std::map<std::string, std::function<void(const DesktopRun&)>> CHECKS = {
    {"review-graded",
     [](const DesktopRun& r) {
         // The second due card: two of its three sides, and the hint that one more is left.
         EXPECT_EQ(texts(r, "/face/side-"), (Strings{"el desayuno", "breakfast"}));
         EXPECT_EQ(texts(r, "/hint"), Strings{"Click or press Space to show the next side"});
     }},
    {"cram-done",
     [](const DesktopRun& r) {
         EXPECT_EQ(texts(r, "crammed/detail"),
                   Strings{"You remembered all 2 cards, in 3 answers. Nothing was scheduled."});
     }},
    {"column",
     [](const DesktopRun& r) {
         EXPECT_EQ(texts(r, "/detail-pad/").size(), 6u) << "three sides, two facts, one tag";
         EXPECT_EQ(texts(r, "/meta-line/"),
                   (Strings{"\u2713 9 REVIEWS \u00b7 2 LAPSES \u00b7 ", "DUE IN 2 DAYS"}));
         EXPECT_EQ(texts(r, "/sides/"),
                   (Strings{"When do you use ser rather than estar?",
                            "Ser for what something is: identity, origin, profession, time.",
                            "Estar for how or where it is: location, mood, the result of a change."}));
     }},
    {"history",
     [](const DesktopRun& r) {
         const Strings answers = texts(r, "/main/answer/label");
         EXPECT_EQ(answers.size(), 6u);
         EXPECT_EQ(std::count(answers.begin(), answers.end(), "Forgot"), 1);
         EXPECT_EQ(texts(r, "fact-Retention/value"), Strings{"83%"});
         EXPECT_EQ(texts(r, "/face/side-0"), Strings{"el desayuno"});
     }},
    {"history-new",
     [](const DesktopRun& r) { EXPECT_EQ(texts(r, "no-reviews/title"), Strings{"No reviews yet."}); }},
    {"tag-menu",
     [](const DesktopRun& r) {
         EXPECT_EQ(texts(r, "/tag-vocab/"), Strings{"#vocab"});
         const Element* draft = element(r, "/tag-draft");
         ASSERT_TRUE(draft);
         EXPECT_TRUE(draft->focused);
         // "e" matches tags beginning with it first; the first is highlighted alone.
         const Strings options = texts(r, "tag-menu-option-");
         ASSERT_FALSE(options.empty());
         EXPECT_EQ(options.front(), "expressions");
         const Element* first = element(r, "/tag-menu-option-expressions");
         const Element* second = element(r, "/tag-menu-option-" + options.at(1));
         ASSERT_TRUE(first && second);
         EXPECT_NE(first->fill, "#00000000");
         EXPECT_EQ(second->fill, "#00000000");
     }},
    {"connecting",
     [](const DesktopRun& r) { EXPECT_EQ(texts(r, "/connecting/"), Strings{"Opening your decks\u2026"}); }},
    {"search",
     [](const DesktopRun& r) {
         const Element* field = element(r, "/search-box/#0/value/search");
         ASSERT_TRUE(field);
         EXPECT_TRUE(field->focused);
     }},
};

TEST(Scenes, TheProgramListsItsThirtyScenesInOrder) {
    const DesktopRun r = run_desktop("--list-scenes", false);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string want;
    for (const auto& s : SCENES)
        want += s + "\n";
    EXPECT_EQ(r.out, want);

    const DesktopRun unknown = run_desktop("--scene nowhere --snap x.png", false);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("no scene nowhere; scenes: first-run, review-front,"), std::string::npos)
        << unknown.err;
}

// The two share one set-up: at one size their trees are the same.
TEST(Scenes, GridAndGridNarrowBuildTheSameState) {
    const std::string at = " --scale 1 --size 1040x680 --at 1 --fps 10";
    const DesktopRun grid = run_desktop("--scene grid" + at, true);
    const DesktopRun narrow = run_desktop("--scene grid-narrow" + at, true);
    ASSERT_EQ(grid.status, 0) << grid.err;
    ASSERT_EQ(narrow.status, 0) << narrow.err;
    ASSERT_GT(grid.elements.size(), 100u);
    ASSERT_EQ(grid.elements.size(), narrow.elements.size());
    for (std::size_t i = 0; i < grid.elements.size(); ++i) {
        EXPECT_EQ(grid.elements[i].path, narrow.elements[i].path);
        EXPECT_EQ(grid.elements[i].text, narrow.elements[i].text) << grid.elements[i].path;
    }
}

class SceneSnapshot : public testing::TestWithParam<std::string> {};

// One second on (ten frames a second settle the same picture as sixty), so answers' flights
// and menus' entrances are over.
TEST_P(SceneSnapshot, MatchesItsPictureAndShowsWhatItIsFor) {
    const std::string& scene = GetParam();
    base::test_support::TempDir dir;
    const std::string picture = (dir.path / "snap.png").string();
    const char* size = scene == "grid-narrow" ? "700x680" : "1040x680";
    const DesktopRun r = run_desktop(
        "--scene " + scene + " --snap '" + picture + "' --scale 1 --size " + size + " --at 1 --fps 10", true);
    ASSERT_EQ(r.status, 0) << r.err;
    kestrin_desktop::view::testing::expect_matches_golden("scene_" + scene, picture);
    if (auto check = CHECKS.find(scene); check != CHECKS.end()) {
        SCOPED_TRACE(scene);
        check->second(r);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneSnapshot, testing::ValuesIn(SCENES),
                         [](const testing::TestParamInfo<std::string>& p) {
                             std::string name;
                             for (char c : p.param)
                                 name += c == '-' ? '_' : c;
                             return name;
                         });

} // namespace scenes_golden
