/*
 * Connects a device to its hub over QUIC, for pairing and for repeated sync rounds. A HubLink owns
 * one endpoint and a listener thread: the listener keeps a connection up and calls schedule_sync
 * on change events, while sync() sends requests over the same connection. That connection sits in
 * a slot under slot_mutex, and whichever side finds it missing or closed dials a new one. Pairing
 * dials a connection of its own and leaves the slot alone. Shutdown sets the stop flag, closes the
 * endpoint and then joins the thread, in that order.
 */
#include "core/hub/link.hpp"
#include "core/base.hpp"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace kestrin_core::hub::link {
namespace {

using endpoint::Clock;
using endpoint::QuicConnection;
using Deadline = endpoint::Deadline;

Error answer_timeout() { return Error(Code::Network, "the hub didn't answer in time"); }

// One request and its answer on a new stream. `timeout` errors of the stream are left for the
// caller to word.
template <class Answer, class Read>
Result<Answer> exchange(const QuicConnection& conn, std::string_view request, std::uint32_t limit,
                        Deadline deadline, Read read) {
    auto stream = conn.open_bi(deadline);
    if (!stream.ok())
        return stream.error();
    // The same deadline covers opening the stream and the exchange on it, so the steps share one
    // time budget.
    stream->set_deadline(deadline);
    auto body = TRY(wire::exchange(*stream, *stream, request, limit));
    return read(body);
}

} // namespace

Result<endpoint::Endpoint> bind(const Net& net, const SecretKey& key, const endpoint::Timings& timings) {
    if (net.kind == Net::Kind::Relay && !is_relay_url(net.relay_url))
        return Error::invalid_params(net.relay_url + " isn't a relay URL");
    // Port 0 lets the system choose a free port. Relay binds just as Default does.
    auto addr = net.kind == Net::Kind::Local ? net::SocketAddr::v4({127, 0, 0, 1}, 0)
                                             : net::SocketAddr::v4({0, 0, 0, 0}, 0);
    auto ep = endpoint::Endpoint::bind(endpoint::Config{.key = key,
                                                        .bind = addr,
                                                        .alpns = {},
                                                        .max_bidi_streams = 100,
                                                        .max_uni_streams = 100,
                                                        .timings = timings,
                                                        .gate = {}});
    if (!ep.ok())
        return Error::new_with(Code::Network,
                               "the peer-to-peer endpoint (QUIC) failed to start: " + ep.error().message);
    return ep;
}

Result<QuicConnection> dial(const endpoint::Endpoint& ep, const net::EndpointAddr& hub, std::string_view alpn,
                            std::chrono::milliseconds timeout) {
    // One deadline for all addresses together: with 20 s, a first address that fails after 15 s
    // leaves 5 s for the others.
    auto deadline = endpoint::after(timeout);
    // This text is reported when the loop meets no socket address; otherwise the last failure
    // replaces it.
    std::string last = "the hub has no direct address, and relays aren't supported";
    for (const auto& transport : hub.addrs) {
        const auto* addr = std::get_if<net::SocketAddr>(&transport);
        if (!addr)
            continue; // relays are configuration only: never reachable here
        auto conn = ep.connect(*addr, hub.id, alpn, deadline);
        if (conn.ok())
            return conn;
        // The deadline is shared, so after a timeout there is no time left for the remaining
        // addresses.
        if (conn.error().code == Code::Timeout)
            return Error(Code::Network, "couldn't reach the hub in time");
        last = conn.error().message;
    }
    return Error::new_with(Code::Network, "couldn't reach the hub: " + last);
}

Result<wire::Paired> pair_exchange(const endpoint::Endpoint& ep, const ticket::Ticket& ticket,
                                   std::string_view name, const Timings& timings) {
    auto hub = TRY(endpoint_addr(ticket.addr));
    auto conn = TRY(dial(ep, hub, wire::PAIR_ALPN, timings.dial));
    wire::PairRequest request{encode_hex(ticket.secret), std::string(name)};
    // The outcome is kept rather than unwrapped with TRY, because the connection must be closed
    // after a failure too.
    auto outcome = exchange<wire::Paired>(conn, wire::body(request), wire::PAIR_FRAME_LIMIT,
                                          endpoint::NO_DEADLINE, wire::read_paired);
    // The hub waits for this close before it ends its side.
    conn.close(wire::CLOSE_OK, wire::REASON_PAIRED);
    if (!outcome.ok() && outcome.error().code == Code::Timeout)
        return answer_timeout();
    if (!outcome.ok() && outcome.error().code == Code::Network) {
        // A network error can mean that the connection was closed with a reason, which gives the
        // caller a more exact error than the broken stream does.
        if (auto reason = conn.close_reason())
            return wire::closed_error(*reason);
    }
    return outcome;
}

Result<wire::Paired> pair(const SecretKey& key, const Net& net, const ticket::Ticket& ticket,
                          std::string_view name, const Timings& timings) {
    auto ep = TRY(bind(net, key, timings.transport));
    // No TRY here either: the endpoint is closed before a failure is returned.
    auto outcome = pair_exchange(ep, ticket, name, timings);
    ep.close(ENDPOINT_CLOSE_TIMEOUT);
    return outcome;
}

struct HubLink::Inner {
    Inner(endpoint::Endpoint e, net::EndpointAddr h, std::function<void()> s, Timings t)
        : ep(std::move(e)), hub(std::move(h)), schedule_sync(std::move(s)), timings(t) {}

    endpoint::Endpoint ep;
    const net::EndpointAddr hub;
    const std::function<void()> schedule_sync;
    const Timings timings;

    // The slot: at most one sync connection, shared by syncs and the listener. Held while
    // dialling, so one dial at a time; never across an exchange.
    mutable std::mutex slot_mutex;
    std::optional<QuicConnection> slot;
    // Written only by the listener; atomic so that is_connected can read it without a lock.
    std::atomic<bool> connected{false};

    std::mutex stop_mutex;
    std::condition_variable stop_cv;
    // Guarded by stop_mutex.
    bool stopping = false;
    std::thread listener;

    // Hands out the slot's connection, or dials one when the slot is empty or its connection has a
    // close reason. Closing a connection is therefore enough to make the next call dial again. A
    // failed dial leaves the slot as it was.
    Result<QuicConnection> connection(std::chrono::milliseconds timeout) {
        std::lock_guard lock(slot_mutex);
        if (slot && !slot->close_reason())
            return *slot;
        auto conn = TRY(dial(ep, hub, wire::SYNC_ALPN, timeout));
        slot = conn;
        return conn;
    }

    // Waits for `d` unless the link stops first; false when it stopped.
    bool sleep(std::chrono::milliseconds d) {
        std::unique_lock lock(stop_mutex);
        // The flag is tested before the first wait, so a stop set earlier ends the sleep at once.
        return !stop_cv.wait_for(lock, d, [&] { return stopping; });
    }

    bool stopped() {
        std::lock_guard lock(stop_mutex);
        return stopping;
    }

    void listen() {
        pthread_setname_np(pthread_self(), "kestrin-link");
        auto wait = timings.retry_start;
        while (!stopped()) {
            // This may be a connection that sync() dialled, since both go through the slot.
            if (auto conn = connection(timings.dial); conn.ok()) {
                connected = true;
                schedule_sync(); // a round follows every (re)connection
                // Blocks until the connection ends, so the lines after it run on a disconnect.
                read_events(*conn);
                connected = false;
                // A hub that doesn't know this device (removed from it) closes each connection
                // at once: the waits keep growing, or the device would knock every second.
                auto reason = conn->close_reason();
                if (!reason || wire::closed_error(*reason).code != Code::Unauthorized)
                    wait = timings.retry_start;
            }
            if (!sleep(wait))
                return;
            // With the default timings, repeated failures wait 1, 2, 4, 8, 16, 32 and then 60 s,
            // as 64 is cut to the maximum.
            wait = std::min(wait * 2, timings.retry_max);
        }
    }

    void read_events(const QuicConnection& conn) {
        for (;;) {
            auto stream = conn.accept_uni();
            if (!stream.ok())
                return; // the connection is closed or lost
            for (;;) {
                auto frame = wire::read_frame(*stream, wire::EVENT_FRAME_LIMIT);
                // A read error and the end of the stream both give up this stream only; the outer
                // loop then waits for the next one.
                if (!frame.ok() || !*frame)
                    break;
                auto event = wire::read_event(**frame);
                // Unreadable events and other event names are skipped without ending the
                // connection.
                if (event && event->event == "changed")
                    schedule_sync();
            }
        }
    }
};

HubLink::HubLink(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}

Result<std::unique_ptr<HubLink>> HubLink::connect(const SecretKey& key, const Net& net,
                                                  const net::HubAddr& hub,
                                                  std::function<void()> schedule_sync, Timings timings) {
    auto addr = TRY(endpoint_addr(hub));
    auto ep = TRY(bind(net, key, timings.transport));
    auto inner = std::make_shared<Inner>(std::move(ep), std::move(addr), std::move(schedule_sync), timings);
    try {
        // The thread borrows a raw pointer. It stays valid because the destructor joins the thread
        // before inner_ is released.
        inner->listener = std::thread([raw = inner.get()] { raw->listen(); });
    } catch (const std::system_error& e) {
        return Error::new_with(Code::Io, e.what());
    }
    return std::unique_ptr<HubLink>(new HubLink(std::move(inner)));
}

HubLink::~HubLink() {
    {
        // Setting the flag under the mutex means sleep() can't miss it between its test and its
        // wait.
        std::lock_guard lock(inner_->stop_mutex);
        inner_->stopping = true;
    }
    inner_->stop_cv.notify_all();
    // Closing the endpoint ends the listener's dial or its wait for events.
    inner_->ep.close(ENDPOINT_CLOSE_TIMEOUT);
    // Joining comes last: before the close, the listener could still be blocked in a dial or in
    // accept_uni.
    inner_->listener.join();
}

bool HubLink::is_connected() const {
    if (!inner_->connected)
        return false;
    // A dial holds this mutex for as long as it takes, so waiting for it here would block the
    // caller.
    std::unique_lock lock(inner_->slot_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return true; // someone is dialling or fetching; the listener's word stands
    // Catches a connection that has closed before the listener has cleared its flag.
    return inner_->slot && !inner_->slot->close_reason();
}

Result<protocol::SyncResponse> HubLink::sync(const protocol::SyncRequest& request) {
    auto& in = *inner_;
    // Set once, so both attempts and their dials share the sync_answer time.
    auto deadline = endpoint::after(in.timings.sync_answer);
    auto body = wire::body(request);
    for (int attempt = 1;; ++attempt) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return answer_timeout();
        // With 5 s left and a 20 s dial limit, the dial gets 5 s.
        auto conn = in.connection(std::min(left, in.timings.dial));
        if (!conn.ok()) {
            // A failed dial is never retried here.
            return Clock::now() >= deadline ? answer_timeout() : conn.error();
        }
        auto outcome = exchange<protocol::SyncResponse>(*conn, body, wire::SYNC_FRAME_LIMIT, deadline,
                                                        wire::read_sync_response);
        if (outcome.ok())
            return outcome;
        auto error = outcome.error();
        if (error.code == Code::Timeout)
            return answer_timeout();
        if (error.code == Code::Network) {
            if (auto reason = conn->close_reason())
                error = wire::closed_error(*reason);
        }
        // Only network errors are retried. A close reason that maps to another code, such as
        // Unauthorized, is returned at once, and so is the failure of the last attempt.
        if (attempt < SYNC_ATTEMPTS && error.code == Code::Network) {
            // Marks the slot's connection as closed, so the next connection() call dials a new one
            // instead of returning it again.
            conn->close(wire::CLOSE_OK, wire::REASON_RETRYING);
            continue;
        }
        return error;
    }
}

// Dials the address in the ticket, not this link's hub.
Result<wire::Paired> HubLink::pair(const ticket::Ticket& ticket, std::string_view name) {
    return pair_exchange(inner_->ep, ticket, name, inner_->timings);
}

} // namespace kestrin_core::hub::link
