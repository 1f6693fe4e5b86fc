#pragma once
// An element's effect slot: a strength, four parameters and a kind.

#include <cstdint>
#include <cstring>

namespace quarn::el_effect {

struct EffectSlot {
    float strength = 0.0f;
    float params[4] = {0, 0, 0, 0};
    std::uint8_t kind = 0;

    // Strengths compare as numbers (NaN never equal, 0 equals −0), parameters bit for bit.
    static bool eq(const EffectSlot& a, const EffectSlot& b) {
        return a.strength == b.strength && std::memcmp(a.params, b.params, sizeof a.params) == 0 &&
               a.kind == b.kind;
    }
    friend bool operator==(const EffectSlot& a, const EffectSlot& b) { return eq(a, b); }
};

} // namespace quarn::el_effect
