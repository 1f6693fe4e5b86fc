#pragma once
// A theme document parsed for one appearance: its colour tokens, shared palette colours and
// metrics. Colours come back from lookups as the current blend scope needs them drawn.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "quarn/quarn/el/visuals.hpp"
#include "quarn/quarn/theme/blend.hpp"

namespace quarn::theme {

// One layer of a shadow list: an element's box shadow, its colour already through `for_blend`.
using ShadowLayer = el::Shadow;

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using NameMap = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;

class Theme {
  public:
    // The error is the whole message ("theme: no \"dark\" section", …).
    static base::Result<Theme> from_json(std::string_view text, bool dark);

    // Exact lookup; converted over the backdrop inside a linear-light scope.
    std::optional<Color> try_color(std::string_view name) const;
    // A missing token is a programming error: the program stops naming similar tokens.
    Color color(std::string_view name) const;

    std::string name = "theme";
    NameMap<Color> colors;
    NameMap<float> numbers;
    std::optional<Color> backdrop;
    bool dark = false;
};

} // namespace quarn::theme
