#pragma once
// What every scan must hold, whatever the input: spans sorted, non-overlapping, inside the kept
// text, on character boundaries, at most 8192, and the same on a second run.

#include <string>
#include <string_view>

#include "quarn/kit/syntax/language.hpp"

namespace quarn_kit::syntax::scan::testing {

// Scans the highlighted prefix of `code` as `language`; empty when every rule holds, else what
// broke.
std::string check_invariants(Language language, std::string_view code);

} // namespace quarn_kit::syntax::scan::testing
