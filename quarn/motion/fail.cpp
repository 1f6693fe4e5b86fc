/*
 * Prints the prefixed message on standard error, flushes it, then aborts the process.
 */
#include "quarn/motion/fail.hpp"

#include <cstdio>
#include <cstdlib>

namespace quarn_motion {

void fail(const char* message) {
    std::fprintf(stderr, "quarn-motion: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

} // namespace quarn_motion
