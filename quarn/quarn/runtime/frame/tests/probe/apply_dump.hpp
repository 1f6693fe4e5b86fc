#pragma once
// The frame probe's apply side: fixtures whose rebuilds exercise growth rows and memoised
// subtrees, and the dumps of what the last applies kept: growth rows, clean spans and the nodes
// nobody could see change.

#include <cstddef>
#include <string>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace probe {

// What the apply fixtures read of the probe's state.
struct ApplyState {
    std::string label;
    std::size_t rows = 0;
    float row_height = 30;
    std::size_t inserted = 0;
};

// "growth": a growth column of `inserted` rows "n0" … then `rows` rows "r0" …, each
// `row_height` high, in reverse order while the label is "reversed". "memo": a header `row_height` high
// showing the label over `rows` memoised cards of two lines each.
bool apply_fixture(const std::string& name);
quarn::el::El apply_view(const std::string& fixture, const ApplyState& s);

// Prints one dump line for "rows", "spans" or "unseen"; false for any other section.
bool dump_apply(const quarn::runtime::RuntimeCore& rt, const std::string& section);

} // namespace probe
