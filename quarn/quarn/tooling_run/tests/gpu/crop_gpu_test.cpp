// A snapshot cropped to one element: the runner finds the element in the runtime's listing and
// keeps just its pixels, compared with a reviewed golden.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../demo_run.hpp"
#include "base/json/read.hpp"
#include "quarn/quarn/testing/golden.hpp"

using namespace quarn::testing;

TEST(CropRun, ASnapshotCroppedToTheButtonHoldsJustTheButton) {
    Folder dir;
    const std::string snap = dir / "go.png";
    const std::string tree = dir / "go.tree.json";
    const DemoRun r = run_demo("--scale 2 --snap '" + snap + "' --tree '" + tree + "' --crop go");
    ASSERT_EQ(r.status, 0) << r.err;
    auto png = read_png(snap, Channels::Rgba);
    ASSERT_TRUE(png.ok()) << png.error().message;

    // The button's listed rect at twice its size, its edges rounded outwards to whole pixels.
    auto doc = base::json::parse(read_text(tree));
    ASSERT_TRUE(doc);
    const base::json::Value* go = nullptr;
    for (const base::json::Value& e : *doc->find("elements")->as_array())
        if (const auto* key = e.find("key"); key && *key->as_string() == "go")
            go = &e;
    ASSERT_TRUE(go);
    const auto& rect = *go->find("rect")->as_array();
    const double x = *rect[0].as_f64(), y = *rect[1].as_f64(), w = *rect[2].as_f64(), h = *rect[3].as_f64();
    EXPECT_EQ(png->width, std::uint32_t(std::ceil((x + w) * 2) - std::floor(x * 2)));
    EXPECT_EQ(png->height, std::uint32_t(std::ceil((y + h) * 2) - std::floor(y * 2)));

    // Lavapipe draws the same pixels run after run; the slack covers text edges only.
    expect_matches_golden("snapshot_crop_go", png->view(), {TOOLING_RUN_GOLDEN, testing::TempDir(), 3, 2});
}
