/*
 * Checks how a window that follows its content asks for a size. With `follow_content` on, a frame
 * files a `WindowSizeRequest` when the content's height differs from the viewport's, and remembers
 * that height in `fitted_height`. The tests play the platform's part: they clear the request and
 * call `set_viewport` or `on_window_resized` as the window would. A resize by the user that strays
 * too far from the remembered height drops it and ends the fit.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/frame/viewport.hpp"

namespace quarn::runtime {

// A window whose content is a column of one block, `height` points tall.
struct Block {
    float height = 100;
};

template class Runtime<Block>;

namespace {

std::unique_ptr<Runtime<Block>> fitted_window(float window_height) {
    auto rt = Runtime<Block>::make(
        Block{},
        [](const Block& b, cx::Cx&) {
            return el::col().key("root").child(el::el().key("b").height(b.height));
        },
        300, window_height, 2);
    // Set before the first frame, since that frame already makes the first fit.
    rt->core().options.follow_content = true;
    rt->frame(0);
    return rt;
}

TEST(ContentFit, TheWindowIsAskedForItsContentsHeightInWholePixelsOnlyWhenThatChanges) {
    auto rt = fitted_window(400);
    RuntimeCore& core = rt->core();
    // The first fit doesn't animate.
    WindowSizeRequest& r = core.options.window_size;
    EXPECT_TRUE(r.pending);
    EXPECT_EQ(r.width, 300);
    EXPECT_EQ(r.height, 100);
    EXPECT_FALSE(r.animate);
    EXPECT_EQ(core.fitted_height, 100);

    // The window took it; the same content asks nothing more.
    r = {};
    // Without this the viewport would still be 400 tall and not match the content's 100.
    set_viewport(core, 300, 100, 2);
    rt->set_state([](Block&) {});
    rt->frame(0.016);
    EXPECT_FALSE(r.pending);

    // New content asks again, this time with the layout's spring.
    rt->set_state([](Block& b) { b.height = 160; });
    rt->frame(0.032);
    EXPECT_TRUE(r.pending);
    EXPECT_EQ(r.height, 160);
    EXPECT_TRUE(r.animate);
    EXPECT_FLOAT_EQ(r.duration, 0.3f);
    EXPECT_EQ(core.fitted_height, 160);
}

TEST(ContentFit, ContentThatFitsTheWindowAlreadyAsksNothing) {
    auto rt = fitted_window(100);
    EXPECT_FALSE(rt->core().options.window_size.pending);
    // With 100 points of content in a 100-point window, no fit is recorded either.
    EXPECT_FALSE(rt->core().fitted_height);
}

TEST(ContentFit, AHeightTheUserSetEndsTheFitOnlyBeyondHalfAPoint) {
    struct Case {
        const char* name;
        float height; // given by the user, after the window was fitted to 100
        bool still_fitted;
    };
    // The window was fitted to 100, so 100.4 and 99.6 are 0.4 away and keep the fit, while 100.6
    // is 0.6 away and ends it.
    const Case cases[] = {
        {"0.4 taller", 100.4f, true},
        {"0.4 shorter", 99.6f, true},
        {"0.6 taller", 100.6f, false},
        {"dragged to 300", 300, false},
    };
    for (const Case& c : cases) {
        auto rt = fitted_window(400);
        RuntimeCore& core = rt->core();
        set_viewport(core, 300, 100, 2);
        core.options.window_size = {};
        // Raised by hand to see what lowers it: the resize that ends the fit does, one within the
        // tolerance leaves it up.
        core.resize_pending = true;
        rt->frame(0.016);
        ASSERT_FALSE(core.state_changed) << c.name;

        on_window_resized(core, 300, c.height, 2);
        EXPECT_EQ(core.viewport[1], c.height) << c.name;
        EXPECT_EQ(core.fitted_height.has_value(), c.still_fitted) << c.name;
        EXPECT_EQ(core.state_changed, !c.still_fitted) << c.name << ": laid out again";
        EXPECT_EQ(core.resize_pending, c.still_fitted) << c.name;

        // The unchanged content doesn't take back the height the user chose.
        rt->frame(0.032);
        EXPECT_FALSE(core.options.window_size.pending) << c.name;
        EXPECT_EQ(core.viewport[1], c.height) << c.name;
    }
}

TEST(ContentFit, AWindowOfItsOwnSizeIsNeverFitted) {
    auto rt = Runtime<Block>::make(
        Block{},
        [](const Block& b, cx::Cx&) {
            return el::col().key("root").child(el::el().key("b").height(b.height));
        },
        300, 400, 2);
    rt->frame(0);
    RuntimeCore& core = rt->core();
    EXPECT_FALSE(core.options.window_size.pending);
    // The answer tells whether the size changed: 400 to 401 does, 401 again doesn't.
    EXPECT_TRUE(on_window_resized(core, 300, 401, 2));
    EXPECT_EQ(core.viewport[1], 401);
    EXPECT_FALSE(on_window_resized(core, 300, 401, 2));
}

} // namespace
} // namespace quarn::runtime
