#pragma once
// Libraries in three roles side by side, and an in-memory transport between a device and its
// hub that a test can make fail before or after the hub has served the request.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/hub/wire.hpp"
#include "core/store/syncing.hpp"
#include "core/sync.hpp"
#include "core/tests/store_fixture.hpp"

namespace kestrin_core::sync::testing {

using namespace kestrin_core::store::testing;

enum class Role { Device, Hosting, Hub };

// One library file with its lock, as the core keeps it.
struct Library {
    explicit Library(Role role) : store(open_store(dir.path / "kestrin.db", role == Role::Hub)) {
        store.set_clock(T0);
        if (role == Role::Hosting) {
            auto on = store::syncing::set_hosting(store, true);
            KESTRIN_ASSERT(on.ok(), "hosting did not start");
        }
    }

    sqlite3* db() { return store.conn(); }
    void at(std::int64_t ms) { store.set_clock(ms); }

    model::Deck deck(const std::string& name) {
        auto d = store.create_deck({name, std::nullopt});
        KESTRIN_ASSERT(d.ok(), "create_deck failed");
        return *d;
    }
    model::Card card(const std::string& deck_id, const std::string& content,
                     std::vector<std::string> tags = {}) {
        auto c = store.create_card({deck_id, content, std::move(tags)});
        KESTRIN_ASSERT(c.ok(), "create_card failed");
        return c->card;
    }
    void edit(const std::string& card_id, const std::string& content) {
        auto c = store.update_card({card_id, content, std::nullopt, std::nullopt});
        KESTRIN_ASSERT(c.ok(), "update_card failed");
    }
    void answer(const std::string& card_id, bool remembered) {
        auto v = store.answer({card_id, remembered, std::nullopt});
        KESTRIN_ASSERT(v.ok(), "answer failed");
    }

    // Every synced row and every schedule, marks left out: equal dumps mean equal libraries.
    std::string dump() {
        return rows("SELECT id, name, parent_id, created_at, updated_at, deleted FROM decks ORDER BY id") +
               "\n" +
               rows("SELECT id, deck_id, content, tags, created_at, updated_at, deleted FROM cards ORDER BY "
                    "id") +
               "\n" + rows("SELECT id, card_id, rating, reviewed_at, duration_ms FROM reviews ORDER BY id") +
               "\n" +
               rows("SELECT card_id, state, due, stability, difficulty, reps, lapses, last_review FROM "
                    "schedules "
                    "ORDER BY card_id");
    }
    // Everything in the file that sync may touch, marks and meta included.
    std::string full_dump() {
        return dump() + "\n" +
               rows("SELECT 'd', id, dirty FROM decks UNION ALL SELECT 'c', id, dirty FROM cards "
                    "UNION ALL SELECT 'r', id, dirty FROM reviews ORDER BY 1, 2") +
               "\n" + rows("SELECT key, value FROM meta ORDER BY key");
    }
    std::string rows(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db());
            return "";
        }
        std::string out;
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const auto* t = sqlite3_column_text(s, i);
                out += t ? reinterpret_cast<const char*>(t) : "NULL";
                out += '|';
            }
            out += '\n';
        }
        sqlite3_finalize(s);
        return out;
    }
    std::string meta(const std::string& key) {
        return sql_text(db(), "SELECT value FROM meta WHERE key = '" + key + "'");
    }

    TempDir dir;
    std::mutex mutex;
    store::Store store;
};

// The hub's side of a round, served in process through the wire's frame bodies in both
// directions, the hub's refusals travelling as error answers. `fail` picks where it breaks.
class Loopback : public Transport {
  public:
    enum class Fail { Never, BeforeServe, AfterServe };

    explicit Loopback(Library& hub) : hub_(hub) {}

    Result<protocol::SyncResponse> sync(const protocol::SyncRequest& request) override {
        requests.push_back(request);
        if (during)
            during();
        if (fail == Fail::BeforeServe)
            return Error(base::Code::Network, "lost the hub: timed out");
        return hub::wire::read_sync_response(serve(hub::wire::body(request)));
    }

    // What the hub writes back for a request frame.
    std::optional<std::string> serve(const std::string& request_body) {
        auto request = hub::wire::read_sync_request(request_body);
        if (!request.ok())
            return hub::wire::error_body(request.error());
        auto guard = lock(hub_.mutex);
        auto served = store::syncing::serve_sync(hub_.store, *request);
        if (!served.ok())
            return hub::wire::error_body(served.error());
        applied_on_hub.push_back(served->applied);
        if (fail == Fail::AfterServe)
            return std::nullopt; // the answer never arrives
        return hub::wire::body(served->response);
    }

    Fail fail = Fail::Never;
    std::function<void()> during; // runs while the device's lock is free, mid-round
    std::vector<protocol::SyncRequest> requests;
    std::vector<std::uint64_t> applied_on_hub;

  private:
    Library& hub_;
};

inline Result<Outcome> round(Library& device, Transport& transport) {
    return sync_once(device.mutex, device.store, transport);
}

} // namespace kestrin_core::sync::testing
