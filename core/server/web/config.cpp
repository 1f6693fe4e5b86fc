// The web access settings file "web.json" and the bearer token.

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "base/os_error.hpp"
#include "base/replace_file.hpp"
#include "core/base.hpp"
#include "core/ipc/socket.hpp"
#include "core/json/decode.hpp"
#include "core/json/write.hpp"
#include "core/server/web.hpp"

namespace kestrin_core::server::web {

namespace fs = std::filesystem;

template <class Out>
void json_encode(Out& out, const Config& c) {
    out.begin_object();
    out.member("enabled", c.enabled);
    out.member("bind", c.bind);
    out.member("port", c.port);
    out.member("token", c.token);
    out.end_object();
}

Result<void> json_decode(json::Decoder& in, Config& c) {
    return in.record("Config", [&](json::Fields& f) {
        f.field("enabled", c.enabled);
        f.field("bind", c.bind);
        f.field("port", c.port);
        f.field("token", c.token);
    });
}

namespace {

constexpr std::string_view FILE_NAME = "web.json";
constexpr std::string_view TOKEN_PREFIX = "kw_";
constexpr std::string_view ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// Far above any settings record; a larger file is not one.
constexpr std::size_t MAX_FILE_SIZE = 64 * 1024;

// The whole file, or nothing when it can't be read.
std::optional<std::string> read_small_file(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            return text;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > MAX_FILE_SIZE)
            return std::nullopt;
    }
}

Error io_error(int err) { return Error::io(base::os_error_text(err)); }

} // namespace

std::optional<Config> load_config(const fs::path& home) {
    auto text = read_small_file(home / FILE_NAME);
    if (!text)
        return std::nullopt;
    auto config = json::from_text<Config>(*text);
    if (!config)
        return std::nullopt;
    return std::move(*config);
}

Result<void> save_config(const fs::path& home, const Config& config) {
    std::string text = json::to_text(config, json::Layout::Pretty);
    // The file holds the bearer token: it is written whole to a private temporary file and
    // renamed over the old one, so a reader never meets a half-written token and no other
    // user ever can read it.
    if (int err = base::replace_file(home / FILE_NAME, text, {0600, true, base::Durability::Full}))
        return io_error(err);
    return {};
}

void base32_bits(std::string_view bits, std::string& out) {
    for (std::size_t i = 0; i < bits.size(); i += 5) {
        unsigned value = 0;
        for (std::size_t k = i; k < bits.size() && k < i + 5; ++k)
            value = value * 2 + (bits[k] == '1' ? 1 : 0);
        out.push_back(ALPHABET[value]);
    }
}

Result<std::string> new_token() {
    std::array<unsigned char, 20> bytes;
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error::internal_owned("no randomness for a token: " + base::os_error_text(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    std::string bits;
    bits.reserve(bytes.size() * 8);
    for (unsigned char b : bytes)
        for (int k = 7; k >= 0; --k)
            bits.push_back((b >> k) & 1 ? '1' : '0');
    std::string token(TOKEN_PREFIX);
    base32_bits(bits, token);
    // The random bits are the token: leave no copy behind.
    ::explicit_bzero(bits.data(), bits.size());
    ::explicit_bzero(bytes.data(), bytes.size());
    return token;
}

} // namespace kestrin_core::server::web
