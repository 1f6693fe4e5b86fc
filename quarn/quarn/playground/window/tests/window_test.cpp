// A window's runtime carrying its playground: requests reach the playground before the build,
// and a build after an applied request doesn't reuse memoised views.

#include <gtest/gtest.h>

#include <memory>

#include "quarn/quarn/memo/scope.hpp"
#include "quarn/quarn/playground/window/window.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"

namespace playground_window_test {
struct App {
    int input = 0;
};
} // namespace playground_window_test

template class quarn::runtime::Runtime<playground_window_test::App>;

namespace playground_window_test {

using namespace quarn;
using namespace quarn::playground;

using quarn::runtime::cx::StateRef;
namespace pw = quarn::playground::window;

TEST(PlaygroundWindow, AnAppliedRequestBuildsTheViewWithoutItsMemo) {
    int builds = 0;
    auto attached = std::make_shared<pw::Attached>();
    auto rt =
        runtime::Runtime<App>::make(App{},
                                    pw::wrap<App>(attached,
                                                  [&](const App& s, runtime::cx::Cx&) {
                                                      return memo::cached("app", std::uint32_t(s.input), [&] {
                                                          ++builds;
                                                          return el::el().key("app");
                                                      });
                                                  }),
                                    800, 600, 1);
    pw::Setup setup;
    setup.spec.enable = true;
    setup.app.scenes = {{"one", [](StateRef) {}}};
    setup.app.init = [](TimeContext) { return Owned::make(App{}); };
    setup.options.interactive = true;
    ASSERT_FALSE(pw::start(*attached, rt->core(), std::move(setup)));
    ASSERT_TRUE(attached->playground);
    rt->frame(0);
    ASSERT_EQ(builds, 1);
    // A rebuild with the same input reuses the memoised view.
    rt->set_state([](App&) {});
    rt->frame(1.0 / 60);
    EXPECT_EQ(builds, 1);
    // A request the playground applies (closed, it still shows the program's view) drops it.
    rt->run_handler([](App&, el_tx::Tx& tx) {
        tx.push_request(to_wire(request::SetReduceMotion{true}));
        return true;
    });
    rt->frame(1.0 / 60);
    EXPECT_TRUE(attached->playground->reduce_motion);
    EXPECT_EQ(builds, 2);
    // Nothing pending: the memo serves again.
    rt->set_state([](App&) {});
    rt->frame(1.0 / 60);
    EXPECT_EQ(builds, 2);
}

} // namespace playground_window_test
