#pragma once
// The store's side of sync: the library's role and sign-in kept in meta, the change tracking
// that a device pushes by, the hub's merge of a push with its answer, and the device's intake
// of that answer. The caller holds the store lock for every operation here.
//
// Decks and cards merge by the newer rule: an incoming row replaces the stored one only when the
// store has no row with its id or the incoming updated_at is greater. Reviews are inserted once
// and never changed. Schedules are never synced: every store rebuilds them from the review log.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base.hpp"
#include "core/model/records.hpp"
#include "core/net/addr.hpp"
#include "core/protocol.hpp"

namespace kestrin_core::store {
class Store;
}

namespace kestrin_core::store::syncing {

using HubAddr = net::HubAddr;

// A device's sign-in to its hub.
struct SyncConfig {
    std::string server;  // "hub:" + the hub's endpoint id
    std::string user_id; // the hub's library id
    HubAddr hub;

    // The configuration of a device that has just paired with the hub at `addr`.
    static SyncConfig for_hub(HubAddr addr, std::string library_id);

    bool operator==(const SyncConfig&) const = default;
};

// The stored form of a hub address: compact JSON {"id","relay_url","direct_addrs"}.
std::string encode_hub_addr(const HubAddr& addr);
// Reads the stored form; nothing for text that doesn't hold a hub address.
std::optional<HubAddr> decode_hub_addr(std::string_view text);

// The device's sign-in when server, user_id and a readable hub_addr are all stored.
Result<std::optional<SyncConfig>> sync_config(Store& store);
// Stores a sign-in. Signing in to another hub (or again after signing out) marks every row for
// the next push and forgets the cursor; signing in again to the same hub keeps both.
// `conflict` on a hosting library.
Result<void> set_sync_config(Store& store, const SyncConfig& config);
// Forgets the sign-in and the sync progress; the rows' marks stay.
Result<void> clear_sync_config(Store& store);
// Turns hosting on or off. Turning it on marks every unmarked row, so a device that pulls
// without a cursor receives the whole library. `wrong_store` on a hub's store, `conflict` when
// signed in to a hub.
Result<void> set_hosting(Store& store, bool on);

// What a device pushes: its marked rows, and the change sequence read before collecting them.
struct Pending {
    std::vector<model::Change> changes;
    std::int64_t seq = 0;
};
Result<Pending> pending(Store& store);

// The hub's merge of a push and its answer: the rows the device lacks, and how many pushed
// changes were applied. All or nothing. Only a hub's store or a hosting store serves.
struct Served {
    protocol::SyncResponse response;
    std::uint64_t applied = 0;
};
Result<Served> serve_sync(Store& store, const protocol::SyncRequest& request);

// The device's intake of the hub's answer: clears the marks up to `seq`, applies the pulled
// rows, stores the cursor and the time. Returns how many pulled changes were applied.
// All or nothing; refused on a hub's store and on a hosting store.
Result<std::uint64_t> finish_sync(Store& store, std::int64_t seq, const protocol::SyncResponse& response);

} // namespace kestrin_core::store::syncing
