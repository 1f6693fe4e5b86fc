#pragma once
// What the core needs of web access: its settings file "web.json", the token, its status
// record, and starting it. The HTTP server itself lives behind `start`.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base.hpp"
#include "core/protocol.hpp"

namespace kestrin_core::server {
class Core;
}

namespace kestrin_core::server::web {

// The settings kept in "web.json" in the home folder.
struct Config {
    bool enabled = false;
    std::string bind;
    std::uint16_t port = 0;
    std::string token;
    bool operator==(const Config&) const = default;
};

inline constexpr std::string_view DEFAULT_BIND = "0.0.0.0";
inline constexpr std::uint16_t DEFAULT_PORT = 8787;

// The stored settings; none when the file is absent, unreadable or not a settings record.
std::optional<Config> load_config(const std::filesystem::path& home);
// Writes "web.json" whole through a private temporary file renamed into place (mode 0600).
Result<void> save_config(const std::filesystem::path& home, const Config& config);

// A new bearer token: a three-character prefix and 32 base32 characters from 20 random bytes.
Result<std::string> new_token();
// Appends one character of the base32 alphabet per five digits of `bits` ('1' is one, any
// other character zero); a short last group counts the digits it has.
void base32_bits(std::string_view bits, std::string& out);

// Running web access; dropping it stops the server and ends its thread.
class Running {
  public:
    virtual ~Running() = default;
};

// Starts web access on its own thread "kestrin-web": `web_failed` when the address can't be
// listened on, `internal` when the thread can't start.
Result<std::unique_ptr<Running>> start(std::shared_ptr<Core> core, const Config& config,
                                       const std::optional<std::filesystem::path>& web_dir);

// The status record from the stored settings, whether web access runs, and the error to report.
protocol::WebStatus status(const std::optional<Config>& config, bool running,
                           std::optional<std::string> error);

} // namespace kestrin_core::server::web
