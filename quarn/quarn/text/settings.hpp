#pragma once
// CSS-like font settings: variation settings ("wght" 450, "opsz" 14), feature settings
// ("tnum", "liga" 0) and the optical-size variation that follows the drawn size.

#include <cstdint>
#include <string_view>
#include <vector>

#include "quarn/quarn/text/el_text.hpp"

namespace quarn::text::settings {

constexpr std::uint32_t tag(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

struct Variation {
    std::uint32_t tag = 0;
    float value = 0.0f;
    bool operator==(const Variation&) const = default;
};

struct Feature {
    std::uint32_t tag = 0;
    std::uint16_t value = 1;
    bool operator==(const Feature&) const = default;
};

// The entries in written order; an entry that doesn't parse is skipped and the rest kept.
std::vector<Variation> parse_variation_settings(std::string_view text);
std::vector<Feature> parse_feature_settings(std::string_view text);

// The style's variations with `opsz` following the size: automatic adds the size unless the
// settings name `opsz`; off keeps the settings; fixed replaces every `opsz` by the fixed value.
std::vector<Variation> variations_with_optical_size(const el_text::TextStyle& style, float size);

} // namespace quarn::text::settings
