#pragma once
// Where a browser can reach web access: the loopback test, the tailnet name and address,
// the LAN address and the machine's ".local" name, and the URLs made of them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin_core::server::web::addresses {

// "127.x", "::1" or "localhost": only this machine can connect.
bool is_loopback(std::string_view bind);

// The tailnet's hosts from the output of `tailscale status --self --json`: the name, then the
// first IPv4 address; nothing unless the output is JSON and its backend is running.
std::vector<std::string> tailnet_hosts(std::string_view status_json);

// The hosts from each source in turn: tailnet, LAN address, machine name. A source that
// fails or hangs adds nothing.
std::vector<std::string> gather_hosts();

// "http://host:port" for each host, dropping a host equal to the one before it.
std::vector<std::string> urls(const std::vector<std::string>& hosts, std::uint16_t port);

} // namespace kestrin_core::server::web::addresses
