/*
 * Runs a round in three steps: collect the rows, sequence and cursor under the lock, exchange them
 * without it, then take in the answer under the lock again. The sequence is carried from the first
 * step to the last, so marks made during the exchange outlive it.
 */
#include "core/sync.hpp"

#include "core/store/store.hpp"
#include "core/store/syncing.hpp"

namespace kestrin_core::sync {

std::unique_lock<std::mutex> lock(std::mutex& mutex) { return std::unique_lock(mutex); }

Result<Outcome> sync_once(std::mutex& mutex, store::Store& store, Transport& transport) {
    protocol::SyncRequest request;
    std::int64_t seq = 0;
    {
        // The guard belongs to this block, so an early return from TRY gives the lock back too.
        auto guard = lock(mutex);
        auto pending = TRY(store::syncing::pending(store));
        seq = pending.seq;
        request.changes = std::move(pending.changes);
        request.cursor = TRY(store::meta_i64(store.conn(), "cursor"));
    }

    auto response = TRY(transport.sync(request));

    std::uint64_t applied = 0;
    {
        auto guard = lock(mutex);
        applied = TRY(store::syncing::finish_sync(store, seq, response));
    }
    return Outcome{{request.changes.size(), response.changes.size()}, applied};
}

} // namespace kestrin_core::sync
