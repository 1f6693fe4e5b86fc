/*
 * Turns a ticket's secret into a place in the device list, and uses that list to decide which sync
 * connections are admitted and recorded. Separate mutexes guard the device list with its
 * connections, the tickets and the last sync times. devices() takes the membership lock and then
 * the last-sync lock, so code that needs both must keep that order; redeem lets go of the ticket
 * lock before it takes the membership one. Tickets and sync times are held in memory and end with
 * the process.
 */
#include "core/hub/host/shared.hpp"
#include "core/base.hpp"
#include "core/model/content.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>

namespace kestrin_core::hub::host {

namespace {

// One answer covers a secret that isn't hex, has the wrong length or matches no ticket, so the
// reply doesn't tell which it was.
Error not_from_this_hub() {
    return Error(Code::BadTicket, "that ticket isn't from this hub, or the hub restarted");
}

bool is_open(const std::weak_ptr<SyncConnection>& handle) {
    auto c = handle.lock();
    return c && !c->is_closed();
}

void drop_ended(std::vector<std::weak_ptr<SyncConnection>>& handles) {
    std::erase_if(handles, [](auto& h) { return !is_open(h); });
}

} // namespace

bool is_valid_device_name(std::string_view name) {
    if (!utf8::is_valid(name))
        return false;
    std::size_t count = 0;
    // Counts scalar values and not bytes: 64 two-byte letters take 128 bytes and still pass, while
    // an empty name counts 0 and fails.
    for (std::size_t i = 0; i < name.size();) {
        const char32_t c = utf8::next(name, i);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return false;
        ++count;
    }
    return count >= 1 && count <= 64;
}

Shared::Shared(std::string library_id, devices::Devices devices, Clock::duration ticket_ttl,
               std::function<void()> change_hook)
    : library_id_(std::move(library_id)), ticket_ttl_(ticket_ttl),
      change_hook_(std::move(change_hook)), guarded_{std::move(devices), {}} {}

// The lock lasts as long as the returned Gate. The mutex isn't recursive, so a thread holding one
// must not call gate() or a method that does.
Shared::Gate Shared::gate() { return Gate{std::unique_lock(guarded_mutex_), guarded_}; }

Result<protocol::PairTicket> Shared::issue_ticket(const net::HubAddr& addr, Clock::time_point now,
                                                  std::int64_t wall_ms) {
    OutstandingTicket fresh;
    fresh.expiry = now + ticket_ttl_;
    fill_random(fresh.secret);

    std::lock_guard lock(tickets_mutex_);
    // Pruning happens on issue and not by a timer. With a lifetime of 600 s, a ticket issued at
    // second 0 expires at 600 and goes with the first issue from second 4200 on.
    std::erase_if(tickets_,
                  [&](const OutstandingTicket& t) { return t.expiry + EXPIRED_TICKET_MEMORY <= now; });
    tickets_.push_back(fresh);
    // A ticket that can't be written is never handed out, so its entry can never be redeemed.
    const std::string text = TRY((ticket::Ticket{addr, fresh.secret}.to_string()));
    const std::int64_t ttl_ms = std::chrono::duration_cast<std::chrono::milliseconds>(ticket_ttl_).count();
    // A negative wall time counts as 0. With `wall_ms` 1000 and a lifetime of 600 s the expiry is
    // 601000.
    return protocol::PairTicket{text, std::max<std::int64_t>(wall_ms, 0) + ttl_ms};
}

Result<std::string> Shared::redeem(const wire::PairRequest& request, const net::EndpointId& peer,
                                   Clock::time_point now) {
    const std::string_view name =
        utf8::is_valid(request.name) ? model::trim_whitespace(request.name) : request.name;
    if (!is_valid_device_name(name))
        return Error::invalid_params("a device name is 1 to 64 printable characters");

    auto secret = decode_hex(request.secret);
    // The length is settled before the search, because sodium_memcmp reads SECRET_SIZE bytes from
    // both sides.
    if (!secret || secret->size() != ticket::SECRET_SIZE)
        return not_from_this_hub();
    {
        std::lock_guard lock(tickets_mutex_);
        // Secrets are compared in constant time: how long a comparison takes tells nothing of
        // how much of a guess was right.
        auto it = std::find_if(tickets_.begin(), tickets_.end(), [&](const OutstandingTicket& t) {
            return sodium_memcmp(t.secret.data(), secret->data(), ticket::SECRET_SIZE) == 0;
        });
        sodium_memzero(secret->data(), secret->size());
        if (it == tickets_.end())
            return not_from_this_hub();
        if (it->used)
            return Error(Code::TicketUsed, "that ticket was already used; make another");
        if (now >= it->expiry)
            return Error(Code::TicketExpired, "that ticket expired; make another");
        // Set under the same lock as the search, so of two requests racing with one secret just
        // one gets through.
        it->used = true;
    }

    const devices::Device device{encode_hex(peer), std::string(name), now_ms()};
    {
        auto g = gate();
        TRY(g.state.devices.add(device));
    }
    std::fprintf(stderr, "kestrin: paired %s (%s)\n", device.name.c_str(), device.id.c_str());
    // The ticket and membership locks are free by now, so the hook may call back into this object
    // without deadlock.
    if (change_hook_)
        change_hook_();
    return library_id_;
}

bool Shared::is_member(const net::EndpointId& peer) {
    auto g = gate();
    return g.state.devices.contains(encode_hex(peer));
}

bool Shared::admit(const net::EndpointId& peer, std::weak_ptr<SyncConnection> connection) {
    // The check and the recording share one hold of the lock that remove_device takes: a removal
    // comes either first, and the peer is refused, or later, and finds this connection to close.
    auto g = gate();
    if (!g.state.devices.contains(encode_hex(peer)))
        return false;
    auto& handles = g.state.connections[peer];
    drop_ended(handles);
    handles.push_back(std::move(connection));
    return true;
}

std::size_t Shared::connection_count(const net::EndpointId& peer) {
    auto g = gate();
    auto it = g.state.connections.find(peer);
    return it == g.state.connections.end() ? 0 : it->second.size();
}

void Shared::record_sync(const net::EndpointId& peer, std::int64_t ms) {
    std::lock_guard lock(last_sync_mutex_);
    last_sync_[peer] = ms;
}

std::vector<protocol::DeviceInfo> Shared::devices() {
    auto g = gate();
    // With ended handles and empty entries gone first, the mere presence of an entry below means
    // connected.
    for (auto it = g.state.connections.begin(); it != g.state.connections.end();) {
        drop_ended(it->second);
        it = it->second.empty() ? g.state.connections.erase(it) : std::next(it);
    }
    std::lock_guard lock(last_sync_mutex_);
    std::vector<protocol::DeviceInfo> out;
    for (const auto& d : g.state.devices.list()) {
        protocol::DeviceInfo info{d, false, std::nullopt};
        if (auto id = parse_endpoint_id(d.id)) {
            info.connected = g.state.connections.contains(*id);
            if (auto ls = last_sync_.find(*id); ls != last_sync_.end())
                info.last_sync = ls->second;
        }
        out.push_back(std::move(info));
    }
    return out;
}

Result<protocol::Device> Shared::remove_device(std::string_view query) {
    devices::Device removed;
    std::size_t closed = 0;
    {
        auto g = gate();
        removed = TRY(g.state.devices.find(query));
        std::vector<devices::Device> rest;
        for (const auto& d : g.state.devices.list())
            if (d.id != removed.id)
                rest.push_back(d);
        // Saved before connections are closed: if the write fails, the device stays paired and its
        // connections stay open.
        TRY(g.state.devices.save(std::move(rest)));

        const auto id = parse_endpoint_id(removed.id);
        if (auto it = id ? g.state.connections.find(*id) : g.state.connections.end();
            it != g.state.connections.end()) {
            for (auto& handle : it->second) {
                if (auto c = handle.lock(); c && !c->is_closed()) {
                    c->close(wire::CLOSE_FORBIDDEN, wire::REASON_DEVICE_REMOVED);
                    ++closed;
                }
            }
            g.state.connections.erase(it);
        }
    }
    std::fprintf(stderr, "kestrin: removed %s (%s), closed %zu connection(s)\n", removed.name.c_str(),
                 removed.id.c_str(), closed);
    return removed;
}

Result<std::string> answer_pair(wire::RecvStream& recv, wire::SendStream& send, Shared& shared,
                                const net::EndpointId& peer) {
    // A failed read or redeem ends this inner function alone, so its error can still be sent as
    // the answer.
    auto outcome = [&]() -> Result<std::string> {
        auto frame = TRY(wire::read_frame(recv, wire::PAIR_FRAME_LIMIT));
        if (!frame)
            return Error(Code::Network, "the stream ended early");
        auto request = TRY(wire::read_pair_request(*frame));
        return shared.redeem(request, peer);
    }();
    const std::string answer =
        outcome.ok() ? wire::body(wire::Paired{*outcome}) : wire::error_body(outcome.error());
    TRY(wire::write_frame(send, answer));
    TRY(send.finish());
    return outcome;
}

} // namespace kestrin_core::hub::host
