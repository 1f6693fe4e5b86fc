#include "core/model/ulid.hpp"

#include "core/base.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <cerrno>
#include <sys/random.h>
#include <unistd.h>

namespace kestrin_core::model {
namespace {

constexpr char ALPHABET[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr Uint128 RANDOM_MASK = (Uint128(1) << 80) - 1;
constexpr std::uint64_t TIME_MASK = (std::uint64_t(1) << 48) - 1;

// SipHash-1-3 of one 64-bit word: the fallback when the system's random source fails.
struct SipHash13 {
    std::uint64_t v0, v1, v2, v3;

    static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
    void round() {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    }
    static std::uint64_t hash(std::uint64_t k0, std::uint64_t k1, std::uint64_t word) {
        SipHash13 s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                    k1 ^ 0x7465646279746573ULL};
        // One 8-byte message word, then the final block holding only the length (8).
        const std::uint64_t last = std::uint64_t(8) << 56;
        for (std::uint64_t m : {word, last}) {
            s.v3 ^= m;
            s.round();
            s.v0 ^= m;
        }
        s.v2 ^= 0xff;
        s.round(), s.round(), s.round();
        return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
    }
};

// Keys for the fallback, chosen once from what varies between processes and runs; the
// first key moves on with every use so two draws in one millisecond differ.
std::uint64_t fallback_random(std::int64_t now) {
    static const std::uint64_t k1 = [] {
        std::uint64_t seed = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        seed ^= std::uint64_t(::getpid()) << 32;
        seed ^= std::uint64_t(reinterpret_cast<std::uintptr_t>(&seed));
        seed ^= std::hash<std::thread::id>{}(std::this_thread::get_id());
        return SipHash13::hash(0x9e3779b97f4a7c15ULL, seed, std::uint64_t(now_ms()));
    }();
    static std::atomic<std::uint64_t> k0{k1 ^ 0x2545f4914f6cdd1dULL};
    return SipHash13::hash(k0.fetch_add(1, std::memory_order_relaxed), k1, std::uint64_t(now));
}

std::array<std::uint8_t, 10> draw_random() {
    std::array<std::uint8_t, 10> bytes{};
    ssize_t n;
    do {
        n = ::getrandom(bytes.data(), bytes.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n == ssize_t(bytes.size()))
        return bytes;
    bytes = {};
    std::uint64_t h = fallback_random(now_ms());
    for (int i = 0; i < 8; ++i)
        bytes[i] = std::uint8_t(h >> (8 * i));
    return bytes;
}

} // namespace

std::string encode_ulid(Uint128 value) {
    std::string out(26, '0');
    for (int i = 0; i < 26; ++i)
        out[i] = ALPHABET[unsigned(value >> (125 - 5 * i)) & 31];
    return out;
}

Uint128 ulid_value(std::int64_t time_ms, Uint128 random) {
    return (Uint128(std::uint64_t(time_ms) & TIME_MASK) << 80) | (random & RANDOM_MASK);
}

Uint128 UlidGenerator::next(std::int64_t now, const std::array<std::uint8_t, 10>& random) {
    if (now > last_ms) {
        last_ms = now;
        Uint128 r = 0;
        for (std::uint8_t b : random)
            r = (r << 8) | b;
        last_random = r >> 1;
    } else {
        // The carry out of the low 64 bits runs into the high 16 by plain 128-bit addition.
        last_random = (last_random + 1) & RANDOM_MASK;
    }
    return ulid_value(last_ms, last_random);
}

std::string ulid() {
    static std::mutex mutex;
    static UlidGenerator generator;
    auto random = draw_random();
    std::lock_guard lock(mutex);
    return encode_ulid(generator.next(now_ms(), random));
}

} // namespace kestrin_core::model
