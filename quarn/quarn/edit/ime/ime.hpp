#pragma once
// The input-method state a text field receives. Composed and committed text may be a
// password, so it lives in a zeroing buffer.

#include <cstdint>
#include <variant>

#include "base/secret.hpp"

namespace quarn::edit::ime {

struct Enabled {};
struct Preedit {
    base::SecretString text;
    bool has_cursor = false;
    std::uint32_t cursor_start = 0, cursor_end = 0;
};
struct Marked {
    base::SecretString text;
};
struct Commit {
    base::SecretString text;
};
struct Disabled {};

using Ime = std::variant<Enabled, Preedit, Marked, Commit, Disabled>;

} // namespace quarn::edit::ime
