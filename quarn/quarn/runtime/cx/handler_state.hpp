#pragma once
// The state handlers and views run against: the application's own, or, while the playground
// shows a story, that story's.

#include "quarn/quarn/el/handler.hpp"
#include "quarn/quarn/runtime/cx/stories.hpp"

namespace quarn::runtime::cx {

// The chosen state as the primary, the playground's controls (when there is a playground) as
// the secondary. Any story that can't give a state of its own leaves the application's.
el::HandlerState handler_state(StateRef app, const StoryStates* playground);

} // namespace quarn::runtime::cx
