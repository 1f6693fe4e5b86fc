#pragma once
// The playground's requests: what handlers, keys and the tooling's options ask of it, applied
// in order by the next update. Handlers queue them through their context in a plain record;
// `from_wire` and `to_wire` translate.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "quarn/quarn/playground/model/nav.hpp"
#include "quarn/quarn/playground_controls/controls.hpp"

namespace quarn::playground {

namespace request {
struct Open {
    std::optional<std::string> name;
};
struct OpenAt {
    std::string name;
    std::optional<std::string> variant;
};
struct Close {};
struct Toggle {};
struct Leave {};
struct SetDark {
    bool dark;
};
struct SetStageSize {
    std::uint32_t choice;
};
struct SetReduceMotion {
    bool on;
};
} // namespace request

using Request =
    std::variant<request::Open, request::OpenAt, request::Close, request::Toggle, request::Select,
                 request::Replay, request::Leave, request::Variant, request::Trigger, request::SetDark,
                 request::SetStageSize, request::SetReduceMotion, request::FocusHeader, request::ToggleGroup>;

// The record's kind is the request's place in the list above, Open and OpenAt sharing 1 (an
// OpenAt carries its variant text). None for a kind the list doesn't have.
std::optional<Request> from_wire(const playground_controls::PlaygroundRequest& r);
playground_controls::PlaygroundRequest to_wire(const Request& r);
Request of(const NavRequest& r);

} // namespace quarn::playground
