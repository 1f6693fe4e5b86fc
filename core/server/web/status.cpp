// The status record of the web methods.

#include "core/server/web.hpp"
#include "core/server/web/addresses.hpp"

namespace kestrin_core::server::web {

protocol::WebStatus status(const std::optional<Config>& config, bool running,
                           std::optional<std::string> error) {
    protocol::WebStatus s;
    s.running = running;
    s.error = std::move(error);
    s.bind = config ? config->bind : std::string(DEFAULT_BIND);
    s.port = config ? config->port : DEFAULT_PORT;
    // Without a config, bind and port show the defaults, while enabled, token, urls and link keep
    // their initial values.
    if (!config)
        return s;
    s.enabled = config->enabled;
    s.token = config->token;
    // A disabled config still reports its bind, port and token, but no URLs.
    if (!config->enabled)
        return s;
    if (addresses::is_loopback(config->bind))
        s.urls.push_back("http://localhost:" + std::to_string(config->port));
    else
        s.urls = addresses::urls(addresses::gather_hosts(), config->port);
    // The token goes in the URL's fragment, which browsers leave out of the request they send.
    if (!s.urls.empty())
        s.link = s.urls.front() + "/#token=" + config->token;
    return s;
}

} // namespace kestrin_core::server::web
