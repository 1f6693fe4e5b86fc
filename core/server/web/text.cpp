#include "core/server/web/text.hpp"

#include <cstdint>

namespace kestrin_core::server::web::text {

namespace {} // namespace

bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
        // Keeps the compiler from ending the loop early once a difference is known.
        asm volatile("" : "+r"(diff));
    }
    return diff == 0;
}

} // namespace kestrin_core::server::web::text
