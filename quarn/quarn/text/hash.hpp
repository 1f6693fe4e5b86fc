#pragma once
// The text system's own 64-bit keys: a byte-string hash and the folding of parts into a key.
// Keys are compared alone, never with the texts behind them.

#include <bit>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/mix.hpp"
#include "quarn/quarn/text/el_text.hpp"

namespace quarn::text::hash {

constexpr std::uint64_t mix(std::uint64_t x) { return base::mix(x); }

constexpr std::uint64_t fold(std::uint64_t key, std::uint64_t part) {
    return mix(key ^ 0x243f6a8885a308d3ULL ^ part);
}
inline std::uint64_t fold(std::uint64_t key, float part) {
    return fold(key, std::uint64_t{std::bit_cast<std::uint32_t>(part)});
}

std::uint64_t bytes(std::string_view s);

// Text, spans (range, mono, weight, size, italic), style and scale.
std::uint64_t text_hash(std::string_view text, std::span<const el_text::TextSpan> spans,
                        const el_text::TextStyle& style, float scale);

// A layout's base key: the text hash, folded with `break_anywhere` and each pill's start, end
// and icon presence when there are pills or the flag is set.
struct PillKey {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool has_icon = false;
};
std::uint64_t base_key(std::uint64_t text_hash, bool break_anywhere, std::span<const PillKey> pills);

// Computes a text record's base key at a scale and keeps it, with the scale, in the record;
// a secure record keeps none.
void element_layout_key(el_text::TextSpec& text, float scale);

// A shared run text's hash: its bytes, its length and a terminator.
std::uint64_t run_hash(std::string_view text);

} // namespace quarn::text::hash
