#pragma once
// The named start state a run asks for with --scene.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quarn/quarn/tooling/args.hpp"

namespace quarn::tooling {

// No name leaves the state as it is; a name runs that scene's function on it; an unknown name
// ends the run with the list of scenes (status 2). `Scene` has `name` and `apply(State&)`.
template <class State, class Scene>
void select_scene(std::span<const Scene> scenes, State& state, std::optional<std::string_view> name) {
    if (!name)
        return;
    for (const Scene& s : scenes) {
        if (s.name == *name) {
            s.apply(state);
            return;
        }
    }
    std::string message = "no scene " + std::string(*name) + "; scenes: ";
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        if (i)
            message += ", ";
        message += scenes[i].name;
    }
    args::die(message);
}

} // namespace quarn::tooling
