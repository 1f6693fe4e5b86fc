// The window's frames drawn as the window draws them, through the renderer's kept frame, where
// only what changed is drawn anew: after a key typed into the card editor, a card hovered and
// the cards grid scrolled by the wheel, and every frame of an answered card's flight, the kept
// frame equals the same frame drawn whole, pixel for pixel (lavapipe under ctest).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/view/tests/lived_in_window.hpp"
#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/host/input.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/quarn/runtime/draw/draw.hpp"
#include "quarn/quarn/runtime/frame/runtime.hpp"
#include "quarn/quarn/runtime/frame/viewport.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/testing/gpu/device.hpp"
#include "quarn/quarn/testing/png_image.hpp"

namespace {

using kestrin_desktop::state::App;
using quarn::gpu::Format;
using quarn::keys::Key;
using quarn::keys::KeyEvent;

constexpr std::int64_t NOW = 1'773'144'000'000;
constexpr std::uint32_t W = 1040, H = 680;

quarn::render::Gpu& gpu() { return quarn::testing::gpu::default_gpu(); }

class KeptFrame : public ::testing::Test {
  protected:
    void SetUp() override {
        rt = kestrin_desktop::view::testing::lived_in_window(NOW, W, H);
        renderer = std::make_unique<quarn::render::Renderer>(gpu().device, Format::Rgba8Srgb);
        settle(90);
    }

    // `n` frames, the last drawn.
    void settle(int n) {
        for (int i = 1; i < n; ++i)
            rt->frame(1.0 / 60);
        frame();
    }

    quarn::render::F4 clear() const {
        const auto c = quarn::runtime::root_clear_color(rt->core(), false, true);
        return {c[0], c[1], c[2], c[3]};
    }

    // One frame of the runtime, drawn as the window draws it into its kept frame; on the frames
    // a test checks, also drawn whole by the same renderer, and the two compared.
    void frame(bool check = false, double dt = 1.0 / 60) {
        rt->frame(dt);
        auto& dev = gpu().device;
        auto kept = quarn::render::Offscreen::with_format(dev, W, H, Format::Rgba8Srgb);
        auto encoder = dev->encoder();
        quarn::runtime::draw::draw_kept(rt->core(), *renderer, *encoder, kept.texture, clear());
        kept.copy_to(*encoder);
        renderer->submit(std::move(encoder));
        const std::vector<std::uint8_t> partial = kept.read(*dev);
        if (!check)
            return;
        redrawn += renderer->counters().redrawn;
        ++checked;
        auto whole = quarn::render::Offscreen::with_format(dev, W, H, Format::Rgba8Srgb);
        encoder = dev->encoder();
        renderer->draw(*encoder, whole.texture, clear());
        whole.copy_to(*encoder);
        renderer->submit(std::move(encoder));
        const std::vector<std::uint8_t> full = whole.read(*dev);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < full.size(); i += 4)
            differ += std::memcmp(&partial[i], &full[i], 4) != 0;
        EXPECT_EQ(differ, 0u) << "frame " << checked;
        if (differ && !saved) {
            saved = true;
            namespace png = quarn::testing;
            const std::string at = std::string(ACTUAL_DIR) + "/kept_" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
            (void)png::write_png(at + ".partial.png", {W, H, png::Channels::Rgba, partial});
            (void)png::write_png(at + ".whole.png", {W, H, png::Channels::Rgba, full});
        }
    }

    // The centre of the element keyed `key`.
    std::pair<float, float> centre(std::string_view key) const {
        for (const auto& n : rt->core().nodes)
            if (n.key && *n.key == key)
                return {(n.rect.x + n.rect.right()) / 2, (n.rect.y + n.rect.bottom()) / 2};
        ADD_FAILURE() << "no element keyed " << key;
        return {0, 0};
    }

    // The frames checked drew something anew, and not all of the window each time.
    void expect_partial() const {
        ASSERT_GT(checked, 0);
        EXPECT_GT(redrawn, 0u);
        EXPECT_LT(redrawn, std::uint64_t(checked) * W * H);
    }

    std::unique_ptr<quarn::runtime::Runtime<App>> rt;
    std::unique_ptr<quarn::render::Renderer> renderer;
    std::uint64_t redrawn = 0;
    int checked = 0;
    bool saved = false;
};

TEST_F(KeptFrame, AKeyTypedIntoTheCardEditor) {
    rt->set_state([](App& a) { a.new_card(); });
    settle(60);
    for (const char* text : {"h", "o", "l", "a"}) {
        quarn::runtime::keys::key_down(rt->core(), KeyEvent(Key::text(text), {}));
        for (int i = 0; i < 3; ++i)
            frame(true);
    }
    EXPECT_EQ(rt->state().editor->sides.front().edit.text(), "hola");
    expect_partial();
}

TEST_F(KeptFrame, ACardHoveredOnTheGrid) {
    const auto [x, y] = centre("grid-scroll");
    quarn::runtime::pointer::on_pointer_moved(rt->core(), true, x, y);
    for (int i = 0; i < 20; ++i)
        frame(true);
    expect_partial();
}

TEST_F(KeptFrame, TheGridScrolledByTheWheel) {
    const auto [x, y] = centre("grid-scroll");
    quarn::runtime::pointer::on_pointer_moved(rt->core(), true, x, y);
    settle(30);
    for (int notch = 0; notch < 4; ++notch) {
        quarn::host::wheel(rt->core(), 0, -40, 0);
        for (int i = 0; i < 6; ++i)
            frame(true);
    }
    expect_partial();
}

TEST_F(KeptFrame, AnAnsweredCardFliesOff) {
    rt->set_state([](App& a) { a.start_review(std::nullopt); });
    settle(60);
    quarn::runtime::keys::key_down(rt->core(), KeyEvent(Key::text("2"), {}));
    for (int i = 0; i < 18; ++i)
        frame(true);
    EXPECT_EQ(rt->state().session->answered, 1);
    expect_partial();
}

} // namespace
