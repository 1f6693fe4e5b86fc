/*
 * Checks, repairs, steps through and writes UTF-8 on raw bytes, keeping no state between calls.
 * The length table for lead bytes is the shared base: the strict check, the repair and the decoder
 * all start from it. The repair asks the strict check about one sequence at a time, while the
 * decoder tests only that enough bytes remain.
 */
#include "base/utf8.hpp"

#include "base/secret.hpp"

namespace base::utf8 {

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    // Continuation bytes, 0xC0 and 0xC1 (which could only start overlong forms) and 0xF5 upwards
    // end here, so a caller must look at the byte itself to tell them from ASCII.
    return 1;
}

bool is_valid(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = sequence_length(b0);
        // ASCII was handled above, so a length of 1 means a byte that can't lead. Testing the
        // remaining length first keeps the reads of s[i + k] below inside the text.
        if (len == 1 || n - i < len)
            return false;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        // The second byte's range rules out overlong forms, surrogates and code points
        // above U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
        else if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
        if (b1 < lo || b1 > hi)
            return false;
        for (std::size_t k = 2; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if (b < 0x80 || b > 0xBF)
                return false;
        }
        i += len;
    }
    return true;
}

std::string repaired(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = sequence_length(static_cast<unsigned char>(s[i]));
        if (len <= s.size() - i && is_valid(s.substr(i, len))) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            // Only one byte is given up before trying again: E2 82 41 becomes two U+FFFD and then
            // "A".
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

// `pos` must be below s.size(), as the first byte is read unchecked. Each call moves it by at
// least one, so a loop over the text ends.
char32_t next(std::string_view s, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    std::size_t len = sequence_length(b0);
    if (len > s.size() - pos)
        len = 1;
    // Strips the length bits from the lead. E2 82 AC starts as 2, then the loop makes it 0x82 and
    // 0x20AC.
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[pos + k]) & 0x3F);
    pos += len;
    return c;
}

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void append(SecretString& out, char32_t c) {
    std::string bytes; // at most four bytes, held in the string itself rather than on the heap
    append(bytes, c);
    out.append(bytes);
}

} // namespace base::utf8
