#pragma once
// Streaming SHA-256 over OpenSSL's libcrypto (its hand-tuned code for this CPU).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kestrin_desktop::updater::transport {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes);
    // The digest as 64 lower-case hex digits; the hasher starts over afterwards.
    std::string hex();

  private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

} // namespace kestrin_desktop::updater::transport
