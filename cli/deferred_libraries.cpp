// Libraries that the tool loads on first use instead of at start.
//
// Most runs of `kestrin` only talk to a running core, and loading a shared library costs start-up
// time whether it is used or not. The zip library (with the crypto library it pulls in) is used
// only when a core inside the tool imports a Mochi export, GnuTLS (with its own train of
// libraries) only when such a core talks to a hub, and the QR encoder only by `host pair` on a
// terminal. So the executable defines the functions of theirs that it calls, those of the QUIC
// library's GnuTLS glue included; each loads its library on first call and hands over to the
// real function. The prototypes come from the libraries' own headers, so the compiler checks
// every forwarding signature. A function not listed here still works: the linker then records
// its library as needed at start, as usual, and the start-up test names it.
//
// Only the `kestrin` executable has this file; the test programs link the libraries directly.

#include <dlfcn.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <qrencode.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A shared library, opened when first asked for (the function-local statics below are made
// once, safely across threads). A library that can't be loaded ends the process at once with
// the loader's message and status 1, as a missing library at start would end it before main.
class Library {
  public:
    explicit Library(const char* file) : handle_(::dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_)
            fail();
    }

    template <class F>
    F* function(const char* name) const {
        void* f = ::dlsym(handle_, name);
        if (!f)
            fail();
        return reinterpret_cast<F*>(f);
    }

    template <class T>
    T* variable(const char* name) const {
        void* v = ::dlsym(handle_, name);
        if (!v)
            fail();
        return static_cast<T*>(v);
    }

  private:
    [[noreturn]] static void fail() {
        std::fprintf(stderr, "kestrin: %s\n", ::dlerror());
        std::_Exit(1); // other threads may be running: no exit handlers
    }

    void* handle_;
};

// The sonames of the Debian 12 packages the tool is built against.
Library& zip_library() {
    static Library lib("libzip.so.4");
    return lib;
}
Library& gnutls_library() {
    static Library lib("libgnutls.so.30");
    return lib;
}
Library& qrencode_library() {
    static Library lib("libqrencode.so.4");
    return lib;
}

} // namespace

// The real `fn` of `library`, looked up once. Static initialisation is thread-safe, so calls from
// several threads at once look it up once too.
#define REAL(library, fn)                                                                                    \
    ([] {                                                                                                    \
        static auto* const real = library().function<decltype(::fn)>(#fn);                                   \
        return real;                                                                                         \
    }())

extern "C" {

zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
    return REAL(zip_library, zip_open_from_source)(source, flags, error);
}
void zip_discard(zip_t* archive) { REAL(zip_library, zip_discard)(archive); }
const char* zip_strerror(zip_t* archive) { return REAL(zip_library, zip_strerror)(archive); }
zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
    return REAL(zip_library, zip_get_num_entries)(archive, flags);
}
const char* zip_get_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
    return REAL(zip_library, zip_get_name)(archive, index, flags);
}
void zip_stat_init(zip_stat_t* stat) { REAL(zip_library, zip_stat_init)(stat); }
int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat) {
    return REAL(zip_library, zip_stat_index)(archive, index, flags, stat);
}
zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
    return REAL(zip_library, zip_fopen_index)(archive, index, flags);
}
zip_int64_t zip_fread(zip_file_t* file, void* buffer, zip_uint64_t size) {
    return REAL(zip_library, zip_fread)(file, buffer, size);
}
int zip_fclose(zip_file_t* file) { return REAL(zip_library, zip_fclose)(file); }
const char* zip_file_strerror(zip_file_t* file) { return REAL(zip_library, zip_file_strerror)(file); }
zip_source_t* zip_source_buffer_create(const void* data, zip_uint64_t size, int free_when_done,
                                       zip_error_t* error) {
    return REAL(zip_library, zip_source_buffer_create)(data, size, free_when_done, error);
}
void zip_source_free(zip_source_t* source) { REAL(zip_library, zip_source_free)(source); }
void zip_error_init(zip_error_t* error) { REAL(zip_library, zip_error_init)(error); }
void zip_error_fini(zip_error_t* error) { REAL(zip_library, zip_error_fini)(error); }
const char* zip_error_strerror(zip_error_t* error) { return REAL(zip_library, zip_error_strerror)(error); }

// Sessions, credentials and the handshake hooks the QUIC glue uses.
int gnutls_init(gnutls_session_t* session, unsigned int flags) {
    return REAL(gnutls_library, gnutls_init)(session, flags);
}
void gnutls_deinit(gnutls_session_t session) { REAL(gnutls_library, gnutls_deinit)(session); }
int gnutls_handshake(gnutls_session_t session) { return REAL(gnutls_library, gnutls_handshake)(session); }
int gnutls_priority_set_direct(gnutls_session_t session, const char* priorities, const char** err_pos) {
    return REAL(gnutls_library, gnutls_priority_set_direct)(session, priorities, err_pos);
}
int gnutls_credentials_set(gnutls_session_t session, gnutls_credentials_type_t type, void* cred) {
    return REAL(gnutls_library, gnutls_credentials_set)(session, type, cred);
}
void* gnutls_session_get_ptr(gnutls_session_t session) {
    return REAL(gnutls_library, gnutls_session_get_ptr)(session);
}
void gnutls_session_set_ptr(gnutls_session_t session, void* ptr) {
    REAL(gnutls_library, gnutls_session_set_ptr)(session, ptr);
}
void gnutls_session_set_verify_function(gnutls_session_t session, gnutls_certificate_verify_function* func) {
    REAL(gnutls_library, gnutls_session_set_verify_function)(session, func);
}
int gnutls_session_ext_register(gnutls_session_t session, const char* name, int type,
                                gnutls_ext_parse_type_t parse_point, gnutls_ext_recv_func recv_func,
                                gnutls_ext_send_func send_func, gnutls_ext_deinit_data_func deinit_func,
                                gnutls_ext_pack_func pack_func, gnutls_ext_unpack_func unpack_func,
                                unsigned flags) {
    return REAL(gnutls_library, gnutls_session_ext_register)(
        session, name, type, parse_point, recv_func, send_func, deinit_func, pack_func, unpack_func, flags);
}
int gnutls_alpn_get_selected_protocol(gnutls_session_t session, gnutls_datum_t* protocol) {
    return REAL(gnutls_library, gnutls_alpn_get_selected_protocol)(session, protocol);
}
int gnutls_alpn_set_protocols(gnutls_session_t session, const gnutls_datum_t* protocols,
                              unsigned protocols_size, unsigned flags) {
    return REAL(gnutls_library, gnutls_alpn_set_protocols)(session, protocols, protocols_size, flags);
}
int gnutls_alert_send_appropriate(gnutls_session_t session, int err) {
    return REAL(gnutls_library, gnutls_alert_send_appropriate)(session, err);
}
void gnutls_alert_set_read_function(gnutls_session_t session, gnutls_alert_read_func func) {
    REAL(gnutls_library, gnutls_alert_set_read_function)(session, func);
}
void gnutls_handshake_set_read_function(gnutls_session_t session, gnutls_handshake_read_func func) {
    REAL(gnutls_library, gnutls_handshake_set_read_function)(session, func);
}
void gnutls_handshake_set_secret_function(gnutls_session_t session, gnutls_handshake_secret_func func) {
    REAL(gnutls_library, gnutls_handshake_set_secret_function)(session, func);
}
int gnutls_handshake_write(gnutls_session_t session, gnutls_record_encryption_level_t level, const void* data,
                           size_t data_size) {
    return REAL(gnutls_library, gnutls_handshake_write)(session, level, data, data_size);
}
gnutls_cipher_algorithm_t gnutls_cipher_get(gnutls_session_t session) {
    return REAL(gnutls_library, gnutls_cipher_get)(session);
}
gnutls_cipher_algorithm_t gnutls_early_cipher_get(gnutls_session_t session) {
    return REAL(gnutls_library, gnutls_early_cipher_get)(session);
}
gnutls_digest_algorithm_t gnutls_prf_hash_get(const gnutls_session_t session) {
    return REAL(gnutls_library, gnutls_prf_hash_get)(session);
}
gnutls_digest_algorithm_t gnutls_early_prf_hash_get(const gnutls_session_t session) {
    return REAL(gnutls_library, gnutls_early_prf_hash_get)(session);
}
int gnutls_buffer_append_data(gnutls_buffer_t buffer, const void* data, size_t data_size) {
    return REAL(gnutls_library, gnutls_buffer_append_data)(buffer, data, data_size);
}
// Memory that GnuTLS hands out is released through this variable, which the library's headers
// declare, not a function. It is defined here too, as a function that calls the library's own.
static void free_through_gnutls(void* p) {
    static auto* const real = gnutls_library().variable<gnutls_free_function>("gnutls_free");
    (*real)(p);
}
gnutls_free_function gnutls_free = free_through_gnutls;

int gnutls_error_is_fatal(int error) { return REAL(gnutls_library, gnutls_error_is_fatal)(error); }
const char* gnutls_strerror(int error) { return REAL(gnutls_library, gnutls_strerror)(error); }
int gnutls_rnd(gnutls_rnd_level_t level, void* data, size_t len) {
    return REAL(gnutls_library, gnutls_rnd)(level, data, len);
}

// Certificates: the node's self-signed one, and the peer's.
int gnutls_certificate_allocate_credentials(gnutls_certificate_credentials_t* res) {
    return REAL(gnutls_library, gnutls_certificate_allocate_credentials)(res);
}
void gnutls_certificate_free_credentials(gnutls_certificate_credentials_t sc) {
    REAL(gnutls_library, gnutls_certificate_free_credentials)(sc);
}
const gnutls_datum_t* gnutls_certificate_get_peers(gnutls_session_t session, unsigned int* list_size) {
    return REAL(gnutls_library, gnutls_certificate_get_peers)(session, list_size);
}
void gnutls_certificate_server_set_request(gnutls_session_t session, gnutls_certificate_request_t req) {
    REAL(gnutls_library, gnutls_certificate_server_set_request)(session, req);
}
int gnutls_certificate_set_x509_key(gnutls_certificate_credentials_t res, gnutls_x509_crt_t* cert_list,
                                    int cert_list_size, gnutls_x509_privkey_t key) {
    return REAL(gnutls_library, gnutls_certificate_set_x509_key)(res, cert_list, cert_list_size, key);
}
int gnutls_x509_crt_init(gnutls_x509_crt_t* cert) { return REAL(gnutls_library, gnutls_x509_crt_init)(cert); }
void gnutls_x509_crt_deinit(gnutls_x509_crt_t cert) { REAL(gnutls_library, gnutls_x509_crt_deinit)(cert); }
int gnutls_x509_crt_import(gnutls_x509_crt_t cert, const gnutls_datum_t* data, gnutls_x509_crt_fmt_t format) {
    return REAL(gnutls_library, gnutls_x509_crt_import)(cert, data, format);
}
int gnutls_x509_crt_get_pk_algorithm(gnutls_x509_crt_t cert, unsigned int* bits) {
    return REAL(gnutls_library, gnutls_x509_crt_get_pk_algorithm)(cert, bits);
}
int gnutls_x509_crt_get_pk_ecc_raw(gnutls_x509_crt_t crt, gnutls_ecc_curve_t* curve, gnutls_datum_t* x,
                                   gnutls_datum_t* y) {
    return REAL(gnutls_library, gnutls_x509_crt_get_pk_ecc_raw)(crt, curve, x, y);
}
int gnutls_x509_crt_set_activation_time(gnutls_x509_crt_t cert, time_t act_time) {
    return REAL(gnutls_library, gnutls_x509_crt_set_activation_time)(cert, act_time);
}
int gnutls_x509_crt_set_expiration_time(gnutls_x509_crt_t cert, time_t exp_time) {
    return REAL(gnutls_library, gnutls_x509_crt_set_expiration_time)(cert, exp_time);
}
int gnutls_x509_crt_set_dn_by_oid(gnutls_x509_crt_t crt, const char* oid, unsigned int raw_flag,
                                  const void* name, unsigned int sizeof_name) {
    return REAL(gnutls_library, gnutls_x509_crt_set_dn_by_oid)(crt, oid, raw_flag, name, sizeof_name);
}
int gnutls_x509_crt_set_key(gnutls_x509_crt_t crt, gnutls_x509_privkey_t key) {
    return REAL(gnutls_library, gnutls_x509_crt_set_key)(crt, key);
}
int gnutls_x509_crt_set_serial(gnutls_x509_crt_t cert, const void* serial, size_t serial_size) {
    return REAL(gnutls_library, gnutls_x509_crt_set_serial)(cert, serial, serial_size);
}
int gnutls_x509_crt_set_version(gnutls_x509_crt_t crt, unsigned int version) {
    return REAL(gnutls_library, gnutls_x509_crt_set_version)(crt, version);
}
int gnutls_x509_crt_sign2(gnutls_x509_crt_t crt, gnutls_x509_crt_t issuer, gnutls_x509_privkey_t issuer_key,
                          gnutls_digest_algorithm_t dig, unsigned int flags) {
    return REAL(gnutls_library, gnutls_x509_crt_sign2)(crt, issuer, issuer_key, dig, flags);
}
int gnutls_x509_privkey_init(gnutls_x509_privkey_t* key) {
    return REAL(gnutls_library, gnutls_x509_privkey_init)(key);
}
void gnutls_x509_privkey_deinit(gnutls_x509_privkey_t key) {
    REAL(gnutls_library, gnutls_x509_privkey_deinit)(key);
}
int gnutls_x509_privkey_import_ecc_raw(gnutls_x509_privkey_t key, gnutls_ecc_curve_t curve,
                                       const gnutls_datum_t* x, const gnutls_datum_t* y,
                                       const gnutls_datum_t* k) {
    return REAL(gnutls_library, gnutls_x509_privkey_import_ecc_raw)(key, curve, x, y, k);
}

// The packet protection of QUIC.
int gnutls_cipher_init(gnutls_cipher_hd_t* handle, gnutls_cipher_algorithm_t cipher,
                       const gnutls_datum_t* key, const gnutls_datum_t* iv) {
    return REAL(gnutls_library, gnutls_cipher_init)(handle, cipher, key, iv);
}
void gnutls_cipher_deinit(gnutls_cipher_hd_t handle) { REAL(gnutls_library, gnutls_cipher_deinit)(handle); }
void gnutls_cipher_set_iv(gnutls_cipher_hd_t handle, void* iv, size_t ivlen) {
    REAL(gnutls_library, gnutls_cipher_set_iv)(handle, iv, ivlen);
}
int gnutls_cipher_encrypt2(gnutls_cipher_hd_t handle, const void* text, size_t textlen, void* ciphertext,
                           size_t ciphertextlen) {
    return REAL(gnutls_library, gnutls_cipher_encrypt2)(handle, text, textlen, ciphertext, ciphertextlen);
}
unsigned gnutls_cipher_get_iv_size(gnutls_cipher_algorithm_t algorithm) {
    return REAL(gnutls_library, gnutls_cipher_get_iv_size)(algorithm);
}
size_t gnutls_cipher_get_key_size(gnutls_cipher_algorithm_t algorithm) {
    return REAL(gnutls_library, gnutls_cipher_get_key_size)(algorithm);
}
unsigned gnutls_cipher_get_tag_size(gnutls_cipher_algorithm_t algorithm) {
    return REAL(gnutls_library, gnutls_cipher_get_tag_size)(algorithm);
}
int gnutls_aead_cipher_init(gnutls_aead_cipher_hd_t* handle, gnutls_cipher_algorithm_t cipher,
                            const gnutls_datum_t* key) {
    return REAL(gnutls_library, gnutls_aead_cipher_init)(handle, cipher, key);
}
void gnutls_aead_cipher_deinit(gnutls_aead_cipher_hd_t handle) {
    REAL(gnutls_library, gnutls_aead_cipher_deinit)(handle);
}
int gnutls_aead_cipher_encrypt(gnutls_aead_cipher_hd_t handle, const void* nonce, size_t nonce_len,
                               const void* auth, size_t auth_len, size_t tag_size, const void* ptext,
                               size_t ptext_len, void* ctext, size_t* ctext_len) {
    return REAL(gnutls_library, gnutls_aead_cipher_encrypt)(handle, nonce, nonce_len, auth, auth_len,
                                                            tag_size, ptext, ptext_len, ctext, ctext_len);
}
int gnutls_aead_cipher_decrypt(gnutls_aead_cipher_hd_t handle, const void* nonce, size_t nonce_len,
                               const void* auth, size_t auth_len, size_t tag_size, const void* ctext,
                               size_t ctext_len, void* ptext, size_t* ptext_len) {
    return REAL(gnutls_library, gnutls_aead_cipher_decrypt)(handle, nonce, nonce_len, auth, auth_len,
                                                            tag_size, ctext, ctext_len, ptext, ptext_len);
}
unsigned gnutls_hash_get_len(gnutls_digest_algorithm_t algorithm) {
    return REAL(gnutls_library, gnutls_hash_get_len)(algorithm);
}
int gnutls_hkdf_extract(gnutls_mac_algorithm_t mac, const gnutls_datum_t* key, const gnutls_datum_t* salt,
                        void* output) {
    return REAL(gnutls_library, gnutls_hkdf_extract)(mac, key, salt, output);
}
int gnutls_hkdf_expand(gnutls_mac_algorithm_t mac, const gnutls_datum_t* key, const gnutls_datum_t* info,
                       void* output, size_t length) {
    return REAL(gnutls_library, gnutls_hkdf_expand)(mac, key, info, output, length);
}

QRcode* QRcode_encodeString(const char* string, int version, QRecLevel level, QRencodeMode hint,
                            int casesensitive) {
    return REAL(qrencode_library, QRcode_encodeString)(string, version, level, hint, casesensitive);
}
void QRcode_free(QRcode* code) { REAL(qrencode_library, QRcode_free)(code); }

} // extern "C"
