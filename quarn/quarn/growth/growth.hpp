#pragma once
// How an element's size changes animate. (Stand-in until the growth tracks come: the
// element tree only stores and copies it.)

#include <string>

namespace quarn::growth {

struct GrowthSpec {
    float duration = 0.32f;
    std::string profile = "feather";
    float values[6] = {28, 18, 108, 1, 1, 0.18f};
    bool enabled = true;
    bool operator==(const GrowthSpec&) const = default;
};

} // namespace quarn::growth
