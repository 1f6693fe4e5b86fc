/*
 * Collects the hosts under which a browser may reach this machine and turns them into URLs. Three
 * sources append to one vector in a fixed order: the output of a `tailscale` child process, the
 * local address the system's routing picks, and the output of `hostname`. A source that fails
 * returns without adding, so the list may be empty. The order matters to the URL step, which
 * compares a host only with its neighbour.
 */
#include "core/server/web/addresses.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>

#include "core/base.hpp"
#include "core/ipc/socket.hpp"
#include "core/json/read.hpp"
#include "core/model/content.hpp"
#include "core/server/web/child.hpp"
#include "core/server/web/text.hpp"

namespace kestrin_core::server::web::addresses {

namespace {

// A helper that hangs must not hold up a status answer for long.
constexpr std::chrono::milliseconds CHILD_LIMIT{2000};

// Tried in this order. The bare name is searched for through PATH by child::run, while the full
// paths are started directly.
constexpr const char* TAILSCALE_LOCATIONS[] = {
    "tailscale",
    "/usr/local/bin/tailscale",
    "/opt/homebrew/bin/tailscale",
    "/Applications/Tailscale.app/Contents/MacOS/Tailscale",
};

void add_tailnet(std::vector<std::string>& hosts) {
    for (const char* program : TAILSCALE_LOCATIONS) {
        auto out = child::run(program, {"status", "--self", "--json"}, CHILD_LIMIT);
        if (!out)
            continue;
        if (out->end == child::Output::End::Killed)
            return; // hung: skip the tailnet rather than wait on the next location too
        // A program that can't start or exits with an error passes the turn to the next location.
        // Exit status 0 ends the search, even when its output yields no hosts because the backend
        // isn't running.
        if (out->status != 0)
            continue;
        for (auto& h : tailnet_hosts(out->text))
            hosts.push_back(std::move(h));
        return;
    }
}

void add_lan(std::vector<std::string>& hosts) {
    // Connecting a UDP socket sends nothing; it only makes the system pick the interface
    // it would route through. 192.0.2.1 is a documentation address.
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return;
    // The zeroed address and port leave both for the system to choose.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) < 0)
        return;
    sockaddr_in probe{};
    probe.sin_family = AF_INET;
    probe.sin_port = htons(9);
    ::inet_pton(AF_INET, "192.0.2.1", &probe.sin_addr);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&probe), sizeof probe) < 0)
        return;
    // Once the socket is connected, its own address is the one the system would send from, which
    // is the LAN address wanted here.
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &len) < 0 || local.sin_family != AF_INET)
        return;
    std::uint32_t a = ntohl(local.sin_addr.s_addr);
    if (a == 0 || (a >> 24) == 127)
        return;
    char text[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
        hosts.emplace_back(text);
}

void add_machine_name(std::vector<std::string>& hosts) {
    auto out = child::run("hostname", {"-s"}, CHILD_LIMIT);
    if (!out || out->end == child::Output::End::Killed || !utf8::is_valid(out->text))
        return;
    // The output ends in a line feed, which must not end up inside the host: "desk\n" becomes
    // "desk.local".
    auto name = model::trim_whitespace(out->text);
    if (!name.empty())
        hosts.push_back(std::string(name) + ".local");
}

} // namespace

bool is_loopback(std::string_view bind) {
    return (bind.size() > 3 && bind.starts_with("127.")) || bind == "::1" || bind == "localhost";
}

std::vector<std::string> tailnet_hosts(std::string_view status_json) {
    std::vector<std::string> hosts;
    auto doc = json::parse(status_json);
    if (!doc)
        return hosts;
    auto state = doc->find("BackendState");
    if (!state || !state->as_string() || *state->as_string() != "Running")
        return hosts;
    const json::Value* self = doc->find("Self");
    if (!self)
        return hosts;
    auto ips = self->find("TailscaleIPs");
    // Checked before the name is added, so a record without an address array yields nothing at
    // all, not even its DNS name.
    if (!ips || !ips->as_array())
        return hosts;
    if (auto dns = self->find("DNSName"); dns && dns->as_string()) {
        std::string name = *dns->as_string();
        // A fully qualified name ends in a dot: "desk.example." becomes "desk.example", and a name
        // made only of dots is dropped.
        while (!name.empty() && name.back() == '.')
            name.pop_back();
        if (!name.empty())
            hosts.push_back(std::move(name));
    }
    for (const auto& ip : *ips->as_array()) {
        auto s = ip.as_string();
        // A colon marks an IPv6 address, which would need brackets in a URL. The first entry
        // without one is taken and the rest are ignored.
        if (s && s->find(':') == std::string::npos) {
            hosts.push_back(*s);
            break;
        }
    }
    return hosts;
}

std::vector<std::string> gather_hosts() {
    std::vector<std::string> hosts;
    add_tailnet(hosts);
    add_lan(hosts);
    add_machine_name(hosts);
    return hosts;
}

std::vector<std::string> urls(const std::vector<std::string>& hosts, std::uint16_t port) {
    std::vector<std::string> out;
    const std::string* previous = nullptr;
    for (const auto& h : hosts) {
        // Only neighbours are compared: hosts a, a, b, a give URLs for a, b, a. `previous` points
        // into `hosts`, which doesn't change during the loop.
        if (!previous || *previous != h)
            out.push_back("http://" + h + ":" + std::to_string(port));
        previous = &h;
    }
    return out;
}

} // namespace kestrin_core::server::web::addresses
