/*
 * Compares two secrets, checking lengths first because sodium_memcmp reads the same count from
 * both.
 */
#include "core/server/web/text.hpp"

#include <sodium.h>

namespace kestrin_core::server::web::text {

bool same_secret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace kestrin_core::server::web::text
