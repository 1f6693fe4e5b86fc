// Web access as far as the core needs it: the settings file, the token and the status record.
// The HTTP server itself is not part of this build; starting it says so.

#include "core/server/web.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/json/decode.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "core/server/fd.hpp"
#include "core/server/socket.hpp"

namespace kestrin_core::server::web {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view token_prefix = "kw_";
// Exactly 32 symbols, so a five-bit value always indexes inside it: 10 gives 'A' and 31 gives 'Z'.
// The letters I, L, O and U are absent.
constexpr std::string_view alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

fs::path config_path(const fs::path& home) { return home / "web.json"; }

} // namespace

std::optional<Config> load_config(const fs::path& home) {
    std::ifstream in(config_path(home), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    auto value = json::parse(text.str());
    if (!value)
        return std::nullopt;
    auto enabled = value->find("enabled");
    auto bind = value->find("bind");
    auto port = value->find("port");
    auto token = value->find("token");
    // The tests run left to right, so each lookup is checked before it is dereferenced. The port
    // is bounded before the cast below narrows it to 16 bits; 65536 would otherwise turn into 0.
    if (!enabled || !enabled->as_bool() || !bind || !bind->as_string() || !port || !port->as_u64() ||
        *port->as_u64() > 65535 || !token || !token->as_string())
        return std::nullopt;
    return Config{*enabled->as_bool(), *bind->as_string(), static_cast<std::uint16_t>(*port->as_u64()),
                  *token->as_string()};
}

Result<void> save_config(const fs::path& home, const Config& config) {
    json::Object o;
    o.insert_or_assign("bind", json::Value(config.bind));
    o.insert_or_assign("enabled", json::Value(config.enabled));
    o.insert_or_assign("port", json::Value(config.port));
    o.insert_or_assign("token", json::Value(config.token));
    std::string text = json::to_text(json::Value(std::move(o)));
    // The file holds the bearer token: only this user may read it, and it is replaced whole.
    auto path = config_path(home);
    // The temporary file sits in the same folder as "web.json", so the rename stays within one
    // filesystem and swaps the file in one step. Its name is fixed, so a leftover is truncated and
    // reused.
    auto tmp = path;
    tmp += ".tmp";
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.valid())
        return Error::from_io_error(errno);
    // The mode given to open counts only when the file is created. This sets 0600 on a leftover
    // file as well, before the token is written into it.
    if (::fchmod(fd.get(), 0600) < 0)
        return Error::from_io_error(errno);
    TRY(write_all(fd.get(), text));
    // The text must reach the disk before the rename, or a crash could leave "web.json" naming a
    // file whose contents were never stored.
    if (::fsync(fd.get()) < 0)
        return Error::from_io_error(errno);
    fd.reset();
    if (::rename(tmp.c_str(), path.c_str()) < 0) {
        // Saved first because unlink may overwrite errno.
        int err = errno;
        ::unlink(tmp.c_str());
        return Error::from_io_error(err);
    }
    return {};
}

void base32_bits(std::string_view bits, std::string& out) {
    for (std::size_t i = 0; i < bits.size(); i += 5) {
        unsigned value = 0;
        // The first digit is the highest: "01010" counts 10 and appends 'A'. A final group of "11"
        // counts 3 and appends '3', with no padding.
        for (std::size_t k = i; k < bits.size() && k < i + 5; ++k)
            value = value * 2 + (bits[k] == '1' ? 1 : 0);
        out.push_back(alphabet[value]);
    }
}

Result<std::string> new_token() {
    std::array<unsigned char, 20> bytes;
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from `got` until all 20 are filled.
    while (got < bytes.size()) {
        ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error::internal_owned("no randomness for a token: " + os_error_text(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    std::string bits;
    // Highest bit of each byte first. 20 bytes make 160 digits, which divide evenly into 32
    // characters, so the token is 35 characters long with its prefix.
    for (unsigned char b : bytes)
        for (int k = 7; k >= 0; --k)
            bits.push_back((b >> k) & 1 ? '1' : '0');
    std::string token(token_prefix);
    base32_bits(bits, token);
    std::fill(bits.begin(), bits.end(), '\0');
    bytes.fill(0);
    return token;
}

Result<std::unique_ptr<Running>> start(std::shared_ptr<Core>, const Config&, const std::optional<fs::path>&) {
    return Error("web_failed", "web access isn't available in this build");
}

protocol::WebStatus status(const std::optional<Config>& config, bool running,
                           std::optional<std::string> error) {
    protocol::WebStatus s;
    s.running = running;
    s.error = std::move(error);
    // Without stored settings the record carries the default address and port, and returns before
    // the token, URLs and link are filled in.
    if (!config) {
        s.bind = std::string(default_bind);
        s.port = default_port;
        return s;
    }
    s.enabled = config->enabled;
    s.bind = config->bind;
    s.port = config->port;
    s.token = config->token;
    s.urls.push_back("http://127.0.0.1:" + std::to_string(config->port));
    // The token stands in the fragment, which a browser keeps to itself and doesn't send in the
    // HTTP request.
    s.link = s.urls.front() + "/#token=" + config->token;
    return s;
}

} // namespace kestrin_core::server::web
