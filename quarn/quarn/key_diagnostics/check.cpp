/*
 * Keeps one hash list per thread, whose capacity later checks reuse.
 */
#include "quarn/quarn/key_diagnostics/check.hpp"

namespace quarn::key_diagnostics {

std::vector<std::uint64_t>& thread_scratch() {
    thread_local std::vector<std::uint64_t> scratch;
    return scratch;
}

} // namespace quarn::key_diagnostics
