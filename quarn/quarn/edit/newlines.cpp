#include <cstring>

#include "quarn/quarn/edit/text_edit.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn::edit {

// Every edit restores one block per paragraph, so this runs over the whole text on each
// keystroke. Counts are kept in 8-bit lanes, which can't overflow within 255 steps.
std::size_t count_newlines(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    std::size_t total = 0;
#if defined(__SSE2__)
    const __m128i nl = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (n >= 16) {
        const std::size_t steps = std::min<std::size_t>(n / 16, 255);
        __m128i lanes = zero;
        for (std::size_t i = 0; i < steps; ++i) {
            __m128i v;
            std::memcpy(&v, p + i * 16, 16);
            // A matching byte compares to 0xFF, which subtracts as +1.
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, nl));
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        total += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        p += steps * 16;
        n -= steps * 16;
    }
#endif
    while (n) {
        const std::size_t chunk = std::min<std::size_t>(n, 255);
        unsigned char lane = 0;
        for (std::size_t i = 0; i < chunk; ++i)
            lane += p[i] == '\n';
        total += lane;
        p += chunk;
        n -= chunk;
    }
    return total;
}

} // namespace quarn::edit
