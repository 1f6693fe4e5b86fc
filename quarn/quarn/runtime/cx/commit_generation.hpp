#pragma once
// The commit generation of the calling thread: how many element trees the runtime has committed
// on it. Caches stamp what they hand out with it and spare the entries the current and the
// previous tree used.

#include <cstdint>

namespace quarn::runtime::cx {

// 0 while no tree has been committed on this thread. Reading it has no effect.
std::uint64_t commit_generation();

// Set by the runtime's rebuild step each time it commits a tree (and by tests).
void set_commit_generation(std::uint64_t generation);

} // namespace quarn::runtime::cx
