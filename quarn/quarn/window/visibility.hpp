#pragma once
// A request to show, hide, close or bring forward a window.

#include <cstdint>
#include <optional>
#include <string>

namespace quarn::window {

struct Visibility {
    enum class Kind : std::uint8_t { Activate, Show, Hide, Close };
    Kind kind = Kind::Show;
    std::optional<std::string> token; // Activate: the activation token, if any
    friend bool operator==(const Visibility&, const Visibility&) = default;
};

} // namespace quarn::window
