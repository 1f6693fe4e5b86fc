#pragma once
// One HTTPS GET over libcurl with the updater's settings: only our proxy rules, https only
// (redirects to http refused), at most a set number of redirects, and time limits.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/updater/transport/proxy.hpp"
#include "base/result.hpp"

namespace kestrin_desktop::updater::transport {

// Settings common to every request. The defaults are the program's; tests shorten the time
// limits and name the certificate authority they made.
struct Config {
    std::optional<std::string> ca_file; // else the system's trust store
    std::chrono::milliseconds connect_limit{15'000};
    std::chrono::milliseconds response_limit{60'000}; // a piece's response must begin by then
    std::chrono::milliseconds body_limit{300'000};    // and its body arrive by then
    std::chrono::milliseconds retry_pause{2'000};
    long max_redirects = 10;
    // A whole download must end within the grace plus its size at this rate; a slower one
    // resumes at the next check.
    std::uint64_t min_rate = 32 * 1024; // bytes a second
    std::chrono::milliseconds download_grace{300'000};
    // Set from another thread to end a download at its next read or pause.
    const std::atomic<bool>* cancel = nullptr;
    EnvLookup env = process_env();
};

// Why a request brought no response.
struct Failure {
    enum class Kind { Status, Io, Tls, Timeout, Dns, Connect, ProxyRefused, Other };
    Kind kind = Kind::Other;
    long status = 0;  // for `status`, and the proxy's answer for `proxy_refused`
    std::string text; // the client's own words
};

// The final response's status line and headers (names in lower case, the last of a name).
struct Head {
    long status = 0;
    std::map<std::string, std::string> headers;
    std::string url; // where the response finally came from, after redirects
    const std::string* header(std::string_view name) const;
};

// Header text the updater reads: visible ASCII and tabs only.
bool is_header_text(std::string_view value);

struct Request {
    std::string url;
    std::string user_agent;
    std::vector<std::string> headers;                       // "Name: value"
    std::optional<std::chrono::milliseconds> overall_limit; // the whole exchange
    bool piece_limits = false;                              // the response and body limits of a piece
    // Called once with the head before the first body byte (or at the end of an empty
    // body); an error ends the request.
    std::function<base::Result<void>(const Head&)> on_head;
    std::function<base::Result<void>(std::string_view)> on_body;
    // Asked about once a second and between reads; an error ends the request with it (a
    // cancelled or overdue download).
    std::function<base::Result<void>()> keep_going;
};

struct Outcome {
    Head head;
    std::optional<Failure> failure;  // no complete response
    std::optional<base::Error> stop; // what a callback returned to end the request
    std::string url;                 // the URL the request was last on (for messages)
};

// A client whose connections (and TLS sessions) the requests made through it share, so the
// pieces of one download don't each open a new one.
class Session {
  public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    void* handle() const { return handle_; }

  private:
    void* handle_;
};

Outcome perform(const Request& request, const Config& config);
Outcome perform(const Request& request, const Config& config, Session& session);

} // namespace kestrin_desktop::updater::transport
