#pragma once
// The element record compared and hashed by its bytes, under a mask of the bytes that hold a
// value: numbers bit for bit, shared records and texts by identity, padding left out. Equal
// bytes are equal values; a difference may still be an equal value (0 and -0, one text in two
// places). The mask leaves out the fields a memo placeholder may change (key, memo links,
// needs-measure byte, quiet-mount flag) and the optional numbers whose unset bytes stay
// undefined (`head`, the style's aspect ratio): callers compare those on their own.

#include <cstdint>

#include "quarn/quarn/el/el.hpp"

namespace quarn::el {

bool same_record_bytes(const ElRecord& a, const ElRecord& b);

// A hash of the bytes `same_record_bytes` compares: records it calls the same hash the same.
std::uint64_t record_bytes_hash(const ElRecord& r);

} // namespace quarn::el
