/*
 * Drives QUIC connections over one UDP socket with ngtcp2. The run loop waits for datagrams, a
 * wake-up or a timer, and holds the mutex except during that wait. A datagram goes to the
 * connection that owns its destination id, or else becomes a new attempt or a stateless reset. The
 * ngtcp2 callbacks record what happened in the connection and stream state, and flush later turns
 * pending stream data into packets. Connections end through end_with, which either keeps them for
 * a short linger or retires them, and retiring removes them from the shared lookup maps.
 */
#include "core/hub/endpoint/core.hpp"

#include <poll.h>

namespace kestrin_core::hub::endpoint::detail {

namespace {

// ngtcp2 hands the user data back untyped, so a connection has to be created with its ConnState as
// that pointer.
ConnState& state_of(void* user_data) { return *static_cast<ConnState*>(user_data); }

// Returns an owning pointer, so a callback can go on using the stream after erasing it from the
// map.
std::shared_ptr<StreamState> find_stream(ConnState& c, std::int64_t id) {
    auto it = c.streams.find(id);
    return it == c.streams.end() ? nullptr : it->second;
}

// Reads conn at each call, so new_conn can set up the reference before the ngtcp2 connection
// exists.
ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref) { return static_cast<ConnState*>(ref->user_data)->conn; }

int on_handshake_completed(ngtcp2_conn*, void* user_data) {
    auto& c = state_of(user_data);
    c.alpn = tls::negotiated_alpn(c.session.get());
    auto id = tls::peer_id(c.session.get());
    // Failing the callback makes ngtcp2 report an error from the packet read, so the connection
    // never reaches handshake_done without a known peer.
    if (!id)
        return NGTCP2_ERR_CALLBACK_FAILURE; // the peer never proved a key
    c.peer = *id;
    c.handshake_done = true;
    // A dialled connection learns the token that lets the peer end it statelessly, should the
    // peer lose the connection's state.
    if (!c.server)
        if (const auto* params = ngtcp2_conn_get_remote_transport_params(c.conn);
            params && params->stateless_reset_token_present)
            c.core->register_reset_token(c, params->stateless_reset_token);
    c.core->signal();
    return 0;
}

// Lifts the datagram size cap that flush applies during the handshake.
int on_handshake_confirmed(ngtcp2_conn*, void* user_data) {
    state_of(user_data).confirmed = true;
    return 0;
}

int on_recv_stream_data(ngtcp2_conn* conn, std::uint32_t flags, std::int64_t id, std::uint64_t,
                        const std::uint8_t* data, std::size_t len, void* user_data, void*) {
    auto& c = state_of(user_data);
    auto s = find_stream(c, id);
    if (!s || s->dropped || s->read_stopped) {
        // Nobody will read it: hand the credit straight back.
        ngtcp2_conn_extend_max_stream_offset(conn, id, len);
        // The connection window is shared by all its streams, so discarded bytes must be credited
        // there too, or they would slowly stall the streams still in use. Bytes queued for a
        // reader get no credit here, which holds back a peer that sends faster than it is read.
        ngtcp2_conn_extend_max_offset(conn, len);
    } else if (len > 0) {
        s->rx.push(c.core->rx_pool, data, len);
    }
    // Checked apart from the data, since a finish can arrive with no bytes at all.
    if (s && (flags & NGTCP2_STREAM_DATA_FLAG_FIN))
        s->fin = true;
    c.core->signal();
    return 0;
}

// Frees sent chunks once they are acknowledged in full; until then ngtcp2 may resend from the same
// memory. With tx_base 0, chunks of 1000 and 500 bytes and an acknowledgement up to 1200, the
// first chunk goes back to the pool and tx_base becomes 1000. The second ends at 1500, so it
// stays.
int on_acked(ngtcp2_conn*, std::int64_t id, std::uint64_t offset, std::uint64_t len, void* user_data, void*) {
    auto& c = state_of(user_data);
    auto s = find_stream(c, id);
    if (!s)
        return 0;
    s->tx_acked = std::max(s->tx_acked, offset + len);
    while (!s->tx.empty() && s->tx_base + s->tx.front().len <= s->tx_acked) {
        s->tx_base += s->tx.front().len;
        c.core->tx_pool.give(std::move(s->tx.front().data));
        s->tx.pop_front();
    }
    c.core->signal();
    return 0;
}

int on_stream_open(ngtcp2_conn* conn, std::int64_t id, void* user_data) {
    auto& c = state_of(user_data);
    auto s = std::make_shared<StreamState>();
    s->id = id;
    s->local = false;
    s->bidi = ngtcp2_is_bidi_stream(id);
    // The map and the incoming queue share one StreamState, so a stream that closes before anyone
    // takes it from the queue keeps its received data.
    c.streams.emplace(id, s);
    (s->bidi ? c.bi_in : c.uni_in).push_back(s);
    (void)conn;
    c.core->signal();
    return 0;
}

int on_stream_close(ngtcp2_conn* conn, std::uint32_t flags, std::int64_t id, std::uint64_t code,
                    void* user_data, void*) {
    auto& c = state_of(user_data);
    auto s = find_stream(c, id);
    if (s) {
        s->closed = true;
        if (flags & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET) {
            // Counts as a reset by the peer only if neither a finish nor an earlier reset was
            // seen, so a stream that had already finished keeps its normal end.
            if (!s->fin && !s->reset_code && s->can_read())
                s->reset_code = code;
            // The transport answers the peer's stop-sending by resetting our side with its code.
            if (s->can_write() && !s->reset_sent && !(s->fin_sent && s->tx_acked >= s->tx_end)) {
                // Not reached when the whole stream was delivered: with tx_end at 500, a sent
                // finish and 500 bytes acknowledged, a late error code no longer matters to the
                // writer.
                s->stopped_by_peer = true;
                s->stop_code = code;
            }
        }
        // Whoever still holds the stream can read closed and the codes set above; only the lookup
        // by id ends here.
        c.streams.erase(id);
    }
    // The peer's stream limit counts open streams, not streams ever opened: give a slot back.
    if (!ngtcp2_conn_is_local_stream(conn, id)) {
        if (ngtcp2_is_bidi_stream(id))
            ngtcp2_conn_extend_max_streams_bidi(conn, 1);
        else
            ngtcp2_conn_extend_max_streams_uni(conn, 1);
    }
    c.core->signal();
    return 0;
}

int on_stream_reset(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t code, void* user_data,
                    void*) {
    auto& c = state_of(user_data);
    if (auto s = find_stream(c, id))
        s->reset_code = code;
    c.core->signal();
    return 0;
}

// Undoes the mark flush sets when the stream's window is full. Without this the stream would be
// skipped for good, even with credit available.
int on_extend_max_stream_data(ngtcp2_conn*, std::int64_t id, std::uint64_t, void* user_data, void*) {
    auto& c = state_of(user_data);
    if (auto s = find_stream(c, id))
        s->blocked = false;
    return 0;
}

int on_extend_max_streams(ngtcp2_conn*, std::uint64_t, void* user_data) {
    state_of(user_data).core->signal(); // openers waiting for a slot
    return 0;
}

void on_rand(std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx*) { random_bytes(dest, len); }

// Derives the reset token from the secret and the id rather than storing it. That lets
// on_unknown_short work out the same token from a packet's id alone, when no connection state is
// left.
int on_new_cid(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t cidlen, void* user_data) {
    auto& c = state_of(user_data);
    cid->datalen = cidlen;
    random_bytes(cid->data, cidlen);
    if (ngtcp2_crypto_generate_stateless_reset_token(token, c.core->reset_secret.data(),
                                                     c.core->reset_secret.size(), cid) != 0)
        return NGTCP2_ERR_CALLBACK_FAILURE;
    c.core->register_cid(c, cid_key(*cid));
    return 0;
}

// Clears both sides of the link: the map, so that packets to the id no longer match, and the
// connection's own list, which retire walks later.
int on_remove_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* user_data) {
    auto& c = state_of(user_data);
    auto key = cid_key(*cid);
    c.core->by_cid.erase(key);
    std::erase(c.cids, key);
    return 0;
}

// Each of the peer's connection ids can bring its own reset token. A token is matched while its id
// is in use and forgotten when the id is given up; an id without a token needs no entry.
int on_dcid_status(ngtcp2_conn*, int type, std::uint64_t, const ngtcp2_cid*, const std::uint8_t* token,
                   void* user_data) {
    auto& c = state_of(user_data);
    if (!token)
        return 0;
    if (type == NGTCP2_CONNECTION_ID_STATUS_TYPE_ACTIVATE)
        c.core->register_reset_token(c, token);
    else
        c.core->forget_reset_token(c, token);
    return 0;
}

} // namespace

// The roles differ only in how the handshake starts: a server reacts to the client's Initial,
// while a client sends it and must handle a Retry. Key handling and packet protection are left to
// ngtcp2's crypto helpers, and the on_ functions above keep the endpoint's own state.
ngtcp2_callbacks callbacks(bool server) {
    ngtcp2_callbacks cb{};
    if (server) {
        cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    } else {
        cb.client_initial = ngtcp2_crypto_client_initial_cb;
        cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
    }
    cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    cb.handshake_completed = on_handshake_completed;
    cb.handshake_confirmed = on_handshake_confirmed;
    cb.encrypt = ngtcp2_crypto_encrypt_cb;
    cb.decrypt = ngtcp2_crypto_decrypt_cb;
    cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
    cb.recv_stream_data = on_recv_stream_data;
    cb.acked_stream_data_offset = on_acked;
    cb.stream_open = on_stream_open;
    cb.stream_close = on_stream_close;
    cb.extend_max_local_streams_bidi = on_extend_max_streams;
    cb.extend_max_local_streams_uni = on_extend_max_streams;
    cb.rand = on_rand;
    cb.get_new_connection_id = on_new_cid;
    cb.remove_connection_id = on_remove_cid;
    cb.dcid_status = on_dcid_status;
    cb.update_key = ngtcp2_crypto_update_key_cb;
    cb.stream_reset = on_stream_reset;
    cb.extend_max_stream_data = on_extend_max_stream_data;
    cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    return cb;
}

namespace {

// The endpoint's words for a close the peer sent with a transport error.
std::string transport_text(const ngtcp2_connection_close_error& e) {
    // A TLS alert travels as 0x100 plus its number, so error code 0x178 is reported as alert 120.
    // The reason bytes have no terminator, hence the explicit length.
    std::string reason(reinterpret_cast<const char*>(e.reason), e.reasonlen);
    std::string text;
    if (e.error_code >= 0x100 && e.error_code <= 0x1ff)
        text = "the peer refused the TLS handshake (alert " + std::to_string(e.error_code - 0x100) + ")";
    else if (e.error_code == NGTCP2_CONNECTION_REFUSED)
        text = "the peer refused the connection";
    else
        text = "the peer closed the connection with transport error " + std::to_string(e.error_code);
    return reason.empty() ? text : text + ": " + reason;
}

// For endings without an application code: code and reason stay zero and empty, and the
// explanation goes in the last field.
wire::CloseReason lost(std::string text) {
    return wire::CloseReason{wire::CloseReason::Kind::Lost, 0, {}, std::move(text)};
}

} // namespace

// Only prepares the state: the caller still has to create the ngtcp2 connection and add the result
// to conns. The reference keeps a raw pointer to the ConnState, which stays valid because the
// shared object never moves.
std::shared_ptr<ConnState> EndpointCore::new_conn(bool server, const SockAddr& remote_addr) {
    auto c = std::make_shared<ConnState>();
    c->core = this;
    c->server = server;
    c->remote = remote_addr;
    c->user.conn_ref.get_conn = get_conn;
    c->user.conn_ref.user_data = c.get();
    return c;
}

// Callbacks have only a plain reference, so this looks through conns for the shared pointer that
// the map must hold. A connection that isn't in conns yet is silently not registered, so it has to
// be added before its ids are issued.
void EndpointCore::register_cid(ConnState& c, const std::string& key) {
    for (auto& candidate : conns)
        if (candidate.get() == &c) {
            by_cid[key] = candidate;
            c.cids.push_back(key);
            return;
        }
}

// The same token can be reported more than once, for example by the handshake and by a later id
// activation, so the connection's list is kept free of duplicates. As in register_cid, the
// connection must already be in conns.
void EndpointCore::register_reset_token(ConnState& c, const std::uint8_t* token) {
    auto key = cid_key(token, NGTCP2_STATELESS_RESET_TOKENLEN);
    for (auto& candidate : conns)
        if (candidate.get() == &c) {
            by_reset_token[key] = candidate;
            if (std::find(c.reset_tokens.begin(), c.reset_tokens.end(), key) == c.reset_tokens.end())
                c.reset_tokens.push_back(key);
            return;
        }
}

// The map entry goes only if it still belongs to this connection, since a later registration of
// the same token may have handed it to another one.
void EndpointCore::forget_reset_token(ConnState& c, const std::uint8_t* token) {
    auto key = cid_key(token, NGTCP2_STATELESS_RESET_TOKENLEN);
    if (auto it = by_reset_token.find(key); it != by_reset_token.end() && it->second.get() == &c)
        by_reset_token.erase(it);
    std::erase(c.reset_tokens, key);
}

// Writes packets until ngtcp2 has nothing more it may send, an error ends the connection, or the
// burst limit is reached. Streams are taken in map order, each until it is blocked or has nothing
// pending, and data from several can share one packet.
void EndpointCore::flush(ConnState& c) {
    if (c.phase != ConnState::Phase::Open || !c.conn)
        return;
    c.more = false;
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};
    auto ts = timestamp();
    auto maxlen = std::min<std::size_t>(ngtcp2_conn_get_path_max_tx_udp_payload_size(c.conn), txbuf.size());
    // Datagrams that carry an Initial packet are padded to the buffer's size: at the loopback
    // size two of them would fill the first congestion window and hold the handshake's last
    // flight back. Once the handshake is confirmed no Initial is sent any more.
    if (!c.confirmed)
        maxlen = std::min<std::size_t>(maxlen, NGTCP2_MAX_UDP_PAYLOAD_SIZE);

    std::vector<StreamState*> ready;
    for (auto& [id, s] : c.streams)
        if (s->has_pending())
            ready.push_back(s.get());
    std::size_t next = 0;
    std::size_t packets = 0;
    for (;;) {
        // has_pending is asked again each round because the writes below advance tx_sent. A stream
        // that was only partly written therefore stays current.
        while (next < ready.size() && (ready[next]->blocked || !ready[next]->has_pending()))
            ++next;
        StreamState* s = next < ready.size() ? ready[next] : nullptr;
        std::array<ngtcp2_vec, 16> vec{};
        std::size_t nvec = 0;
        std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
        // Id -1 means no stream data: the call then writes acknowledgements and other control
        // frames, or completes a packet that earlier rounds began.
        std::int64_t sid = -1;
        if (s) {
            sid = s->id;
            std::uint64_t off = s->tx_base;
            std::uint64_t offered = s->tx_sent;
            // Collects the unsent part of the queued chunks without copying. With tx_base 1000,
            // chunks of 500 and 300 bytes and tx_sent at 1200, the first piece starts 200 bytes in
            // and has 300 left, the second is taken whole, and offered ends at 1800. Chunks beyond
            // the 16 slots wait for a later round, and offered then stops short of tx_end, which
            // holds the finish back.
            for (auto& chunk : s->tx) {
                std::uint64_t end = off + chunk.len;
                if (s->tx_sent < end && nvec < vec.size()) {
                    auto start = static_cast<std::size_t>(std::max(s->tx_sent, off) - off);
                    vec[nvec].base = chunk.data.get() + start;
                    vec[nvec].len = chunk.len - start;
                    offered = end;
                    ++nvec;
                }
                off = end;
            }
            // The finish marks the stream's final size, so it only goes with the very last bytes.
            if (s->fin_wanted && offered == s->tx_end)
                flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
        }
        // Starts at -1 to tell "no stream frame written" from 0, which is a valid result for a
        // finish without data.
        ngtcp2_ssize consumed = -1;
        auto n = ngtcp2_conn_writev_stream(c.conn, &ps.path, &pi, txbuf.data(), maxlen, &consumed, flags, sid,
                                           vec.data(), nvec, ts);
        if (s && consumed >= 0) {
            s->tx_sent += static_cast<std::uint64_t>(consumed);
            // A packet may take only part of what was offered, and the finish is then left out. It
            // counts as sent only when the last byte went with it.
            if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && s->tx_sent == s->tx_end)
                s->fin_sent = true;
        }
        if (n < 0) {
            // The packet still has room and isn't ready to send. The next round adds to it, or
            // completes it with id -1 if no stream is left.
            if (n == NGTCP2_ERR_WRITE_MORE)
                continue;
            if (s && n == NGTCP2_ERR_STREAM_DATA_BLOCKED) {
                // Passed over until on_extend_max_stream_data reports new credit; other streams
                // may still have room in their own windows.
                s->blocked = true;
                continue;
            }
            if (s && (n == NGTCP2_ERR_STREAM_SHUT_WR || n == NGTCP2_ERR_STREAM_NOT_FOUND)) {
                // Not reset by us: the peer asked us to stop sending.
                s->stopped_by_peer = true;
                signal();
                continue;
            }
            handle_error(c, static_cast<int>(n));
            // The connection has ended and may already be retired, so nothing more is written for
            // it.
            return;
        }
        // Nothing is left to write, or congestion control or pacing forbids more for now; the
        // connection's expiry tells run when to try again.
        if (n == 0)
            break;
        send(c.remote, txbuf.data(), static_cast<std::size_t>(n));
        if (++packets >= BURST) {
            // Makes run poll without waiting, so it reads incoming packets and serves the other
            // connections before continuing here.
            c.more = true;
            break;
        }
    }
    // Lets ngtcp2 pace the next burst from the time this one started.
    ngtcp2_conn_update_pkt_tx_time(c.conn, ts);
    notify();
}

// Records the reason and decides how long the connection stays around. With linger, the caller
// must already have moved the phase off Open, because run looks at linger_until only for
// connections that aren't open.
void EndpointCore::end_with(ConnState& c, wire::CloseReason reason, bool linger) {
    c.set_reason(std::move(reason));
    if (linger && c.conn) {
        // Stay reachable for three probe timeouts, so late packets are answered or absorbed.
        auto pto = std::chrono::nanoseconds(ngtcp2_conn_get_pto(c.conn));
        // With a probe timeout of 100 ms the connection stays for 300 ms, then run retires it.
        c.linger_until = Clock::now() + 3 * pto;
    } else {
        retire(c);
    }
    cv.notify_all();
}

// Drops the core's own references to the connection. A caller that touches it afterwards needs a
// shared pointer of its own, and one that is looping over conns must loop over a copy, since the
// entry is erased here.
void EndpointCore::retire(ConnState& c) {
    c.phase = ConnState::Phase::Done;
    for (auto& key : c.cids)
        by_cid.erase(key);
    c.cids.clear();
    for (auto& key : c.reset_tokens)
        if (auto it = by_reset_token.find(key); it != by_reset_token.end() && it->second.get() == &c)
            by_reset_token.erase(it);
    c.reset_tokens.clear();
    c.set_reason(lost("the endpoint closed"));
    std::erase_if(conns, [&](const auto& p) { return p.get() == &c; });
    cv.notify_all();
}

// Returns whether a close packet went out. The phase becomes Closing either way, but without a
// packet there is nothing to repeat, so the callers pass the result on as linger.
bool EndpointCore::send_close(ConnState& c, const ngtcp2_connection_close_error& ccerr) {
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};
    auto n = ngtcp2_conn_write_connection_close(c.conn, &ps.path, &pi, txbuf.data(), txbuf.size(), &ccerr,
                                                timestamp());
    c.phase = ConnState::Phase::Closing;
    if (n <= 0)
        return false;
    // Kept so that packets arriving while closing can be answered with it again.
    c.close_packet.assign(txbuf.data(), txbuf.data() + n);
    send(c.remote, c.close_packet.data(), c.close_packet.size());
    return true;
}

// Does nothing unless the connection is open, so a second close can't replace the code and reason
// of the first.
void EndpointCore::close_conn(ConnState& c, std::uint64_t code, std::string_view reason) {
    if (c.phase != ConnState::Phase::Open)
        return;
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    ngtcp2_connection_close_error_set_application_error(
        &ccerr, code, reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size());
    bool sent = send_close(c, ccerr);
    end_with(c, wire::CloseReason{wire::CloseReason::Kind::LocallyClosed, code, std::string(reason), {}},
             sent);
}

// Turns an ngtcp2 error into the end of the connection. If the peer closed, nothing is sent back;
// if a timer ran out or ngtcp2 asks for a drop, the connection goes silently; any other error is a
// failure on this side, and the peer is told with a close packet.
void EndpointCore::handle_error(ConnState& c, int rv) {
    switch (rv) {
    case NGTCP2_ERR_DRAINING: {
        ngtcp2_connection_close_error e;
        ngtcp2_conn_get_connection_close_error(c.conn, &e);
        // Set before end_with, so that run counts the connection as lingering and no longer
        // flushes it.
        c.phase = ConnState::Phase::Draining;
        if (e.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION)
            end_with(c,
                     wire::CloseReason{wire::CloseReason::Kind::ApplicationClosed,
                                       e.error_code,
                                       std::string(reinterpret_cast<const char*>(e.reason), e.reasonlen),
                                       {}},
                     true);
        else
            end_with(c, lost(transport_text(e)), true);
        return;
    }
    // Already closing: the stored packet is repeated in case the peer missed it, and the recorded
    // reason stays.
    case NGTCP2_ERR_CLOSING:
        if (!c.close_packet.empty())
            send(c.remote, c.close_packet.data(), c.close_packet.size());
        return;
    // This case and the two timeouts below send no close packet, so there is no reason to linger
    // and the connection is retired at once.
    case NGTCP2_ERR_DROP_CONN:
        end_with(c, lost("the connection was dropped"), false);
        return;
    case NGTCP2_ERR_IDLE_CLOSE:
        end_with(c, lost("timed out"), false);
        return;
    case NGTCP2_ERR_HANDSHAKE_TIMEOUT:
        end_with(c, lost("the handshake timed out"), false);
        return;
    default:
        break;
    }
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    std::string text;
    if (rv == NGTCP2_ERR_CRYPTO) {
        auto alert = ngtcp2_conn_get_tls_alert(c.conn);
        ngtcp2_connection_close_error_set_transport_error_tls_alert(&ccerr, alert, nullptr, 0);
        // A key mismatch also surfaces as a failed handshake, so the flag is checked first to give
        // the more exact text.
        text = c.user.wrong_peer ? "the peer's key isn't the one dialled"
                                 : "the TLS handshake failed (alert " + std::to_string(alert) + ")";
    } else {
        ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, rv, nullptr, 0);
        text = ngtcp2_strerror(rv);
    }
    // Keeps a cause noted earlier, which says more than the error that followed from it.
    if (c.failure.empty())
        c.failure = text;
    bool sent = send_close(c, ccerr);
    end_with(c, lost(text), sent);
}

// Answers without any connection state. The ids swap places: the peer's source id becomes the
// destination of the reply.
void EndpointCore::stateless_close(const SockAddr& to, const ngtcp2_pkt_hd& hd, std::uint64_t code) {
    auto n = ngtcp2_crypto_write_connection_close(txbuf.data(), txbuf.size(), hd.version, &hd.scid, &hd.dcid,
                                                  code, nullptr, 0);
    if (n > 0)
        send(to, txbuf.data(), static_cast<std::size_t>(n));
}

// Handles a long-header packet for an unknown id in two rounds. A first Initial sent to id A gets
// a Retry naming a fresh id B and a token. The client then repeats its Initial to B with that
// token, and only this one is queued as an attempt, with A as odcid and B as its key. An endpoint
// without protocols to accept ignores both.
void EndpointCore::on_new_attempt(const SockAddr& from, const std::uint8_t* data, std::size_t len) {
    ngtcp2_pkt_hd hd;
    if (closing || alpns.empty() || ngtcp2_accept(&hd, data, len) != 0 || hd.type == NGTCP2_PKT_0RTT)
        return;
    auto ts = timestamp();
    ngtcp2_cid odcid{};
    bool validated = false;
    // The first byte marks tokens made for a Retry. Any other token counts as none, and its sender
    // is asked to prove its address.
    if (hd.token.len > 0 && hd.token.base[0] == NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY) {
        // The token is bound to the sender's address and to the id from the Retry, and it expires
        // after the handshake timeout. Success also recovers the client's first destination id,
        // which the server has to confirm during the handshake.
        if (ngtcp2_crypto_verify_retry_token(&odcid, hd.token.base, hd.token.len, secret.data(),
                                             secret.size(), hd.version, from.get(), from.len, &hd.dcid,
                                             ns(timings.handshake), ts) != 0) {
            stateless_close(from, hd, NGTCP2_INVALID_TOKEN);
            return;
        }
        validated = true;
    }
    if (!validated) {
        // A stateless retry proves the address before any state is kept for it.
        auto scid = random_cid();
        std::array<std::uint8_t, NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN> token{};
        auto tokenlen =
            ngtcp2_crypto_generate_retry_token(token.data(), secret.data(), secret.size(), hd.version,
                                               from.get(), from.len, &scid, &hd.dcid, ts);
        if (tokenlen < 0)
            return;
        auto n = ngtcp2_crypto_write_retry(txbuf.data(), txbuf.size(), hd.version, &hd.scid, &scid, &hd.dcid,
                                           token.data(), static_cast<std::size_t>(tokenlen));
        if (n > 0)
            send(from, txbuf.data(), static_cast<std::size_t>(n));
        return;
    }
    auto key = cid_key(hd.dcid);
    if (pending.contains(key) || attempts.size() >= MAX_ATTEMPTS)
        return; // a repeat of an attempt already waiting, or too many waiting
    auto a = std::make_unique<Attempt>();
    // Copied because rxbuf is overwritten by the next datagram, while the attempt waits for
    // someone to take it up.
    a->packet.assign(data, data + len);
    a->remote = from;
    a->odcid = odcid;
    a->dcid_key = key;
    pending.insert(key);
    attempts.push_back(std::move(a));
    cv.notify_all();
}

void EndpointCore::on_unknown_short(const SockAddr& from, const ngtcp2_version_cid& vc, std::size_t len) {
    // A stateless reset carries random bytes where the connection id goes, and the token last.
    if (len >= RESET_MIN) {
        // The token is the last 16 bytes: in a 43-byte datagram, bytes 27 to 42.
        auto token =
            cid_key(rxbuf.data() + len - NGTCP2_STATELESS_RESET_TOKENLEN, NGTCP2_STATELESS_RESET_TOKENLEN);
        if (auto t = by_reset_token.find(token); t != by_reset_token.end()) {
            // The peer lost this connection's state, typically by restarting: it is over, and
            // a reset is never answered with another.
            auto c = t->second;
            // c is a copy of the map's pointer, because end_with retires the connection and that
            // erases the entry t refers to.
            c->phase = ConnState::Phase::Draining;
            end_with(*c, lost("the peer reset the connection"), false);
            return;
        }
    }
    // A packet for a connection this endpoint doesn't have, perhaps from before a restart: a
    // stateless reset tells the peer at once instead of leaving it to time out. It is smaller
    // than the packet it answers, so two endpoints can't keep answering each other, and few go
    // out each second.
    // Only an endpoint that accepts connections answers: a dialling one has nobody who would
    // come back to it, and so two endpoints never trade resets.
    if (closing || alpns.empty() || len <= RESET_MIN)
        return;
    auto now = Clock::now();
    auto elapsed = std::chrono::duration<double>(now - reset_refilled).count();
    // A token bucket: the budget grows with the time passed, in fractions, up to RESET_BURST, and
    // each reset costs one. The refill time moves on even when nothing is sent, so no interval is
    // counted twice.
    reset_budget = std::min(RESET_BURST, reset_budget + elapsed * RESETS_PER_SECOND);
    reset_refilled = now;
    if (reset_budget < 1)
        return;
    reset_budget -= 1;
    // Derives the token from the id the packet was addressed to, as on_new_cid did when issuing
    // it. The peer recognises it as long as reset_secret is the same.
    ngtcp2_cid dcid{};
    dcid.datalen = vc.dcidlen;
    std::memcpy(dcid.data, vc.dcid, vc.dcidlen);
    std::array<std::uint8_t, NGTCP2_STATELESS_RESET_TOKENLEN> token{};
    if (ngtcp2_crypto_generate_stateless_reset_token(token.data(), reset_secret.data(), reset_secret.size(),
                                                     &dcid) != 0)
        return;
    // One byte shorter than the packet answered, or less: a 40-byte packet gets at most 39 bytes,
    // 16 of them the token and the rest random filler.
    auto size = std::min(len - 1, RESET_MAX);
    std::array<std::uint8_t, RESET_MAX> random{};
    auto randlen = size - NGTCP2_STATELESS_RESET_TOKENLEN;
    random_bytes(random.data(), randlen);
    auto n = ngtcp2_pkt_write_stateless_reset(txbuf.data(), size, token.data(), random.data(), randlen);
    if (n > 0 && static_cast<std::size_t>(n) < len)
        send(from, txbuf.data(), static_cast<std::size_t>(n));
}

void EndpointCore::on_packet(const SockAddr& from, std::size_t len) {
    const std::uint8_t* data = rxbuf.data();
    ngtcp2_version_cid vc;
    // Short headers don't state how long their connection id is, so the decoder is told the length
    // this endpoint issues.
    if (ngtcp2_pkt_decode_version_cid(&vc, data, len, CID_LEN) != 0)
        return;
    auto it = by_cid.find(cid_key(vc.dcid, vc.dcidlen));
    if (it == by_cid.end()) {
        // The top bit marks a long header, as used during the handshake. Short-header packets come
        // from connections already set up, so an unknown one can't start anything new.
        if (data[0] & 0x80)
            on_new_attempt(from, data, len);
        else
            on_unknown_short(from, vc, len);
        return;
    }
    auto c = it->second; // keeps the state alive through callbacks that retire it
    if (c->phase == ConnState::Phase::Closing) {
        // Tells a peer that is still sending, and so probably missed the close, that the
        // connection is over.
        send(c->remote, c->close_packet.data(), c->close_packet.size());
        return;
    }
    // A draining connection must stay silent, since the peer has already closed it.
    if (c->phase != ConnState::Phase::Open)
        return;
    ngtcp2_path path{};
    path.local = {const_cast<sockaddr*>(local.get()), local.len};
    path.remote = {const_cast<sockaddr*>(from.get()), from.len};
    ngtcp2_pkt_info pi{};
    int rv = ngtcp2_conn_read_pkt(c->conn, &path, &pi, data, len, timestamp());
    if (rv != 0)
        handle_error(*c, rv);
    // Answers go out once the batch of datagrams is read, so one ACK covers many packets.
}

// Each round works out the nearest deadline, sleeps, reads a batch of datagrams, then runs due
// timers and writes. The mutex is released only around the sleep, so other threads can change
// connections then and must wake the loop to have it notice.
void EndpointCore::run() {
    std::unique_lock lock(mu);
    while (!closing) {
        auto now = Clock::now();
        auto next = Clock::time_point::max();
        bool busy = false;
        for (auto& c : conns) {
            if (c->phase == ConnState::Phase::Open) {
                auto exp = ngtcp2_conn_get_expiry(c->conn);
                // Reads ngtcp2's expiry as nanoseconds of Clock, so timestamp() has to count on
                // that same clock. UINT64_MAX means no timer is set.
                if (exp != UINT64_MAX)
                    next = std::min(next, Clock::time_point(std::chrono::nanoseconds(exp)));
                busy = busy || c->more;
            } else {
                next = std::min(next, c->linger_until);
            }
        }
        timespec ts{};
        timespec* timeout = nullptr;
        if (busy) {
            timeout = &ts;
        } else if (next != Clock::time_point::max()) {
            // A deadline already past becomes zero, since ppoll rejects negative times. A wait of
            // 2,500,000,000 ns splits into 2 s and 500,000,000 ns. With no deadline at all, the
            // timeout stays null and only the socket or a wake-up ends the sleep.
            auto wait = std::max(Clock::duration::zero(), next - now);
            auto nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            ts.tv_sec = static_cast<time_t>(nsec / 1'000'000'000);
            ts.tv_nsec = static_cast<long>(nsec % 1'000'000'000);
            timeout = &ts;
        }
        pollfd fds[2] = {{fd.get(), POLLIN, 0}, {wake_fd.get(), POLLIN, 0}};
        lock.unlock();
        ::ppoll(fds, 2, timeout, nullptr);
        lock.lock();
        if (fds[1].revents & POLLIN) {
            std::uint64_t v;
            // Empties the wake-up descriptor; left readable, it would make every later ppoll
            // return at once.
            [[maybe_unused]] auto n = ::read(wake_fd.get(), &v, sizeof v);
        }
        // The cap keeps a steady stream of datagrams from putting off timers and writes. What is
        // left over makes the next ppoll return immediately.
        for (int i = 0; i < 256 && !closing; ++i) {
            SockAddr from;
            // recvfrom overwrites the length with the address's real size, so it starts from the
            // full capacity for each datagram.
            from.len = sizeof from.storage;
            auto n = ::recvfrom(fd.get(), rxbuf.data(), rxbuf.size(), MSG_DONTWAIT, from.get(), &from.len);
            if (n <= 0)
                break;
            on_packet(from, static_cast<std::size_t>(n));
        }
        now = Clock::now();
        // handle_error and retire erase from conns, so the loop walks a copy, which also keeps
        // each connection alive until its turn is over.
        auto snapshot = conns;
        for (auto& c : snapshot) {
            if (c->phase == ConnState::Phase::Open) {
                auto exp = ngtcp2_conn_get_expiry(c->conn);
                if (exp != UINT64_MAX && Clock::time_point(std::chrono::nanoseconds(exp)) <= now) {
                    // Handles whatever is due, such as loss detection or the idle and handshake
                    // timeouts. Packets this calls for are written by the flush below.
                    int rv = ngtcp2_conn_handle_expiry(c->conn, timestamp());
                    if (rv != 0) {
                        handle_error(*c, rv);
                        continue;
                    }
                }
                if (c->phase == ConnState::Phase::Open)
                    flush(*c);
            } else if (c->phase != ConnState::Phase::Done && c->linger_until <= now) {
                retire(*c);
            }
        }
        notify();
    }
}

void EndpointCore::defaults(ngtcp2_settings& settings, ngtcp2_transport_params& params,
                            const SockAddr& remote) const {
    ngtcp2_settings_default(&settings);
    if (loopback_datagrams && is_loopback(remote)) {
        // A peer on this machine takes datagrams as large as the loopback carries: fifty times
        // fewer packets to seal, send and acknowledge than at the size a network path allows.
        settings.no_tx_udp_payload_size_shaping = 1;
        settings.max_tx_udp_payload_size = LOOPBACK_PAYLOAD;
        // The datagram size is fixed here, so probing the path for a larger one would serve no
        // purpose.
        settings.no_pmtud = 1;
    }
    settings.initial_ts = timestamp();
    settings.handshake_timeout = ns(timings.handshake);
    // Windows grow with the measured rate up to these sizes, enough to keep loopback busy.
    settings.max_window = 24 << 20;
    // These shifts count in MiB: 16 << 20 is 16 MiB for one stream, against 24 MiB for the
    // connection.
    settings.max_stream_window = 16 << 20;
    ngtcp2_transport_params_default(&params);
    params.initial_max_stream_data_bidi_local = 1 << 20;
    params.initial_max_stream_data_bidi_remote = 1 << 20;
    params.initial_max_stream_data_uni = 1 << 20;
    // Four streams with full, unread 1 MiB windows use up the connection's first 4 MiB, and then
    // the peer has to wait for credit on every stream.
    params.initial_max_data = 4 << 20;
    // Limits on streams open at one time, since on_stream_close gives a slot back for each of the
    // peer's streams that ends.
    params.initial_max_streams_bidi = max_bidi;
    params.initial_max_streams_uni = max_uni;
    params.max_idle_timeout = ns(timings.idle);
    params.active_connection_id_limit = 4;
}

} // namespace kestrin_core::hub::endpoint::detail
