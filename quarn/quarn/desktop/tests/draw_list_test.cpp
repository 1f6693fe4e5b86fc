// A desktop frame's windows: which are drawn, in what order, and with which shadow.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "placed_window.hpp"
#include "quarn/quarn/desktop/draw_list.hpp"

namespace {

using namespace quarn;
using desktop::Rect;
using desktop_fixture::Placed;

// Checks how draw_list turns a window stack into the entries of one frame. Each test moves Placed
// windows into a WindowStack of scale 2, so sizes in points come back doubled in pixels, and reads
// the entries bottom first. An entry's index is the window's place in the list the stack was built
// from, so it still names the same window after the stacking changes.
constexpr desktop::PixelSize OUTPUT{1600, 1000};

// Keeps just the indices: the position tells when a window is drawn, the value tells which one.
std::vector<std::size_t> drawn(const std::vector<desktop::DrawEntry>& list) {
    std::vector<std::size_t> out;
    for (const desktop::DrawEntry& e : list)
        out.push_back(e.index);
    return out;
}

TEST(DrawList, VisibleWindowsBottomFirstFloatingAboveWithTheirShadows) {
    std::vector<std::unique_ptr<desktop::DesktopWindow>> list;
    // First in the list and yet expected last in the frame, because it floats. Its fields are set
    // before the move, which leaves this pointer null.
    auto panel = std::make_unique<Placed>("panel", Rect{10, 10, 100, 50});
    panel->floating = true;
    panel->shadow = false;
    panel->radius = 4;
    list.push_back(std::move(panel));
    list.push_back(std::make_unique<Placed>("main", Rect{100.3f, 50, 400, 300}));
    list.push_back(std::make_unique<Placed>("hidden", Rect{0, 0, 50, 50}, false));
    list.push_back(std::make_unique<Placed>("inspector", Rect{600, 50, 200.2f, 300}));
    desktop::WindowStack stack(std::move(list), {0, 0}, 2);

    auto frame = desktop::draw_list(stack, OUTPUT, 16384);
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(drawn(*frame), (std::vector<std::size_t>{1, 3, 0}))
        << "hidden left out, the floating panel on top";
    const desktop::DrawEntry& main = (*frame)[0];
    EXPECT_EQ(main.texture, (desktop::PixelSize{800, 600}));
    // 100.3 points × 2 is 200.6, which rounds to 201.
    EXPECT_EQ(main.uniforms.origin[0], 201) << "snapped to the output's pixels";
    // The size is rounded too: 200.2 × 2 is 400.4, so the texture is 400 wide.
    EXPECT_EQ((*frame)[1].texture, (desktop::PixelSize{400, 600}));
    EXPECT_EQ(main.uniforms.out_size[0], 1600);
    // Placed's default radius of 10 points, doubled; the panel's 4 becomes 8 the same way.
    EXPECT_EQ(main.uniforms.radius, 20);
    EXPECT_TRUE(main.shadow);
    const desktop::DrawEntry& top = (*frame)[2];
    EXPECT_FALSE(top.shadow);
    EXPECT_EQ(top.uniforms.radius, 8);
}

TEST(DrawList, AClickRaisedWindowTakesTheKeyShadowInTheSameFrame) {
    std::vector<std::unique_ptr<desktop::DesktopWindow>> list;
    list.push_back(std::make_unique<Placed>("lower", Rect{0, 0, 300, 200}));
    list.push_back(std::make_unique<Placed>("upper", Rect{100, 100, 300, 200}));
    desktop::WindowStack stack(std::move(list), {0, 0}, 2);
    // The three values that tell the key window's shadow from an ordinary one; here sigma is 7
    // against 3.
    const auto shadow = [](const desktop::DrawEntry& e) {
        return std::array<float, 3>{e.uniforms.sigma, e.uniforms.shadow_offset[1], e.uniforms.opacity};
    };
    // blur × s × 0.25 in mask texels, the drop × s, the opacity.
    const std::array<float, 3> key{14 * 2 * 0.25f, 28, 0.5f}, other{6 * 2 * 0.25f, 10, 0.32f};

    auto before = desktop::draw_list(stack, OUTPUT, 16384);
    ASSERT_TRUE(before.ok());
    EXPECT_EQ(drawn(*before), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(shadow((*before)[0]), other);
    EXPECT_EQ(shadow((*before)[1]), key);

    // What a press on the lower window does.
    desktop::raise_and_focus(stack, 0, true, true);
    auto after = desktop::draw_list(stack, OUTPUT, 16384);
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(drawn(*after), (std::vector<std::size_t>{1, 0})) << "drawn last, covering the other";
    // The expected shadows read as before the click, but entry 0 is now window 1 and entry 1 is
    // window 0, so the key shadow has changed owner.
    EXPECT_EQ(shadow((*after)[0]), other);
    EXPECT_EQ(shadow((*after)[1]), key);

    // An inactive application has no key window to stand out.
    stack.active = false;
    auto inactive = desktop::draw_list(stack, OUTPUT, 16384);
    ASSERT_TRUE(inactive.ok());
    EXPECT_EQ(shadow((*inactive)[1]), other);
}

TEST(DrawList, ATextureOverTheGpusLimitEndsTheRun) {
    std::vector<std::unique_ptr<desktop::DesktopWindow>> list;
    list.push_back(std::make_unique<Placed>("main", Rect{0, 0, 300, 200}));
    // 5000 × 10 points doubles to 10000 × 20 pixels, over the limit of 8192 passed below. Window 0
    // needs only 600 × 400, so the error has to name index 1.
    list.push_back(std::make_unique<Placed>("wide", Rect{0, 0, 5000, 10}));
    desktop::WindowStack stack(std::move(list), {0, 0}, 2);
    auto frame = desktop::draw_list(stack, OUTPUT, 8192);
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error().message, "--desktop: window 1 is 10000x20 pixels, over the GPU's 8192 a side");
}

} // namespace
