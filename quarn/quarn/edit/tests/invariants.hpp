#pragma once
// The model's invariants, checked from the outside: what every public operation must leave.

#include <string>

#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn::edit::testing {

// "" when every invariant holds, else the first one broken.
std::string broken_invariant(const TextEdit& e);

// Short names for building marks in tables.
inline model::MarkSpan span(model::MarkKind k, std::uint64_t s, std::uint64_t e, std::string value = {}) {
    return model::MarkSpan{k, std::move(value), s, e};
}
inline model::Mark mark(model::MarkKind k, std::string value = {}) {
    return model::Mark{k, std::move(value)};
}

// Short names for blocks in tables.
inline const model::Block P{}, Q{model::BlockKind::Quote, 0}, C{model::BlockKind::Code, 0};
inline model::Block ul(std::uint8_t d) { return {model::BlockKind::Bulleted, d}; }
inline model::Block ol(std::uint8_t d) { return {model::BlockKind::Numbered, d}; }

} // namespace quarn::edit::testing
