#include "app/updater/transport/client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "app/updater/error.hpp"
#include "base/check.hpp"
#include "core/model/content.hpp"

namespace kestrin_desktop::updater::transport {

const std::string* Head::header(std::string_view name) const {
    auto it = headers.find(std::string(name));
    return it == headers.end() ? nullptr : &it->second;
}

bool is_header_text(std::string_view value) {
    for (char c : value)
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7E)))
            return false;
    return true;
}

namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
    const Request& request;
    const Config& config;
    CURL* curl;
    Head head;
    bool head_given = false;
    std::optional<base::Error> stop;
    Clock::time_point started = Clock::now();
    std::optional<Clock::time_point> first_header;
    bool timed_out = false;

    bool give_head() {
        if (head_given)
            return true;
        head_given = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
        char* url = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
            head.url = url;
        if (request.on_head)
            if (auto r = request.on_head(head); !r) {
                stop = std::move(r).error();
                return false;
            }
        return true;
    }
};

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    if (!t.first_header)
        t.first_header = Clock::now();
    // Each response of a redirect chain, and a proxy's answer to CONNECT, starts afresh.
    if (line.starts_with("HTTP/")) {
        t.head.headers.clear();
        return size * n;
    }
    auto colon = line.find(':');
    if (colon == line.npos)
        return size * n;
    auto value = line.substr(colon + 1);
    while (!value.empty() &&
           (value.back() == '\n' || value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    t.head.headers[kestrin_core::model::ascii_lower(line.substr(0, colon))] = std::string(value);
    return size * n;
}

std::size_t on_write(char* data, std::size_t size, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    if (!t.give_head())
        return 0;
    if (t.request.keep_going)
        if (auto r = t.request.keep_going(); !r) {
            t.stop = std::move(r).error();
            return 0;
        }
    if (t.request.on_body)
        if (auto r = t.request.on_body(std::string_view(data, size * n)); !r) {
            t.stop = std::move(r).error();
            return 0;
        }
    return size * n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.request.keep_going)
        if (auto r = t.request.keep_going(); !r) {
            t.stop = std::move(r).error();
            return 1;
        }
    if (!t.request.piece_limits)
        return 0;
    auto now = Clock::now();
    bool late = t.first_header ? now - *t.first_header > t.config.body_limit
                               : now - t.started > t.config.response_limit;
    if (late)
        t.timed_out = true;
    return late ? 1 : 0;
}

bool is_tls(CURLcode c) {
    switch (c) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return true;
    default:
        return false;
    }
}

Failure classify(CURL* curl, CURLcode code, const char* errbuf, bool timed_out) {
    Failure f;
    f.text = errbuf[0] ? errbuf : curl_easy_strerror(code);
    long connect_code = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    if (timed_out || code == CURLE_OPERATION_TIMEDOUT) {
        f.kind = Failure::Kind::Timeout;
    } else if (connect_code == 407) {
        f.kind = Failure::Kind::Status;
        f.status = 407;
    } else if (connect_code != 0 && (connect_code < 200 || connect_code > 299)) {
        f.kind = Failure::Kind::ProxyRefused;
        f.status = connect_code;
        f.text = "HTTP " + std::to_string(connect_code);
    } else if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY) {
        f.kind = Failure::Kind::Dns;
    } else if (code == CURLE_COULDNT_CONNECT) {
        f.kind = Failure::Kind::Connect;
    } else if (is_tls(code)) {
        f.kind = Failure::Kind::Tls;
    } else if (code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR || code == CURLE_PARTIAL_FILE ||
               code == CURLE_GOT_NOTHING || code == CURLE_READ_ERROR || code == CURLE_WRITE_ERROR) {
        f.kind = Failure::Kind::Io;
    }
    return f;
}

// The proxy for the URL, checked the way the client will read it; one it can't use is
// reported and the request goes direct.
std::string usable_proxy(std::string_view url, const Config& config) {
    auto proxy = proxy_for(url, config.env);
    if (!proxy)
        return {};
    CURLU* parsed = curl_url();
    KESTRIN_ASSERT(parsed, "out of memory");
    auto rc = curl_url_set(parsed, CURLUPART_URL, proxy->c_str(), 0);
    curl_url_cleanup(parsed);
    if (rc != CURLUE_OK) {
        print_line(std::string("ignoring a proxy it can't use: ") + curl_url_strerror(rc));
        return {};
    }
    return *proxy;
}

struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

Session::Session() {
    static std::once_flag once;
    std::call_once(
        once, [] { KESTRIN_ASSERT(curl_global_init(CURL_GLOBAL_DEFAULT) == 0, "libcurl set-up failed"); });
    handle_ = curl_easy_init();
    KESTRIN_ASSERT(handle_, "libcurl set-up failed");
}

Session::~Session() { curl_easy_cleanup(static_cast<CURL*>(handle_)); }

Outcome perform(const Request& request, const Config& config) {
    Session session;
    return perform(request, config, session);
}

Outcome perform(const Request& request, const Config& config, Session& session) {
    // A reset handle forgets every option but keeps its open connections.
    CURL* c = static_cast<CURL*>(session.handle());
    curl_easy_reset(c);
    Transfer t{request, config, c, {}, false, {}, Clock::now(), {}, false};
    char errbuf[CURL_ERROR_SIZE] = {0};
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& h : request.headers) {
        auto next = curl_slist_append(headers.get(), h.c_str());
        KESTRIN_ASSERT(next, "out of memory");
        headers.release();
        headers.reset(next);
    }
    auto proxy = usable_proxy(request.url, config);

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, config.max_redirects);
    // Both set on every handle, so the variables curl reads itself never apply: only our rules.
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_limit.count()));
    if (request.overall_limit)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.overall_limit->count()));
    if (request.piece_limits || request.keep_going) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    }
    if (config.ca_file)
        curl_easy_setopt(c, CURLOPT_CAINFO, config.ca_file->c_str());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

    auto code = curl_easy_perform(c);
    Outcome out;
    char* last = nullptr;
    out.url = curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK && last ? last : request.url;
    if (t.stop) {
        out.stop = std::move(t.stop);
    } else if (code != CURLE_OK) {
        out.failure = classify(c, code, errbuf, t.timed_out);
    } else if (!t.give_head()) {
        out.stop = std::move(t.stop);
    }
    out.head = std::move(t.head);
    return out;
}

} // namespace kestrin_desktop::updater::transport
