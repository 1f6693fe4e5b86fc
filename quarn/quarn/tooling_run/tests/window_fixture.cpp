/*
 * Builds a runtime around one fixed element tree whose shape, widths and names follow the flags of
 * State, so a test can change the state, run more frames and watch elements appear, leave or
 * spring.
 */
#include "window_fixture.hpp"

#include "quarn/quarn/el/el_trace.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"

// The header declares this instantiation extern, so the runtime's members for State are emitted
// here for the tests to link against.
template class quarn::runtime::Runtime<tooling_fixture::State>;

namespace tooling_fixture {

namespace {

using namespace quarn;

const el::Color RED{1, 0, 0, 1}, BLUE{0, 0, 1, 0.5f};

el::El view(const State& s) {
    const auto spring = quarn_motion::spring::Spring::make(0.3f, 0);
    el::El root = el::col().key("root").padding(10).gap(8).child(
        el::text("Hello").key("greeting").label("Greeting").tooltip("Says hello"));
    if (!s.hide)
        root = std::move(root).child(el::el().key("half").width(40).height(20).opacity(0.3333f).fill(RED));
    if (s.clip)
        root = std::move(root).child(el::el().key("clip").width(64).height(36).video_surface(*s.clip));
    el::El box = el::el().key("box").width(s.wide ? 200 : 100).height(20).fill(BLUE).animate(spring);
    el::El unkeyed = el::el().width(s.wide ? 20 : 10).height(10).animate(spring);
    if (s.named) {
        root = el_trace::trace_namespace(std::move(root), "Deck", "cards");
        box = el_trace::trace_name(std::move(box), "Springy box");
        unkeyed = el_trace::trace_name(std::move(unkeyed), "Nameless");
    }
    return std::move(root)
        .child(std::move(box))
        .child(el::el().key("still").inert(true).focusable(true).width(10).height(10))
        .child(std::move(unkeyed));
}

} // namespace

std::unique_ptr<Window> window() {
    auto rt = Window::make(
        State{}, [](const State& s, runtime::cx::Cx&) { return view(s); }, 300, 200, 2.0f);
    // The frame at time 0 runs before the window is handed out, so callers start from a tree that
    // already exists.
    rt->frame(0);
    return rt;
}

} // namespace tooling_fixture
