/*
 * Prints the state mismatch message to stderr, then aborts the program.
 */
#include "quarn/quarn/el/handler.hpp"

#include <cstdio>
#include <cstdlib>

namespace quarn::el {

void wrong_state() {
    std::fprintf(stderr, "%s\n", WRONG_STATE);
    std::abort();
}

} // namespace quarn::el
