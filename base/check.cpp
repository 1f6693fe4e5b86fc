/*
 * Reports the failed condition and its place on stderr, then aborts without unwinding the stack.
 */
#include "base/check.hpp"

#include <cstdio>
#include <cstdlib>

namespace base {

void fail_invariant(const char* what, const char* file, int line) {
    std::fprintf(stderr, "kestrin: broken invariant at %s:%d: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

} // namespace base
