#pragma once
// The global allocator of this test binary: it counts allocations and searches every freed
// block (spare capacity included) for the bytes a test watches for.

#include <cstddef>
#include <string_view>

namespace quarn::el::checking_allocator {

std::size_t allocations();
// Freed blocks that held one of the watched texts since the last `watch`.
int dirty_frees();
// Starts watching for these texts (at most two); an empty view stops watching.
void watch(std::string_view a, std::string_view b = {});

} // namespace quarn::el::checking_allocator
