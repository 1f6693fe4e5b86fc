// The --tree document of a small window: its reviewed golden, the layout target that shows
// only while a box animates, and the rounding and presence rules of an element's members.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "base/json/read.hpp"
#include "demo_run.hpp"
#include "quarn/quarn/tooling_run/tree.hpp"
#include "quarn/quarn/video/video.hpp"
#include "window_fixture.hpp"

namespace {

using namespace quarn;
using tooling_fixture::State;
using tooling_fixture::window;

// Binary mode keeps the bytes as they are for an exact comparison. A missing file reads as an
// empty string, so a lost golden fails the comparison instead of passing.
std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(Tree, MatchesItsReviewedGolden) {
    auto rt = window();
    // The frame time is fixed at 0.5, so the text doesn't change from run to run.
    const std::string text = tooling::tree_text(rt->core(), 0.5, std::nullopt);
    const std::string path = std::string(TOOLING_RUN_GOLDEN) + "/tree.json";
    if (std::getenv("QUARN_UPDATE_GOLDENS")) {
        std::ofstream(path, std::ios::binary) << text;
        // Skips instead of passing, so a run that rewrote the golden isn't mistaken for one that
        // checked it.
        GTEST_SKIP() << "rewrote " << path;
    }
    EXPECT_EQ(text, read(path)) << "QUARN_UPDATE_GOLDENS=1 rewrites it";
    EXPECT_NE(text.back(), '\n');
}

// Index 2 of "rect" and "target" is the width: "rect" says where the box is drawn now, "target"
// where its layout will end.
TEST(Tree, TargetShowsOnlyWhileLayoutAnimates) {
    auto rt = window();
    rt->set_state([](State& s) { s.wide = true; });
    // One frame of 1/60 s is enough to leave 100 points and far too short to reach 200, so the box
    // is caught on its way.
    rt->frame(1.0 / 60);
    auto moving = base::json::parse(tooling::tree_text(rt->core(), 1.0 / 60, std::nullopt));
    ASSERT_TRUE(moving);
    // Points into the parsed document, so `moving` has to outlive it; further down it is pointed
    // into `rest` instead.
    const base::json::Value* box = element(*moving, "box");
    ASSERT_TRUE(box && box->find("target")) << "the box springs towards 200 points";
    const double drawn = *box->find("rect")->as_array()->at(2).as_f64();
    EXPECT_EQ(*box->find("target")->as_array()->at(2).as_f64(), 200);
    EXPECT_GT(drawn, 100);
    EXPECT_LT(drawn, 200);
    EXPECT_TRUE(box->find("moving"));
    EXPECT_FALSE(element(*moving, "half")->find("target"));

    // Runs until frame() reports that no more are needed; the bound of 600 frames, ten seconds,
    // stops a window that never settles from hanging the test.
    for (int i = 0; i < 600 && rt->frame(1.0 / 60); ++i) {
    }
    auto rest = base::json::parse(tooling::tree_text(rt->core(), 10, std::nullopt));
    ASSERT_TRUE(rest);
    box = element(*rest, "box");
    EXPECT_FALSE(box->find("target"));
    EXPECT_FALSE(box->find("moving"));
    EXPECT_EQ(*box->find("rect")->as_array()->at(2).as_f64(), 200);
    EXPECT_FALSE(*rest->find("animating")->as_bool());
}

TEST(Tree, TextAFlightLandsOnIsListedWhereTheFlightDrawsIt) {
    auto rt = window();
    quarn::flight::TextFlight f = quarn::flight::TextFlight::launch(
        "row/title", "greeting", {100, 150, 40, 16}, {0, 0, 300, 200}, {}, 2, 0);
    // The flight's present place is set by hand and no frame is run, so the expected numbers don't
    // hang on how a flight moves.
    f.current = {50, 80, 45, 18};
    // The clip ends at y = 90 while the text reaches 80 + 18 = 98. The height expected below is
    // still 18: the rectangle is listed whole, not cut to the clip.
    f.clip = {0, 0, 300, 90};
    // The second value belongs to the text being landed on, and is the one reported as its
    // opacity.
    f.alphas_now = {0, 0.5f};
    rt->core().flights.texts.push_back(f);
    auto tree = base::json::parse(tooling::tree_text(rt->core(), 0, std::nullopt));
    ASSERT_TRUE(tree);
    const base::json::Value* greeting = element(*tree, "greeting");
    ASSERT_TRUE(greeting);
    const auto number = [&](const char* key, std::size_t k) {
        return *greeting->find(key)->as_array()->at(k).as_f64();
    };
    EXPECT_EQ(number("rect", 0), 50);
    EXPECT_EQ(number("rect", 1), 80);
    EXPECT_EQ(number("rect", 3), 18);
    EXPECT_EQ(*greeting->find("opacity")->as_f64(), 0.5) << "as far as it has faded in";
    EXPECT_EQ(*greeting->find("scale")->as_f64(), 1);
    EXPECT_TRUE(greeting->find("moving"));
    EXPECT_TRUE(greeting->find("revealing"));
    EXPECT_FALSE(element(*tree, "box")->find("revealing"));
}

// Each row changes one member of a plain record and looks for a piece of the written object. Where
// a piece ends in a comma, the comma pins the whole number: "0.5," can't match 0.51.
TEST(Tree, ElementMembersRoundAndAppearByTheirRules) {
    struct Case {
        const char* name;
        void (*set)(tooling::ElementRecord&);
        const char* expect; // a piece of the compact object
        bool present;
    };
    // Opacity and scale are rounded as 32-bit floats and then widened, hence 0.3330000042915344
    // for 0.333. Hover and press keep two decimals: 0.006 becomes 0.01, and 0.0005 is left out. A
    // target appears only once it is clearly off the rectangle: 0.005 is too little, 0.02 is
    // enough.
    const Case cases[] = {
        {"opacity 0.5", [](tooling::ElementRecord& e) { e.opacity = 0.5f; }, "\"opacity\":0.5,", true},
        {"opacity rounds in 32 bits", [](tooling::ElementRecord& e) { e.opacity = 0.3333f; },
         "\"opacity\":0.3330000042915344,", true},
        {"NaN opacity",
         [](tooling::ElementRecord& e) { e.opacity = std::numeric_limits<float>::quiet_NaN(); },
         "\"opacity\":null,", true},
        {"hover 0.0005", [](tooling::ElementRecord& e) { e.hover = 0.0005f; }, "\"hover\"", false},
        {"hover 0.006", [](tooling::ElementRecord& e) { e.hover = 0.006f; }, "\"hover\":0.01,", true},
        {"press rounds half away", [](tooling::ElementRecord& e) { e.press = 0.125f; }, "\"press\":0.13,",
         true},
        {"target 0.005 off", [](tooling::ElementRecord& e) { e.target[0] += 0.005f; }, "\"target\"", false},
        {"target 0.02 off", [](tooling::ElementRecord& e) { e.target[0] += 0.02f; },
         "\"target\":[10.02,20.0,30.0,40.0]", true},
        {"scale to 4 decimals", [](tooling::ElementRecord& e) { e.scale = 0.98765f; },
         "\"scale\":0.9876999855041504", true},
        {"no loop", [](tooling::ElementRecord&) {}, "\"loopPhase\":null,", true},
        {"loop phase unrounded", [](tooling::ElementRecord& e) { e.loop_phase = 0.123456789; },
         "\"loopPhase\":0.123456789,", true},
        {"secure", [](tooling::ElementRecord& e) { e.secure = true; }, "\"secure\":true", true},
        {"expanded not said", [](tooling::ElementRecord&) {}, "\"expanded\"", false},
        {"collapsed", [](tooling::ElementRecord& e) { e.expanded = el::OptionalFlag::No; },
         "\"expanded\":false,", true},
        {"the selected item", [](tooling::ElementRecord& e) { e.item_selected = true; },
         "\"itemSelected\":true,", true},
    };
    for (const Case& c : cases) {
        // A fresh record for each case, so no change carries over to the next.
        tooling::ElementRecord e;
        e.path = "0/1";
        e.role = "group";
        e.fill = el::Color{0, 0, 0, 1};
        // Target and rectangle start out equal, so "target" is absent unless a case moves it.
        e.rect = e.target = {10, 20, 30, 40};
        c.set(e);
        std::string out;
        base::json::Writer w(out);
        tooling::element_json(w, e);
        EXPECT_EQ(out.find(c.expect) != std::string::npos, c.present) << c.name << ": " << out;
    }
}

// The members of each window are written in key order, but the windows themselves keep the order
// they are passed in: the palette stays before the inspector.
TEST(Tree, ADesktopListsEveryWindowLastInKeyOrder) {
    auto rt = window();
    const std::vector<tooling::TreeWindow> windows = {
        {"main", {0, 0, 300, 200}, true, false},
        {"palette", {-12.5f, 40, 0.1f, 90}, false, false},
        {"inspector", {320, 0, 120, 200}, true, true},
    };
    const std::string text = tooling::tree_text(rt->core(), 0, std::nullopt, windows);
    auto tree = base::json::parse(text);
    ASSERT_TRUE(tree) << text;
    // Parsing sorts members, so their written order is read from the text.
    const std::size_t at = text.find("\"windows\"");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_LT(text.find("\"warnings\""), at);
    EXPECT_EQ(text.find("\"elements\"", at), std::string::npos) << "last of the window's members";
    std::size_t last = at;
    // Each search starts at "windows", since names like these may also occur earlier in the
    // document. Every position must lie beyond the one before it.
    for (const char* member : {"\"focused\"", "\"frame\"", "\"key\"", "\"visible\""}) {
        const std::size_t next = text.find(member, at);
        EXPECT_GT(next, last) << member;
        last = next;
    }
    const auto& listed = *tree->find("windows")->as_array();
    ASSERT_EQ(listed.size(), 3u) << "the hidden palette too";
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].as_object()->size(), 4u);
        EXPECT_EQ(*listed[i].find("key")->as_string(), windows[i].key);
        EXPECT_EQ(*listed[i].find("visible")->as_bool(), windows[i].visible);
        EXPECT_EQ(*listed[i].find("focused")->as_bool(), windows[i].focused);
        // The expected value is widened from float in the same way as the written one, so the
        // comparison can be exact even for 0.1f.
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ(*listed[i].find("frame")->as_array()->at(k).as_f64(), double(windows[i].frame[k]));
    }
    // A 32-bit width is written widened, as every float of the tree.
    EXPECT_NE(text.find("0.10000000149011612"), std::string::npos) << text;
    // Without a list of windows the member is left out altogether, not written empty.
    EXPECT_EQ(tooling::tree_text(rt->core(), 0, std::nullopt).find("\"windows\""), std::string::npos);
}

// Facts and 2 × 2 grey pictures for every asset; players can't be made.
struct Grey final : video::Backend {
    // Ignores the time asked for and returns the same picture each time: 2 × 2 pixels at 4 bytes
    // make the 16 bytes of plane0.
    struct Decoder final : video::FrameDecoder {
        base::Result<native_surface::FrameBytes> decode(double, std::uint32_t) override {
            native_surface::FrameBytes b;
            b.width = b.height = 2;
            b.plane0.assign(16, 0x80);
            return b;
        }
    };
    base::Result<video::Probe> probe(const video::Source&, std::span<const video::Header>, bool) override {
        // The duration of 2.5 s and the 64 × 36 size come back in the tree's "video" member below;
        // the size is the probed one, not that of the decoded picture.
        return video::Probe{{2.5, 1.0 / 30.0, video::Size{64, 36}}, std::make_unique<Decoder>()};
    }
    base::Result<std::unique_ptr<video::LivePlayer>>
    make_player(const video::Source&, std::span<const video::Header>, bool) override {
        // With no live player to be had, playback has to go through the decoder, which follows the
        // window's clock and not real time.
        return base::Error::invalid_params("no players here");
    }
};

TEST(Tree, AnElementShowingAVideoCarriesItsPlayer) {
    auto clip =
        video::Shared::create({video::Source::path("/clips/a.mp4"), {}, false, std::make_shared<Grey>()});
    const native_surface::NativeSurface surface({nullptr, nullptr, false, clip});
    clip->set_looping(true);
    clip->play();
    auto rt = window();
    // The state gets a copy of the surface, yet the checks below read frames from the original:
    // both share the same clip.
    rt->set_state([&](State& s) { s.clip = surface; });
    // Each frame pulls the video along the window's virtual clock and asks for the next.
    rt->frame(1.0 / 60);
    // The first frame starts the clip at 0 and this one moves it on by 0.5 s, hence "time":0.5 and
    // a second picture, seq 2.
    rt->frame(0.5);
    EXPECT_TRUE(rt->core().flags.another_frame);
    EXPECT_TRUE(rt->core().anim.bits & runtime::anim::VIDEO);
    ASSERT_TRUE(surface.latest_frame());
    EXPECT_EQ(surface.latest_frame()->frame->seq, 2u);
    auto tree = base::json::parse(tooling::tree_text(rt->core(), rt->core().time, std::nullopt));
    ASSERT_TRUE(tree);
    const base::json::Value* shown = element(*tree, "clip");
    ASSERT_TRUE(shown && shown->find("video"));
    std::string text;
    base::json::Writer w(text);
    // Writes the parsed member back out, so the whole object can be compared as one string.
    w.value(*shown->find("video"));
    EXPECT_EQ(text, "{\"duration\":2.5,\"kind\":\"video\",\"looping\":true,\"muted\":false,\"rate\":1.0,"
                    "\"size\":[64,36],\"state\":\"playing\",\"time\":0.5}");
    EXPECT_FALSE(element(*tree, "box")->find("video"));
    // Paused, it stops asking for frames.
    clip->pause();
    rt->frame(1.0 / 60);
    rt->frame(1.0 / 60);
    EXPECT_FALSE(rt->core().anim.bits & runtime::anim::VIDEO);
}

// Duration and time keep three decimals: 1.23456 becomes 1.235 and 0.0004 becomes 0.0. The rate
// isn't rounded, so 0.1f shows its widened digits. An unknown duration or size is written as null,
// but "error" is present only when there is one.
TEST(Tree, APlayersSnapshotIsRoundedAndSaysWhyItFailed) {
    struct Case {
        const char* name;
        video::VideoSnapshot s;
        const char* expect;
    };
    video::VideoSnapshot failed;
    failed.status = video::Status::Failed;
    failed.error = "no such file: /clips/a.mp4";
    video::VideoSnapshot sound;
    // Turns "kind" into "audio"; there is no picture, so the size stays null.
    sound.audio_only = true;
    sound.status = video::Status::Playing;
    sound.duration = 1.23456;
    sound.time = 0.0004;
    sound.rate = 0.1f;
    sound.muted = true;
    const Case cases[] = {
        {"loading",
         {},
         R"({"duration":null,"kind":"video","looping":false,"muted":false,"rate":1.0,"size":null,"state":"loading","time":0.0})"},
        {"failed", failed,
         R"({"duration":null,"error":"no such file: /clips/a.mp4","kind":"video","looping":false,"muted":false,"rate":1.0,"size":null,"state":"failed","time":0.0})"},
        {"sound", sound,
         R"({"duration":1.235,"kind":"audio","looping":false,"muted":true,"rate":0.10000000149011612,"size":null,"state":"playing","time":0.0})"},
    };
    for (const Case& c : cases) {
        std::string out;
        base::json::Writer w(out);
        tooling::video_json(w, c.s);
        EXPECT_EQ(out, c.expect) << c.name;
    }
}

} // namespace
