#include "quarn/quarn/runtime/cx/handler_state.hpp"

namespace quarn::runtime::cx {

namespace {

StateRef story_state(StateRef app, const StoryStates& p) {
    if (!p.shown)
        return app;
    if (p.held)
        return *p.held;
    if (*p.shown < p.leading)
        return app;
    const std::size_t i = *p.shown - p.leading;
    if (i >= p.stories.size() || i >= p.arguments.size())
        return app;
    if (!p.stories[i].state || !p.arguments[i])
        return app;
    return p.stories[i].state(p.arguments[i]);
}

} // namespace

el::HandlerState handler_state(StateRef app, const StoryStates* playground) {
    const StateRef chosen = playground ? story_state(app, *playground) : app;
    el::HandlerState st{chosen.data, chosen.vt, nullptr, nullptr};
    if (playground && playground->controls) {
        st.secondary = playground->controls;
        st.secondary_vt = el::state_vtable<playground_controls::Controls>();
    }
    return st;
}

} // namespace quarn::runtime::cx
