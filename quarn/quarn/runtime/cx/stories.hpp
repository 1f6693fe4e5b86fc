#pragma once
// What the playground keeps of its stories' states, as far as choosing the state that
// handlers and views run against needs it. (Stand-in until the playground comes.)

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "quarn/quarn/el/handler.hpp"
#include "quarn/quarn/playground_controls/controls.hpp"
#include "quarn/quarn/runtime/cx/playground_keys.hpp"

namespace quarn::runtime::cx {

// An application story: makes the story's state from the argument stored for it.
struct Story {
    std::function<StateRef(void* argument)> state; // empty: the story has no state of its own
};

struct StoryStates {
    playground_controls::Controls* controls = nullptr;
    std::optional<std::size_t> shown; // the selected entry while a story is shown
    std::optional<StateRef> held;     // the state the playground holds for the shown story
    std::size_t leading = 0;          // entries listed before the application's stories
    std::vector<Story> stories;       // the application's stories
    std::vector<void*> arguments;     // the argument stored for each story; null: none
    KeyRoute* keys = nullptr;         // the playground's answers to the window's key path
    // The playground's turn in each frame, before input: it takes the requests handlers queued
    // on the runtime, applies them, and runs the shown entry's ticks; true while any runs.
    std::function<bool(const el::HandlerState& app,
                       std::vector<playground_controls::PlaygroundRequest>& queued, el_tx::Tx& tx,
                       double now)>
        frame;
    // Before each build: applies the playground's pending requests at the runtime's time; true
    // when it applied any, and the build then starts without memoised views.
    std::function<bool(double now)> update;
};

} // namespace quarn::runtime::cx
