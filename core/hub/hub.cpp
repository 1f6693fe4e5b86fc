/*
 * Manages the node's Ed25519 identity, reads the network choice from the environment, takes a
 * default device name from the `hostname` program, and converts hub addresses to and from the
 * endpoint layer's form. Random bytes, key generation and public key derivation share one
 * libsodium initialisation, so callers need no setup step. Address text is checked where it comes
 * in: a bad id or relay URL stops the conversion before an endpoint address is returned.
 */
#include "core/hub/hub.hpp"
#include "core/base.hpp"
#include "core/model/content.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace kestrin_core::hub {

namespace {

void ensure_sodium() {
    // sodium_init is safe to call from several threads and more than once.
    static const int ready = sodium_init();
    // sodium_init gives 0 the first time and 1 when it was already initialised, so only a negative
    // value is a failure.
    KESTRIN_ASSERT(ready >= 0, "libsodium failed to initialise");
}

// Runs `hostname` without a shell and returns what it printed, or nothing when it can't run.
std::optional<std::string> run_hostname() {
    int fds[2];
    // O_CLOEXEC keeps the original pipe ends out of the child; the copy that adddup2 puts on its
    // stdout doesn't carry the flag and stays open.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    Fd read_end(fds[0]), write_end(fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    char arg0[] = "hostname";
    char* argv[] = {arg0, nullptr};
    pid_t pid;
    const int rc = posix_spawnp(&pid, "hostname", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    write_end.reset(); // so the read below sees the end once the child exits
    if (rc != 0)
        return std::nullopt;
    std::string out;
    char buf[512];
    for (;;) {
        ssize_t n = read(read_end.get(), buf, sizeof buf);
        if (n > 0) {
            // A host name is short; anything past 64 KiB is not one.
            if (out.size() < 65536)
                out.append(buf, static_cast<std::size_t>(n));
            // Reading goes on past the cap and drops the rest, so the child can't block on a full
            // pipe and the wait below can end.
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    read_end.reset();
    int status;
    // Reaps the child so no zombie stays behind. The exit status isn't used: a run that printed
    // nothing gives an empty string, which later becomes "device".
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return out;
}

} // namespace

void fill_random(std::span<std::uint8_t> out) {
    ensure_sodium();
    randombytes_buf(out.data(), out.size());
}

SecretKey::SecretKey(std::span<const std::uint8_t, SIZE> bytes) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

SecretKey::SecretKey(const SecretKey& other) : bytes_(other.bytes_) {}

SecretKey& SecretKey::operator=(const SecretKey& other) {
    bytes_ = other.bytes_;
    return *this;
}

SecretKey::~SecretKey() { sodium_memzero(bytes_.data(), bytes_.size()); }

SecretKey SecretKey::generate() {
    ensure_sodium();
    std::array<std::uint8_t, SIZE> seed;
    randombytes_buf(seed.data(), seed.size());
    SecretKey key(seed);
    // A plain array isn't wiped when it goes out of scope, unlike SecretKey, so the seed is
    // cleared by hand.
    sodium_memzero(seed.data(), seed.size());
    return key;
}

net::EndpointId SecretKey::public_key() const {
    ensure_sodium();
    net::EndpointId pk;
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> expanded;
    crypto_sign_seed_keypair(pk.data(), expanded.data(), bytes_.data());
    // The expanded form contains the seed itself, so it is wiped like the key.
    sodium_memzero(expanded.data(), expanded.size());
    return pk;
}

Net Net::from_env() {
    // The match is exact: "Local" or "local " falls through to the relay check.
    if (const char* net = std::getenv("KESTRIN_NET"); net && std::string_view(net) == "local")
        return Net{Kind::Local, {}};
    // A value that isn't UTF-8 counts as unset. The URL's form isn't checked here; link::bind does
    // that.
    if (const char* relay = std::getenv("KESTRIN_RELAY"); relay && utf8::is_valid(relay)) {
        auto trimmed = model::trim_whitespace(relay);
        if (!trimmed.empty())
            return Net{Kind::Relay, std::string(trimmed)};
    }
    return Net{};
}

std::string device_name_from_hostname(std::string_view output) {
    if (!utf8::is_valid(output))
        return "device";
    std::string_view name = model::trim_whitespace(output);
    constexpr std::string_view suffix = ".local";
    // Strips repeated suffixes: "desk.local.local" becomes "desk", and ".local" alone becomes
    // empty and so "device".
    while (name.ends_with(suffix))
        name.remove_suffix(suffix.size());
    return name.empty() ? "device" : std::string(name);
}

std::string default_device_name() {
    auto output = run_hostname();
    return output ? device_name_from_hostname(*output) : "device";
}

bool is_relay_url(std::string_view text) {
    // The scheme ends at the first colon. Only the form is checked: "a:b" passes, while ":b" and
    // "a:" fail for lack of a scheme or a rest.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size())
        return false;
    const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!is_alpha(text[0]))
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Covers the ASCII controls, space and DEL. Bytes from 0x80 up pass here and are left to
        // the UTF-8 check.
        if (u <= 0x20 || u == 0x7F)
            return false;
    }
    return utf8::is_valid(text);
}

std::optional<net::EndpointId> parse_endpoint_id(std::string_view text) {
    auto bytes = decode_hex(text);
    // The size must match before the copy, because the id has room for exactly that many bytes.
    if (!bytes || bytes->size() != net::EndpointId{}.size())
        return std::nullopt;
    net::EndpointId id;
    std::copy(bytes->begin(), bytes->end(), id.begin());
    return id;
}

Result<net::EndpointAddr> endpoint_addr(const net::HubAddr& addr) {
    auto id = parse_endpoint_id(addr.id);
    if (!id)
        return Error::invalid_params(addr.id + " isn't an endpoint id");
    net::EndpointAddr out;
    out.id = *id;
    if (addr.relay_url) {
        if (!is_relay_url(*addr.relay_url))
            return Error::invalid_params(*addr.relay_url + " isn't a relay URL");
        out.insert(net::EndpointAddr::Relay{*addr.relay_url});
    }
    for (const auto& direct : addr.direct_addrs)
        out.insert(direct);
    return out;
}

net::HubAddr hub_addr(const net::EndpointAddr& addr) {
    net::HubAddr out;
    out.id = encode_hex(addr.id);
    for (const auto& transport : addr.addrs) {
        if (const auto* relay = std::get_if<net::EndpointAddr::Relay>(&transport)) {
            // HubAddr has room for one relay, so later ones are dropped and a round trip can lose
            // them.
            if (!out.relay_url)
                out.relay_url = relay->url;
        } else {
            out.direct_addrs.push_back(std::get<net::SocketAddr>(transport));
        }
    }
    return out;
}

} // namespace kestrin_core::hub
