#pragma once
// Maps keyed by a node's motion id, as the runtime's records keep them.

#include <cstdint>
#include <unordered_map>

#include "quarn/quarn/runtime/core/loop_clock.hpp"

namespace quarn::runtime {

using NodeIdHash = frame::NodeIdHash;
template <class V>
using IdMap = std::unordered_map<std::uint64_t, V, NodeIdHash>;

} // namespace quarn::runtime
