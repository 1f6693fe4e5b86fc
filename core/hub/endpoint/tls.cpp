/*
 * Turns a node key into a self-signed Ed25519 certificate and sets up GnuTLS sessions that present
 * it and check the one sent back. Identity::make does the certificate work once; new_session then
 * attaches the resulting credentials, the ALPN list and the verify callback to a session before
 * its handshake. During the handshake, verify_peer takes the key from the peer's certificate
 * through peer_id and compares it with the expectation in SessionUser, the state the callback
 * shares with its caller. Failed setup calls come back as `network` errors.
 */
#include "core/hub/endpoint/tls.hpp"

#include <cstring>
#include <ctime>
#include <vector>

#include <gnutls/abstract.h>
#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

namespace kestrin_core::hub::endpoint::tls {
namespace {

// TLS 1.3 only (QUIC requires it), without the middlebox compatibility mode QUIC forbids.
constexpr const char* PRIORITY = "%DISABLE_TLS13_COMPAT_MODE:NORMAL:-VERS-ALL:+VERS-TLS1.3";

Error tls_error(std::string_view what, int rv) {
    return Error::new_with(Code::Network, std::string(what) + ": " + gnutls_strerror(rv));
}

// Frees the handle on every return path; the null check covers a handle that was never set up.
struct X509Key {
    gnutls_x509_privkey_t key = nullptr;
    ~X509Key() {
        if (key)
            gnutls_x509_privkey_deinit(key);
    }
};
struct X509Crt {
    gnutls_x509_crt_t crt = nullptr;
    ~X509Crt() {
        if (crt)
            gnutls_x509_crt_deinit(crt);
    }
};

// The Ed25519 public key of a DER certificate, or nothing when it holds another kind of key.
std::optional<net::EndpointId> ed25519_key(const gnutls_datum_t& der) {
    X509Crt crt;
    if (gnutls_x509_crt_init(&crt.crt) < 0 || gnutls_x509_crt_import(crt.crt, &der, GNUTLS_X509_FMT_DER) < 0)
        return std::nullopt;
    if (gnutls_x509_crt_get_pk_algorithm(crt.crt, nullptr) != GNUTLS_PK_EDDSA_ED25519)
        return std::nullopt;
    gnutls_ecc_curve_t curve{};
    gnutls_datum_t x{}, y{};
    if (gnutls_x509_crt_get_pk_ecc_raw(crt.crt, &curve, &x, &y) < 0)
        return std::nullopt;
    std::optional<net::EndpointId> id;
    // The size check guards the fixed 32-byte copy below.
    if (curve == GNUTLS_ECC_CURVE_ED25519 && x.size == 32) {
        id.emplace();
        std::memcpy(id->data(), x.data, 32);
    }
    // GnuTLS allocated both buffers for the caller, so they are freed whether or not the key was
    // usable. An Ed25519 key has no y part, so y stays null, which gnutls_free accepts.
    gnutls_free(x.data);
    gnutls_free(y.data);
    return id;
}

// Runs when the peer's certificate arrives. The certificate only has to carry an Ed25519 key:
// TLS 1.3 makes the peer sign the handshake with that key, so the key is the peer's identity.
int verify_peer(gnutls_session_t session) {
    auto id = peer_id(session);
    if (!id)
        return -1;
    auto* user = static_cast<SessionUser*>(gnutls_session_get_ptr(session));
    // Without an expected peer, as on an accepting side, any Ed25519 key passes and the caller
    // learns from peer_id who connected.
    if (user && user->expected_peer && *user->expected_peer != *id) {
        // Both failures return -1, so this flag is what tells a mismatched key from a certificate
        // without a usable one.
        user->wrong_peer = true;
        return -1;
    }
    return 0;
}

} // namespace

Result<std::shared_ptr<Identity>> Identity::make(const SecretKey& key) {
    // Created before the credentials so that an early return below runs the destructor, which
    // frees whatever was allocated.
    std::shared_ptr<Identity> identity(new Identity());
    auto pub = key.public_key();
    gnutls_datum_t x{const_cast<unsigned char*>(pub.data()), static_cast<unsigned>(pub.size())};
    gnutls_datum_t k{const_cast<unsigned char*>(key.bytes().data()),
                     static_cast<unsigned>(key.bytes().size())};

    X509Key priv;
    // In these chains each step runs only while rv is not negative, so the first error is the one
    // reported.
    int rv = gnutls_x509_privkey_init(&priv.key);
    if (rv >= 0)
        rv = gnutls_x509_privkey_import_ecc_raw(priv.key, GNUTLS_ECC_CURVE_ED25519, &x, nullptr, &k);
    if (rv < 0)
        return tls_error("couldn't load the node key", rv);

    X509Crt crt;
    const unsigned char serial[] = {1};
    const char* name = "kestrin node";
    rv = gnutls_x509_crt_init(&crt.crt);
    if (rv >= 0)
        rv = gnutls_x509_crt_set_version(crt.crt, 3);
    if (rv >= 0)
        rv = gnutls_x509_crt_set_serial(crt.crt, serial, sizeof serial);
    if (rv >= 0)
        rv = gnutls_x509_crt_set_dn_by_oid(crt.crt, GNUTLS_OID_X520_COMMON_NAME, 0, name, std::strlen(name));
    // Peers pin the key, not the certificate, so the validity period only has to be wide.
    if (rv >= 0)
        rv = gnutls_x509_crt_set_activation_time(crt.crt, 0);
    if (rv >= 0)
        rv = gnutls_x509_crt_set_expiration_time(crt.crt, static_cast<time_t>(253402300799)); // 9999-12-31
    if (rv >= 0)
        rv = gnutls_x509_crt_set_key(crt.crt, priv.key);
    // Signing comes last because the signature covers the fields set above. Passing the
    // certificate as its own issuer, with its own key, makes it self-signed.
    if (rv >= 0)
        rv = gnutls_x509_crt_sign2(crt.crt, crt.crt, priv.key, GNUTLS_DIG_SHA512, 0);
    if (rv < 0)
        return tls_error("couldn't make the node certificate", rv);

    rv = gnutls_certificate_allocate_credentials(&identity->cred_);
    // The credentials keep their own copies, so crt and priv can be freed when this function
    // returns.
    if (rv >= 0)
        rv = gnutls_certificate_set_x509_key(identity->cred_, &crt.crt, 1, priv.key);
    if (rv < 0)
        return tls_error("couldn't load the node certificate", rv);
    return identity;
}

Identity::~Identity() {
    if (cred_)
        gnutls_certificate_free_credentials(cred_);
}

Result<Session> new_session(const Identity& identity, bool server, std::span<const std::string> alpns,
                            SessionUser* user) {
    gnutls_session_t raw = nullptr;
    // QUIC does not use TLS's EndOfEarlyData message, hence the extra flag.
    int rv = gnutls_init(&raw, (server ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_NO_END_OF_EARLY_DATA);
    if (rv < 0)
        return tls_error("couldn't start TLS", rv);
    // Takes ownership here, so each return below also frees the session.
    Session session(raw);
    rv = gnutls_priority_set_direct(raw, PRIORITY, nullptr);
    if (rv < 0)
        return tls_error("couldn't set the TLS priorities", rv);
    if ((server ? ngtcp2_crypto_gnutls_configure_server_session(raw)
                : ngtcp2_crypto_gnutls_configure_client_session(raw)) != 0)
        return Error(Code::Network, "couldn't set TLS up for QUIC");
    // Only the pointer is stored: `user` must stay valid and in place while the session uses it.
    // The hooks ngtcp2 just installed find their connection through it.
    gnutls_session_set_ptr(raw, user);
    // GnuTLS refers to the credentials without copying them, so the identity must outlive the
    // session.
    rv = gnutls_credentials_set(raw, GNUTLS_CRD_CERTIFICATE, identity.credentials());
    if (rv < 0)
        return tls_error("couldn't set the TLS credentials", rv);
    // A server gets a client certificate only if it asks for one; REQUIRE fails the handshake of a
    // client that sends none.
    if (server)
        gnutls_certificate_server_set_request(raw, GNUTLS_CERT_REQUIRE);
    // No certificate authorities are loaded, so this callback decides whose certificate is
    // accepted.
    gnutls_session_set_verify_function(raw, verify_peer);

    std::vector<gnutls_datum_t> protos;
    for (const auto& a : alpns)
        protos.push_back(
            {reinterpret_cast<unsigned char*>(const_cast<char*>(a.data())), static_cast<unsigned>(a.size())});
    if (!protos.empty()) {
        // The flags of 0 leave out GNUTLS_ALPN_MANDATORY, so having no protocol in common does not
        // abort the handshake.
        rv = gnutls_alpn_set_protocols(raw, protos.data(), static_cast<unsigned>(protos.size()), 0);
        if (rv < 0)
            return tls_error("couldn't set the ALPN", rv);
    }
    return session;
}

std::optional<net::EndpointId> peer_id(gnutls_session_t session) {
    unsigned count = 0;
    const gnutls_datum_t* certs = gnutls_certificate_get_peers(session, &count);
    if (!certs || count == 0)
        return std::nullopt;
    // The first entry is the peer's own certificate, whose key signs the handshake; further
    // entries are ignored.
    return ed25519_key(certs[0]);
}

std::string negotiated_alpn(gnutls_session_t session) {
    gnutls_datum_t proto{};
    if (gnutls_alpn_get_selected_protocol(session, &proto) != 0)
        return {};
    // The datum points into the session's memory, so the name is copied out.
    return std::string(reinterpret_cast<const char*>(proto.data), proto.size);
}

} // namespace kestrin_core::hub::endpoint::tls
