#pragma once
// Identifiers of decks, cards, reviews and library files: 26 characters of Crockford
// base32 over 128 bits, the creation time in milliseconds first, so that text order is
// creation order.

#include <array>
#include <cstdint>
#include <string>

namespace kestrin_core::model {

__extension__ typedef unsigned __int128 Uint128;

// A new identifier, strictly greater than every one made before in this process.
// Thread-safe; never fails.
std::string ulid();

// The 26-character text of a 128-bit value, most significant bits first.
std::string encode_ulid(Uint128 value);

// The 128-bit value of a time in milliseconds (its low 48 bits) and an 80-bit random part.
Uint128 ulid_value(std::int64_t time_ms, Uint128 random);

// The generator apart from its clock and random source, so its ordering rules can be
// exercised with chosen times. ulid() keeps one of these for the whole process.
struct UlidGenerator {
    std::int64_t last_ms = 0;
    Uint128 last_random = 0; // 80 bits

    // The next value at time now_ms, drawing a fresh random part from `random` (read as an
    // 80-bit big-endian number) only when time has moved forward.
    Uint128 next(std::int64_t now_ms, const std::array<std::uint8_t, 10>& random);
};

} // namespace kestrin_core::model
