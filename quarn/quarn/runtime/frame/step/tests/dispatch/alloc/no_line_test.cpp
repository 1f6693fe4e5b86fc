// With nobody keeping log lines, dispatching builds none: a click, a drag and a drag end
// allocate nothing at all, and the same with the event log on does.

#include <gtest/gtest.h>

#include "quarn/quarn/el/tests/alloc/checking_allocator.hpp"
#include "quarn/quarn/runtime/frame/step/dispatch.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime {
namespace {

using el::checking_allocator::allocations;
using testing::Calls;

TEST(DispatchLines, NoLineIsBuiltWhileNobodyKeepsThem) {
    auto rt = testing::make_runtime([](const Calls&) {
        // The key is too long for a string's inline buffer, so a stray copy of it while
        // dispatching would show up in the allocation count.
        return el::col().key("root").child(el::el()
                                               .key("a-key-longer-than-any-inline-string-buffer")
                                               .width(10)
                                               .height(10)
                                               .on_click<Calls>([](Calls&, el_tx::Tx&) {})
                                               .on_drag<Calls>([](Calls&, el::DragRecord&, el_tx::Tx&) {}));
    });
    RuntimeCore& core = rt->core();
    const std::string key(core.nodes.back().path.view());
    for (const bool logging : {false, true}) {
        core.log_events = logging;
        std::vector<action::Action> actions;
        // Three rounds of click, drag and drag end give nine actions, built ahead because copying
        // the key into them allocates.
        for (int i = 0; i < 3; ++i) {
            actions.push_back(action::Click{key, {}});
            action::Drag d;
            d.key = key;
            actions.push_back(d);
            actions.push_back(action::DragEnd{key, action::drag_outcome::MOVED});
        }
        el_tx::Tx acc;
        // Read only once the actions and the transaction exist, so the difference covers
        // dispatching alone.
        const std::size_t before = allocations();
        for (auto& a : actions)
            dispatch_action(core, std::move(a), acc);
        // Taken before the expectations, whose own allocations would otherwise be counted.
        const std::size_t made = allocations() - before;
        // The logging pass must allocate, which shows that the counter sees dispatch work and that
        // the zero of the other pass means something.
        if (logging)
            EXPECT_GT(made, 0u);
        else
            EXPECT_EQ(made, 0u);
    }
}

} // namespace
} // namespace quarn::runtime
