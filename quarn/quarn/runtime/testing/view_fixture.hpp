#pragma once
// A runtime over a small recording state, for the input code's tests: the view is built and
// laid out and painted by the real frame step: hit testing reads what the paint pass left.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/frame/runtime.hpp"

namespace quarn::runtime::testing {

// What handlers of a test view write: one line per call.
struct Calls {
    std::vector<std::string> lines;
    int version = 0; // raised to make the view build something else
};

using CallsRuntime = Runtime<Calls>;
using CallsView = std::function<el::El(const Calls&)>;

// A runtime of `width` × `height` points at scale 1 over `view`, after its first frame, with
// what its paint pass left for input.
std::unique_ptr<CallsRuntime> make_runtime(CallsView view, float width = 400, float height = 300);

// One more frame (after a state change, say).
void frame(CallsRuntime& rt);

// The index of the first node with this key path; stops the test program when there is none.
std::size_t node_at(const RuntimeCore& rt, std::string_view path);

} // namespace quarn::runtime::testing
