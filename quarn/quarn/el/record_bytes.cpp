#include "quarn/quarn/el/record_bytes.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace quarn::el {

namespace {

// The bytes of an element record that hold a value, as one mask bit per bit, but for the
// fields a placeholder may change (key, memo links, needs-measure byte, quiet-mount flag)
// and those whose unset bytes are left undefined (optional numbers), which are compared on
// their own. Padding is left out, so a copy's bytes match the original's wherever it counts.
constexpr std::size_t RECORD_WORDS = sizeof(ElRecord) / 8;
static_assert(sizeof(ElRecord) % 8 == 0);

// Marks the value bytes of one field: a plain field's without its padding, a pointer or a
// list's whole.
template <class T>
void mark(unsigned char* bytes, const ElRecord& r, const T& field) {
    const auto at =
        reinterpret_cast<const unsigned char*>(&field) - reinterpret_cast<const unsigned char*>(&r);
    if constexpr (std::is_trivially_copyable_v<T>) {
        alignas(T) unsigned char value[sizeof(T)];
        std::memset(value, 0xff, sizeof value);
#if defined(__has_builtin) && __has_builtin(__builtin_clear_padding)
        __builtin_clear_padding(reinterpret_cast<T*>(value));
#else
        // Padding counted as value: a difference there only sends the compare to the field one.
#endif
        std::memcpy(bytes + at, value, sizeof value);
    } else {
        std::memset(bytes + at, 0xff, sizeof field);
    }
}

const std::array<std::uint64_t, RECORD_WORDS>& record_mask() {
    static const std::array<std::uint64_t, RECORD_WORDS> mask = [] {
        unsigned char bytes[sizeof(ElRecord)] = {};
        const ElRecord r;
        // Every field by name: one added to the record stops the build here until it is sorted.
        const auto& [head, focus, handlers, key, style, fill, border_color, hover_color, press_color, radii,
                     paint_word, visuals, border_width, paint_factor, opacity, paint_value, paint_word_a,
                     paint_word_b, paint_bytes, paint_word_c, role, items, text, memo_body, memo_built, cold,
                     offset, secure, split_flag, scale_pair, aspect, needs_measure, flag_bytes, mode, w,
                     w_override, quiet_mount, tooltip_flag, c, state_a, state_b, optional_byte, bound] = r;
        auto compared = [&](const auto&... fields) { (mark(bytes, r, fields), ...); };
        compared(focus, handlers, style, fill, border_color, hover_color, press_color, radii, paint_word,
                 visuals, border_width, paint_factor, opacity, paint_value, paint_word_a, paint_word_b,
                 paint_bytes, paint_word_c, role, items, text, cold, offset, secure, split_flag, scale_pair,
                 aspect, flag_bytes, mode, w, w_override, tooltip_flag, c, state_a, state_b, optional_byte,
                 bound);
        // Left out: what a placeholder may change (key, memo links, needs-measure byte, quiet-mount
        // flag), and the optional numbers whose unset bytes stay undefined (compared on their own).
        (void)head, (void)key, (void)memo_body, (void)memo_built, (void)needs_measure, (void)quiet_mount;
        const auto ratio = reinterpret_cast<const unsigned char*>(&style.aspect_ratio) -
                           reinterpret_cast<const unsigned char*>(&r);
        std::memset(bytes + ratio, 0, sizeof style.aspect_ratio);
        std::array<std::uint64_t, RECORD_WORDS> m{};
        std::memcpy(m.data(), bytes, sizeof bytes);
        return m;
    }();
    return mask;
}

} // namespace

// Four words at a time: one AVX2 register where the processor has them, two SSE ones elsewhere.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
bool same_record_bytes(const ElRecord& a, const ElRecord& b) {
    using Quad = std::uint64_t __attribute__((vector_size(32)));
    static_assert(RECORD_WORDS % 4 == 0);
    const auto& mask = record_mask();
    const auto* pa = reinterpret_cast<const unsigned char*>(&a);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b);
    Quad diff{};
#pragma GCC unroll 64
    for (std::size_t i = 0; i < RECORD_WORDS; i += 4) {
        Quad x, y, m;
        std::memcpy(&x, pa + 8 * i, 32);
        std::memcpy(&y, pb + 8 * i, 32);
        std::memcpy(&m, &mask[i], 32);
        diff |= (x ^ y) & m;
    }
    return (diff[0] | diff[1] | diff[2] | diff[3]) == 0;
}

std::uint64_t record_bytes_hash(const ElRecord& r) {
    const auto& mask = record_mask();
    const auto* p = reinterpret_cast<const unsigned char*>(&r);
    // Two lanes of multiply and rotate over the masked words, then one fold: a table hash,
    // not a check (equal hashes are always compared by their bytes).
    std::uint64_t h0 = 0x9e3779b97f4a7c15u, h1 = 0xc2b2ae3d27d4eb4fu;
    for (std::size_t i = 0; i < RECORD_WORDS; i += 2) {
        std::uint64_t x, y;
        std::memcpy(&x, p + 8 * i, 8);
        std::memcpy(&y, p + 8 * i + 8, 8);
        h0 = (h0 ^ (x & mask[i])) * 0xff51afd7ed558ccdu;
        h1 = (h1 ^ (y & mask[i + 1])) * 0xc4ceb9fe1a85ec53u;
        h0 = (h0 << 29) | (h0 >> 35);
        h1 = (h1 << 31) | (h1 >> 33);
    }
    const std::uint64_t h = (h0 ^ (h1 * 0x9e3779b97f4a7c15u));
    return h ^ (h >> 32);
}

} // namespace quarn::el
