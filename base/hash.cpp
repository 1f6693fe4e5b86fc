#include "base/hash.hpp"

#include <algorithm>

namespace base {

void SipHasher::drain() {
    for (std::size_t i = 0; i < BLOCK; i += 8)
        compress(v0_, v1_, v2_, v3_, word_at(i), c_rounds_);
    done_ += BLOCK;
    fill_ -= BLOCK;
    std::memcpy(buf_.data(), buf_.data() + BLOCK, SHORT); // what ran past the block, if anything
}

void SipHasher::write_long(const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const std::size_t k = std::min(BLOCK - fill_, n);
        std::memcpy(buf_.data() + fill_, p, k);
        p += k;
        n -= k;
        advance(k);
        if (fill_ != 0)
            continue;
        // On a block boundary: whole words straight from the text.
        for (; n >= 8; p += 8, n -= 8, done_ += 8)
            compress(v0_, v1_, v2_, v3_, load_word(p), c_rounds_);
    }
}

std::uint64_t siphash13(std::string_view s) {
    SipHasher h;
    h.write(s);
    return h.finish();
}

} // namespace base
