/*
 * Chooses the proxy for a request's URL from variables read through an EnvLookup. proxy_for cuts
 * the URL down to a lower-case host, takes the variable of the URL's scheme or else ALL_PROXY, and
 * drops that choice when NO_PROXY covers the host; system_proxy is asked when nothing is left.
 */
#include "app/updater/transport/proxy.hpp"

#include <charconv>
#include <cstdlib>

#include "base/trim.hpp"
#include "core/model/content.hpp"

namespace kestrin_desktop::updater::transport {
namespace {

using kestrin_core::model::ascii_lower;

// from_chars takes no leading '+', so one is removed first. The whole text must be digits: "8080"
// and "+8080" pass, while "80a", "+" and "65536" don't.
bool valid_port(std::string_view s) {
    if (s.starts_with('+'))
        s.remove_prefix(1);
    unsigned v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size() && v <= 65535;
}

// Brings a NO_PROXY entry to the form of a request's host: "*.Example.com:8080" becomes
// "example.com". A port is cut only when there is exactly one colon, so an IPv6 address such as
// "::1" stays whole.
std::string normalise_entry(std::string_view entry) {
    auto colon = entry.find(':');
    if (colon != entry.npos && entry.find(':', colon + 1) == entry.npos &&
        valid_port(entry.substr(colon + 1)))
        entry = entry.substr(0, colon);
    while (entry.starts_with("*."))
        entry.remove_prefix(2);
    while (entry.starts_with('.'))
        entry.remove_prefix(1);
    return ascii_lower(entry);
}

std::string request_host(std::string_view rest) {
    auto host = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = host.rfind('@'); at != host.npos)
        host = host.substr(at + 1);
    if (auto colon = host.rfind(':'); colon != host.npos && host.substr(0, colon).find("::") == host.npos)
        host = host.substr(0, colon);
    while (host.ends_with('.'))
        host.remove_suffix(1);
    return std::string(host);
}

} // namespace

EnvLookup process_env() {
    return [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view doesn't promise. The value is
        // copied because a later change of the environment may overwrite it.
        auto v = std::getenv(std::string(name).c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
}

std::optional<std::string> env_proxy(std::string_view name, const EnvLookup& env) {
    for (const auto& n : {std::string(name), ascii_lower(name)}) {
        auto v = env(n);
        // A blank value doesn't end the search, so an empty upper-case variable doesn't hide a
        // filled lower-case one.
        if (v && !base::trim_ascii_space(*v).empty())
            return v;
    }
    return std::nullopt;
}

std::optional<std::string> system_proxy(std::string_view) { return std::nullopt; }

bool no_proxy_excludes(std::string_view no_proxy, std::string_view host) {
    for (std::size_t start = 0; start <= no_proxy.size();) {
        auto end = no_proxy.find_first_of(", ", start);
        auto piece = base::trim_ascii_space(
            no_proxy.substr(start, end == no_proxy.npos ? no_proxy.npos : end - start));
        // Past the last entry, start becomes size() + 1, which ends the loop. A comma followed by
        // a space gives an empty piece between them, skipped below.
        start = end == no_proxy.npos ? no_proxy.size() + 1 : end + 1;
        if (piece.empty())
            continue;
        if (piece == "*")
            return true;
        auto entry = normalise_entry(piece);
        // An entry covers the host itself and its subdomains: "example.com" matches
        // "api.example.com" but not "myexample.com", because the character before the suffix must
        // be a dot.
        if (host == entry || (host.size() > entry.size() && host.ends_with(entry) &&
                              host[host.size() - entry.size() - 1] == '.'))
            return true;
    }
    return false;
}

std::optional<std::string> proxy_for(std::string_view url, const EnvLookup& env) {
    bool https = url.starts_with("https://");
    if (!https && !url.starts_with("http://"))
        return std::nullopt;
    auto host = ascii_lower(request_host(url.substr(https ? 8 : 7)));
    if (host.empty())
        return std::nullopt;
    auto chosen = env_proxy(https ? "HTTPS_PROXY" : "HTTP_PROXY", env);
    if (!chosen)
        chosen = env_proxy("ALL_PROXY", env);
    if (chosen)
        if (auto no_proxy = env_proxy("NO_PROXY", env); no_proxy && no_proxy_excludes(*no_proxy, host))
            chosen.reset();
    if (!chosen)
        chosen = system_proxy(url);
    if (!chosen)
        return std::nullopt;
    std::string text(base::trim_ascii_space(*chosen));
    if (text.find("://") == text.npos)
        text.insert(0, "http://");
    return text;
}

} // namespace kestrin_desktop::updater::transport
