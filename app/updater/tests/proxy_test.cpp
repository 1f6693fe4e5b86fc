// Choosing a proxy from the environment, and failures as sentences.

#include <gtest/gtest.h>

#include <map>

#include "app/updater/error.hpp"
#include "app/updater/transport/describe.hpp"
#include "app/updater/transport/proxy.hpp"

namespace tr = kestrin_desktop::updater::transport;

namespace {

tr::EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

} // namespace

TEST(ProxyFor, FollowsTheVariables) {
    struct Case {
        const char* what;
        const char* url;
        std::map<std::string, std::string> env;
        std::optional<std::string> proxy;
    };
    const Case cases[] = {
        {"none set", "https://h.example/a", {}, std::nullopt},
        {"lower-case name", "https://h.example/a", {{"https_proxy", "p:3128"}}, "http://p:3128"},
        {"upper case first",
         "https://h.example/a",
         {{"HTTPS_PROXY", "http://up:1"}, {"https_proxy", "low:2"}},
         "http://up:1"},
        {"blank falls to ALL_PROXY",
         "https://h.example/a",
         {{"HTTPS_PROXY", "   "}, {"ALL_PROXY", "all:9"}},
         "http://all:9"},
        {"http uses HTTP_PROXY",
         "http://h.example/a",
         {{"HTTP_PROXY", "hp:1"}, {"HTTPS_PROXY", "sp:2"}},
         "http://hp:1"},
        {"other scheme", "ftp://h.example/a", {{"ALL_PROXY", "all:9"}}, std::nullopt},
        {"scheme kept", "https://h.example/a", {{"HTTPS_PROXY", " socks5://s:1080 "}}, "socks5://s:1080"},
        {"domain and port entries",
         "https://a.corp.example/x",
         {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", ".corp.example, other:8080"}},
         std::nullopt},
        {"star", "https://h.example/a", {{"HTTPS_PROXY", "p:1"}, {"no_proxy", "*"}}, std::nullopt},
        {"trailing dot of the host",
         "https://h.example./a",
         {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "h.example"}},
         std::nullopt},
        {"same letters, other domain",
         "https://notcorp.example/a",
         {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "corp.example"}},
         "http://p:1"},
        {"wildcard entry",
         "https://x.corp.example/a",
         {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "*.corp.example"}},
         std::nullopt},
        {"entry case",
         "https://H.Example/a",
         {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "h.EXAMPLE:443"}},
         std::nullopt},
        {"user information dropped",
         "https://u:pw@h.example:8443/a",
         {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "h.example"}},
         std::nullopt},
        {"IPv6 host", "https://[::1]:8443/a", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "[::1]"}}, "http://p:1"},
        {"bad port keeps the entry whole",
         "https://h.example/a",
         {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "h.example:99999"}},
         "http://p:1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tr::proxy_for(c.url, env_of(c.env)), c.proxy) << c.what;
    EXPECT_EQ(tr::system_proxy("https://h.example/"), std::nullopt);
}

TEST(DescribeError, NamesTheHostAndTheFailure) {
    using K = tr::Failure::Kind;
    struct Case {
        const char* url;
        tr::Failure failure;
        const char* sentence;
    };
    const Case cases[] = {
        {"https://h.example/a",
         {K::Status, 407, ""},
         "Couldn't reach h.example: the proxy needs a sign-in Kestrin can't give"},
        {"https://h.example:8443/a",
         {K::Status, 503, ""},
         "Couldn't reach h.example:8443: the server answered HTTP 503"},
        {"http://h.example/a",
         {K::Io, 0, "SSL_read: unexpected eof"},
         "Couldn't reach h.example: the certificate isn't trusted or the secure connection failed (SSL_read: "
         "unexpected eof)"},
        {"https://h.example/a",
         {K::Io, 0, "Connection reset by peer"},
         "Couldn't reach h.example: the connection failed (Connection reset by peer)"},
        {"https://h.example/a",
         {K::Tls, 0, "unable to get local issuer certificate"},
         "Couldn't reach h.example: the certificate isn't trusted or the secure connection failed (unable to "
         "get "
         "local issuer certificate)"},
        {"https://h.example/a", {K::Timeout, 0, ""}, "Couldn't reach h.example: the connection timed out"},
        {"https://h.example/a",
         {K::Dns, 0, ""},
         "Couldn't reach h.example: the name couldn't be looked up (DNS)"},
        {"https://h.example/a", {K::Connect, 0, ""}, "Couldn't reach h.example: the connection failed"},
        {"https://h.example/a",
         {K::ProxyRefused, 403, "HTTP 403"},
         "Couldn't reach h.example: the proxy refused (HTTP 403)"},
        {"https://h.example/a",
         {K::Other, 0, "Maximum (10) redirects followed"},
         "Couldn't reach h.example: Maximum (10) redirects followed"},
        {"ftp://h.example/a", {K::Timeout, 0, ""}, "Couldn't reach the server: the connection timed out"},
        {"https://user:secret@h.example/a",
         {K::Timeout, 0, ""},
         "Couldn't reach h.example: the connection timed out"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tr::describe_error(c.url, c.failure), c.sentence) << c.url;
    EXPECT_EQ(kestrin_desktop::updater::redact_url("https://u:pw@h.example/a@b"), "https://h.example/a@b");
}
