/*
 * Finds where trailing Unicode white space begins by decoding UTF-8 characters backwards from the
 * end.
 */
#include "quarn/kit/markdown/text_util.hpp"

#include "base/utf8.hpp"

namespace quarn_kit::markdown {

std::uint64_t trimmed_length(std::string_view text) {
    std::uint64_t end = text.size();
    while (end > 0) {
        std::uint64_t start = end - 1;
        // Steps back over at most three continuation bytes to reach a first byte, so U+00A0,
        // stored as C2 A0, is decoded whole.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4)
            --start;
        std::size_t pos = start;
        char32_t c = base::utf8::next(text.substr(0, end), pos);
        // Malformed bytes that do not decode exactly up to `end` stop the trimming.
        if (pos != end || !is_white_space(c))
            break;
        end = start;
    }
    return end;
}

} // namespace quarn_kit::markdown
