#pragma once
// TLS for the endpoint's QUIC connections: each node proves itself with a self-signed Ed25519
// certificate made in memory from its node key, and each side reads the peer's endpoint id from
// the certificate the handshake authenticated. Internal to the endpoint layer.

#include <memory>
#include <optional>
#include <span>
#include <string>

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include "core/base.hpp"
#include "core/hub/hub.hpp"
#include "core/net/addr.hpp"

namespace kestrin_core::hub::endpoint::tls {

// The node's certificate and key as GnuTLS credentials, shared by every session of an endpoint.
class Identity {
  public:
    static Result<std::shared_ptr<Identity>> make(const SecretKey& key);
    ~Identity();
    Identity(const Identity&) = delete;
    Identity& operator=(const Identity&) = delete;

    gnutls_certificate_credentials_t credentials() const { return cred_; }

  private:
    Identity() = default;
    gnutls_certificate_credentials_t cred_ = nullptr;
};

// What a session's user pointer points at. ngtcp2 reads the first member as its connection
// reference, so it must stay first.
struct SessionUser {
    ngtcp2_crypto_conn_ref conn_ref{};
    // A dialling side knows whom it dialled; a certificate for any other key fails the handshake.
    std::optional<net::EndpointId> expected_peer;
    bool wrong_peer = false;
};
static_assert(std::is_standard_layout_v<SessionUser>);

struct SessionDeleter {
    void operator()(gnutls_session_t session) const { gnutls_deinit(session); }
};
using Session = std::unique_ptr<std::remove_pointer_t<gnutls_session_t>, SessionDeleter>;

// A TLS 1.3 session set up for QUIC. A server offers `alpns` but lets a handshake with none of
// them complete, so that the connection can be refused with an application close the client can
// read. Both sides require the peer's certificate.
Result<Session> new_session(const Identity& identity, bool server, std::span<const std::string> alpns,
                            SessionUser* user);

// The Ed25519 key of the peer's certificate, once the handshake has authenticated it.
std::optional<net::EndpointId> peer_id(gnutls_session_t session);
// The negotiated ALPN, empty when none was.
std::string negotiated_alpn(gnutls_session_t session);

} // namespace kestrin_core::hub::endpoint::tls
