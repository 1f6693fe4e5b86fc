/*
 * Maps error codes to their wire texts and back through one table indexed by the code's numeric
 * value; the way back is a linear search.
 */
#include "base/error.hpp"

#include <array>

namespace base {

namespace {

// Entries must follow the enumeration's order, and `Unknown` must stay the last code, since its
// value sets the table's size.
constexpr std::array<std::string_view, static_cast<std::size_t>(Code::Unknown)> TEXTS{
    "internal",         "invalid_params",  "not_found",    "conflict",       "io",
    "storage",          "bad_request",     "bad_response", "unknown_method", "unauthorized",
    "unsupported",      "too_large",       "busy",         "timeout",        "network",
    "core_unavailable", "already_running", "no_app",       "wrong_store",    "not_signed_in",
    "bad_ticket",       "bad_key",         "ticket_used",  "ticket_expired", "host_failed",
    "web_failed",       "no_gpu",          "no_session",   "second_loop",
};

} // namespace

std::string_view code_text(Code code) {
    auto i = static_cast<std::size_t>(code);
    // `Unknown` equals the table's size, so it gets an empty text.
    return i < TEXTS.size() ? TEXTS[i] : std::string_view();
}

Code code_of(std::string_view text) {
    for (std::size_t i = 0; i < TEXTS.size(); ++i)
        if (TEXTS[i] == text)
            return static_cast<Code>(i);
    return Code::Unknown;
}

} // namespace base
