/*
 * Builds a runtime over the recording state, steps it frame by frame and finds its nodes by key
 * path.
 */
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

#include "base/check.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"

template class quarn::runtime::Runtime<quarn::runtime::testing::Calls>;

namespace quarn::runtime::testing {

std::unique_ptr<CallsRuntime> make_runtime(CallsView view, float width, float height) {
    auto rt = CallsRuntime::make(
        Calls{}, [view = std::move(view)](const Calls& c, cx::Cx&) { return view(c); }, width, height, 1.0f);
    // Runs a frame with no time passing, so that a test can look up nodes as soon as it has the
    // runtime.
    frame(*rt);
    return rt;
}

void frame(CallsRuntime& rt) { rt.frame(0); }

std::size_t node_at(const RuntimeCore& rt, std::string_view path) {
    const auto i = types::find_path(rt.nodes, path);
    KESTRIN_ASSERT(i.has_value(), "no node with that key path");
    return *i;
}

} // namespace quarn::runtime::testing
