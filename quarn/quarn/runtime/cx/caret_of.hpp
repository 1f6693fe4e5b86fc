#pragma once
// The frame's caret as an element sees it while it builds.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::runtime::cx {

// The focused text input's key path and its caret (x, y, width, height, window points).
struct SeenCaret {
    std::string path;
    std::array<float, 4> rect{};
    friend bool operator==(const SeenCaret&, const SeenCaret&) = default;
};

// The caret's value when `key` is one of the segments of the caret's element path.
std::optional<SeenCaret> caret_of(const std::optional<SeenCaret>& caret, std::string_view key);

} // namespace quarn::runtime::cx
