/*
 * Turns a sibling key into the 64-bit value that large groups are sorted and compared by.
 */
#include "quarn/quarn/key_diagnostics/siblings.hpp"

#include "base/hash.hpp"

namespace quarn::key_diagnostics {

std::uint64_t sibling_key_hash(std::string_view key) {
    base::SipHasher h; // SipHash-1-3, keys (0, 0)
    h.write(key);
    h.write_u8(0xff);
    return h.finish();
}

} // namespace quarn::key_diagnostics
