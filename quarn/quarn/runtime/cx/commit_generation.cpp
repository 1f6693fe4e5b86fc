/*
 * Keeps one counter per thread, so setting it on one thread does not change what another reads.
 */
#include "quarn/quarn/runtime/cx/commit_generation.hpp"

namespace quarn::runtime::cx {

namespace {
thread_local std::uint64_t current_generation = 0;
}

std::uint64_t commit_generation() { return current_generation; }

void set_commit_generation(std::uint64_t generation) { current_generation = generation; }

} // namespace quarn::runtime::cx
