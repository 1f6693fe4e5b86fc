#pragma once
// Which proxy a request uses: the conventional proxy variables first, then the system's
// settings (none on this platform). Nothing here fails a request: any problem means direct.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin_desktop::updater::transport {

// Reads one environment variable; tests pass their own.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvLookup process_env();

// The variable as written, else its lower-case name; a value blank after trimming is unset.
std::optional<std::string> env_proxy(std::string_view name, const EnvLookup& env = process_env());

// The system's HTTP proxy for the URL as "host:port". This platform has no system-wide proxy
// setting beyond the variables, so it is always none.
std::optional<std::string> system_proxy(std::string_view url);

// The proxy text chosen for the URL, trimmed and with "http://" put in front when it names no
// scheme, or none for a direct connection. Whether the HTTP client can use it is checked
// where the request is made.
std::optional<std::string> proxy_for(std::string_view url, const EnvLookup& env = process_env());

// Whether `host` (lower case, without port or trailing dots) is excluded by a NO_PROXY value.
bool no_proxy_excludes(std::string_view no_proxy, std::string_view host);

} // namespace kestrin_desktop::updater::transport
