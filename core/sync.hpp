#pragma once
// One sync round on a device: push the library's unsynced rows to the hub with the cursor, and
// take in the hub's answer. The round is written against a transport, so the network is one
// implementation of it among others.

#include <cstdint>
#include <mutex>

#include "core/base.hpp"
#include "core/protocol.hpp"

namespace kestrin_core::store {
class Store;
}

namespace kestrin_core::sync {

// Carries one sync exchange: a request to the hub and its answer. The device link implements
// it; its errors pass through a round unchanged.
class Transport {
  public:
    virtual ~Transport() = default;
    virtual Result<protocol::SyncResponse> sync(const protocol::SyncRequest& request) = 0;
};

// Takes the store's lock. A holder that failed never leaves the lock unusable here.
std::unique_lock<std::mutex> lock(std::mutex& mutex);

struct Outcome {
    protocol::SyncResult result; // pushed: changes sent; pulled: changes in the answer
    std::uint64_t applied = 0;   // pulled changes that changed the store
};

// Runs one round. The store's lock is held while the pending rows are read and while the answer
// is applied, never across the transport call, so the library stays usable meanwhile; rows
// changed during the call keep their marks for the next round. A failure before the answer is
// applied leaves the store as it was.
Result<Outcome> sync_once(std::mutex& mutex, store::Store& store, Transport& transport);

} // namespace kestrin_core::sync
