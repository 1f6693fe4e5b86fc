#include "quarn/quarn/text/hash.hpp"

#include <cstring>
#include <vector>

namespace quarn::text::hash {

namespace {

std::uint64_t read64(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

std::uint32_t read32(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The first `n` bytes at `p` (at most 8) as a little-endian word, zeros above them: two
// loads that may overlap, never past the text's end.
std::uint64_t read_short(const char* p, std::size_t n) {
    if (n >= 4)
        return read32(p) | (std::uint64_t{read32(p + n - 4)} << (8 * (n - 4)));
    if (n == 0)
        return 0;
    const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
    return byte(0) | (byte(n / 2) << (8 * (n / 2))) | (byte(n - 1) << (8 * (n - 1)));
}

constexpr std::uint64_t BYTES_SEED = 0x452821e638d01377ULL;
constexpr std::uint64_t BLOCK_SALT = 0x13198a2e03707344ULL;
constexpr std::uint64_t SPAN_SALT = 0xa4093822299f31d0ULL;
// Most styles have no variations or features: their hash is this one.
constexpr std::uint64_t EMPTY_BYTES = fold(BYTES_SEED, std::uint64_t{0});

} // namespace

std::uint64_t bytes(std::string_view s) {
    if (s.empty())
        return EMPTY_BYTES;
    std::uint64_t h = BYTES_SEED;
    std::size_t i = 0;
    for (; i + 16 <= s.size(); i += 16)
        h = mix(h ^ mix(read64(s.data() + i) ^ BLOCK_SALT) ^ read64(s.data() + i + 8));
    // The last block is zero-padded.
    if (const std::size_t rest = s.size() - i; rest > 8)
        h = mix(h ^ mix(read64(s.data() + i) ^ BLOCK_SALT) ^ read_short(s.data() + i + 8, rest - 8));
    else if (rest > 0)
        h = mix(h ^ mix(read_short(s.data() + i, rest) ^ BLOCK_SALT));
    return fold(h, std::uint64_t{s.size()});
}

std::uint64_t text_hash(std::string_view text, std::span<const el_text::TextSpan> spans,
                        const el_text::TextStyle& style, float scale) {
    std::uint64_t k = bytes(text);
    // A long Markdown text has tens of thousands of spans: each goes in as three words mixed
    // on their own and then into the key at once, so the key waits on one mix per span.
    for (const auto& sp : spans) {
        const std::uint64_t range = std::uint64_t{sp.start} | (std::uint64_t{sp.end} << 32);
        const std::uint64_t font =
            std::uint64_t{std::bit_cast<std::uint32_t>(sp.weight.value_or(0.0f))} |
            (std::uint64_t{std::bit_cast<std::uint32_t>(sp.size.value_or(0.0f))} << 32);
        const std::uint64_t flags = std::uint64_t{sp.mono} | (std::uint64_t{sp.italic} << 8) |
                                    (std::uint64_t{sp.weight.has_value()} << 16) |
                                    (std::uint64_t{sp.size.has_value()} << 17);
        k = mix(k ^ mix(range ^ BLOCK_SALT) ^ mix(font ^ SPAN_SALT) ^ flags);
    }
    k = fold(k, style.size);
    k = fold(k, style.weight);
    k = fold(k, std::uint64_t{static_cast<std::uint8_t>(style.font)});
    if (style.font == el_text::TextStyle::Font::Named)
        k = fold(k, bytes(style.family));
    k = fold(k, style.line_height);
    k = fold(k, style.letter_spacing);
    k = fold(k, scale);
    k = fold(k, bytes(style.variations));
    k = fold(k, bytes(style.features));
    k = fold(k, std::uint64_t{static_cast<std::uint32_t>(style.optical_size)});
    k = fold(k,
             style.optical_size == el_text::TextStyle::OpticalSize::Fixed ? style.optical_size_value : 0.0f);
    return fold(k, std::uint64_t{style.italic});
}

std::uint64_t base_key(std::uint64_t key, bool break_anywhere, std::span<const PillKey> pills) {
    if (pills.empty() && !break_anywhere)
        return key;
    key = fold(key, std::uint64_t{break_anywhere});
    for (const PillKey& p : pills) {
        key = fold(key, std::uint64_t{p.start});
        key = fold(key, std::uint64_t{p.end});
        key = fold(key, std::uint64_t{p.has_icon});
    }
    return key;
}

void element_layout_key(el_text::TextSpec& text, float scale) {
    // Secure text is never keyed by its content: no hash of a secret is made or kept, and no
    // two secure texts can share a cached layout.
    if (text.secure) {
        text.layout_key.reset();
        return;
    }
    const std::uint64_t hash = text_hash(text.content.view(), text.spans, text.style, scale);
    std::vector<PillKey> pills; // allocates nothing for a text without pills
    pills.reserve(text.pills.size());
    for (const auto& p : text.pills)
        pills.push_back({p.start, p.end, p.icon != nullptr});
    text.layout_key = el_text::LayoutKey{scale, base_key(hash, text.break_anywhere, pills)};
}

std::uint64_t run_hash(std::string_view text) {
    return fold(fold(bytes(text), std::uint64_t{text.size()}), std::uint64_t{0xff});
}

} // namespace quarn::text::hash
