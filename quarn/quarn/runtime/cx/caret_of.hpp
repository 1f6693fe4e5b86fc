#pragma once
// The frame's caret as an element sees it while it builds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::runtime::cx {

struct SeenCaret {
    std::string path;
    std::uint64_t value[2] = {0, 0};
};

// The caret's value when `key` is one of the segments of the caret's element path.
std::optional<SeenCaret> caret_of(const std::optional<SeenCaret>& caret, std::string_view key);

} // namespace quarn::runtime::cx
