/*
 * Computes SHA-256 over data given in chunks, with one OpenSSL context that lives as long as the
 * hasher. Calls to update add to the message until hex closes it and readies the context for the
 * next.
 */
#include "app/updater/transport/sha256.hpp"

#include <openssl/evp.h>

#include "base/check.hpp"
#include "base/hex.hpp"

namespace kestrin_desktop::updater::transport {

struct Sha256::Ctx {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    Ctx() {
        // md is tested first because EVP_MD_CTX_new gives null when it can't allocate.
        KESTRIN_ASSERT(md && EVP_DigestInit_ex(md, EVP_sha256(), nullptr) == 1, "SHA-256 set-up failed");
    }
    ~Ctx() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {}
// Defined here and not in the header, because unique_ptr needs the complete Ctx to delete it. A
// moved-from hasher holds no context and must not be used until it is assigned to.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    KESTRIN_ASSERT(EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size()) == 1, "SHA-256 update failed");
}

void Sha256::update(std::string_view bytes) {
    update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string Sha256::hex() {
    std::uint8_t digest[32];
    unsigned int n = 0;
    KESTRIN_ASSERT(EVP_DigestFinal_ex(ctx_->md, digest, &n) == 1 && n == 32, "SHA-256 final failed");
    // A finished context takes no more data until it is initialised again.
    KESTRIN_ASSERT(EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) == 1, "SHA-256 set-up failed");
    return base::encode_hex(digest);
}

} // namespace kestrin_desktop::updater::transport
