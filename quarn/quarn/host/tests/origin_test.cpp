// The window's place on the screen as the host hands it to the runtime: elements that hear of
// their rect on the screen are told at once when the window moves, and only then.

#include <gtest/gtest.h>

#include <vector>

#include "quarn/quarn/host/runtime_adapter.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"

namespace quarn::host {
struct Placed {
    std::vector<el::RectF> screens;
};
} // namespace quarn::host

template class quarn::runtime::Runtime<quarn::host::Placed>;

namespace quarn::host {
namespace {

TEST(WindowOrigin, AMovedWindowTellsScreenRectsAtOnce) {
    auto rt = runtime::Runtime<Placed>::make(
        Placed{},
        [](const Placed&, runtime::cx::Cx&) {
            return el::col().child(el::el().key("told").width(40).height(20).on_screen_rect<Placed>(
                [](Placed& p, el::RectF r) { p.screens.push_back(r); }));
        },
        200, 100, 1.0f);
    rt->frame(0);
    rt->frame(0);
    ASSERT_EQ(rt->state().screens.size(), 1u);
    RuntimeAdapter<Placed> host(*rt, {});
    EXPECT_TRUE(host.set_screen_origin({300, 200})) << "a report waits: the window draws again";
    rt->frame(0);
    ASSERT_EQ(rt->state().screens.size(), 2u);
    EXPECT_EQ(rt->state().screens.back(), (el::RectF{300, 200, 40, 20}));
    EXPECT_FALSE(host.set_screen_origin({300, 200})) << "the same place tells nothing";
    rt->frame(0);
    EXPECT_EQ(rt->state().screens.size(), 2u);
}

} // namespace
} // namespace quarn::host
