#pragma once
// The navigator's and the side column's keys: what a key press asks of the playground.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarn/quarn/keys/key_event.hpp"
#include "quarn/quarn/playground/model/model.hpp"
#include "quarn/quarn/playground_controls/focus_area.hpp"

namespace quarn::playground {

namespace request {
struct Select {
    std::size_t entry;
};
struct Replay {};
struct Variant {
    std::uint32_t n;
};
struct Trigger {
    std::string key;
};
struct FocusHeader {
    std::optional<std::string> path;
};
struct ToggleGroup {
    std::string path;
    GroupToggle mode;
};
} // namespace request

// The requests navigation queues.
using NavRequest = std::variant<request::Select, request::Replay, request::Variant, request::Trigger,
                                request::FocusHeader, request::ToggleGroup>;

namespace nav {

struct Consumed {};
struct FocusSide {};
struct ClearFocusBack {};
struct FocusFilter {};
struct LeaveSide {};
struct CycleSide {
    int step;
};

using NavResult = std::variant<std::monostate, NavRequest, Consumed, FocusSide, ClearFocusBack, FocusFilter,
                               LeaveSide, CycleSide>;

// The selected entry's triggers: Replay on "r" first (a trigger of its own on "r" lends it its
// label), then the rest in order; none for a static page.
std::vector<Trigger> triggers(const Model& m);
// Replay for "r", Trigger for another key of the selected entry, else none.
std::optional<NavRequest> trigger_action(const Model& m, std::string_view key);
NavResult on_key(const Model& m, const keys::KeyEvent& event, playground_controls::FocusArea area);

} // namespace nav

} // namespace quarn::playground
