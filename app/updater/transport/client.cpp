/*
 * Runs one HTTPS GET through a libcurl that is opened at run time and called through a table of
 * function pointers. perform resets the session's handle, sets the options and blocks in
 * easy_perform, while curl calls on_header, on_write and on_progress on the same thread. These
 * share one Transfer, which collects the head, passes body pieces to the request's callbacks and
 * keeps the error that ended the request. Afterwards perform sorts the result into a callback's
 * stop, a classified Failure or a complete response. If libcurl can't be loaded, requests return a
 * Failure with the reason.
 */
#include "app/updater/transport/client.hpp"

// Every call goes through the table loaded below, so curl's type-checking macros stay out.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <string>

#include "app/updater/error.hpp"
#include "base/check.hpp"
#include "core/model/content.hpp"

namespace kestrin_desktop::updater::transport {

// The name must be given in lower case, since on_header stores the keys that way. The pointer
// leads into this Head's map, so it must not outlive it; null means the header was absent.
const std::string* Head::header(std::string_view name) const {
    auto it = headers.find(std::string(name));
    return it == headers.end() ? nullptr : &it->second;
}

// Bytes from 0x80 up fail whether char is signed or not: they are either negative, so below 0x20,
// or above 0x7E. An empty value passes.
bool is_header_text(std::string_view value) {
    for (char c : value)
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7E)))
            return false;
    return true;
}

namespace {

using Clock = std::chrono::steady_clock;

// libcurl is opened the first time the updater needs it, never at start-up: with the TLS,
// Kerberos, LDAP and SSH libraries it brings, loading it took a good part of the program's
// start, and nothing but the updater uses it.
struct CurlApi {
    // decltype takes just the types from curl's header, so the program needs no link to the
    // library. A function added here also needs its load_symbol line in load_curl, or its pointer
    // stays null.
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_strerror) url_strerror;
};

// Holds either the full table or, with api empty, the reason there is none.
struct LoadedCurl {
    std::optional<CurlApi> api;
    std::string failure;
};

template <class F>
bool load_symbol(void* lib, const char* name, F& out) {
    out = reinterpret_cast<F>(::dlsym(lib, name));
    return out != nullptr;
}

LoadedCurl load_curl() {
    LoadedCurl out;
    // RTLD_NOW brings out unresolved functions here instead of at a later call, and RTLD_LOCAL
    // keeps curl's symbols from serving libraries loaded afterwards.
    void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = ::dlerror();
        // dlerror may return null, which must not reach a std::string.
        out.failure = std::string("libcurl can't be loaded: ") + (why ? why : "no reason given");
        return out;
    }
    CurlApi c{};
    const bool all = load_symbol(lib, "curl_global_init", c.global_init) &&
                     load_symbol(lib, "curl_easy_init", c.easy_init) &&
                     load_symbol(lib, "curl_easy_cleanup", c.easy_cleanup) &&
                     load_symbol(lib, "curl_easy_reset", c.easy_reset) &&
                     load_symbol(lib, "curl_easy_setopt", c.easy_setopt) &&
                     load_symbol(lib, "curl_easy_getinfo", c.easy_getinfo) &&
                     load_symbol(lib, "curl_easy_perform", c.easy_perform) &&
                     load_symbol(lib, "curl_easy_strerror", c.easy_strerror) &&
                     load_symbol(lib, "curl_slist_append", c.slist_append) &&
                     load_symbol(lib, "curl_slist_free_all", c.slist_free_all) &&
                     load_symbol(lib, "curl_url", c.url) && load_symbol(lib, "curl_url_set", c.url_set) &&
                     load_symbol(lib, "curl_url_cleanup", c.url_cleanup) &&
                     load_symbol(lib, "curl_url_strerror", c.url_strerror);
    if (!all) {
        out.failure = "libcurl can't be loaded: it lacks a function the updater calls";
        return out; // the library stays open: dlclose of a half-used library buys nothing
    }
    // Has to succeed before the first easy handle is made. The table is handed out after it, so a
    // filled api also means that curl is set up.
    if (c.global_init(CURL_GLOBAL_DEFAULT) != 0) {
        out.failure = "libcurl set-up failed";
        return out;
    }
    out.api = c;
    return out;
}

// Loaded once per process, on first use; the library stays for the process's life.
const LoadedCurl& loaded_curl() {
    // Initialising a local static is thread-safe, so two threads asking at once still load once. A
    // failure is kept too: it isn't tried again until the program restarts.
    static const LoadedCurl l = load_curl();
    return l;
}

// Only reached with a session's handle, which exists only once libcurl is loaded.
const CurlApi& curl_api() { return *loaded_curl().api; }

// The state of one request, reached by the callbacks through their user pointer. It refers to the
// caller's request and config and lives on perform's stack, so nothing may keep it after perform
// returns.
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

    // Passes the head to on_head once: on_write calls it before the first body piece, and perform
    // calls it after a transfer that had no body. Later calls return true even if on_head refused,
    // so perform must look at stop before calling it.
    bool give_head() {
        if (head_given)
            return true;
        head_given = true;
        // Read from curl, not from the header lines, so after redirects it is the status of the
        // last response.
        curl_api().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
        char* url = nullptr;
        if (curl_api().easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
            head.url = url;
        if (request.on_head)
            if (auto r = request.on_head(head); !r) {
                stop = std::move(r).error();
                return false;
            }
        return true;
    }
};

// Curl hands over one whole header line per call. Returning the full length accepts it, also for
// lines that are skipped.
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
    // The blank line that ends the headers has no colon and is dropped here.
    auto colon = line.find(':');
    if (colon == line.npos)
        return size * n;
    auto value = line.substr(colon + 1);
    while (!value.empty() &&
           (value.back() == '\n' || value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    // The name is lowered and the value trimmed of blanks and line ends, so "ETag: abc" with its
    // line end is stored as "etag" with "abc". A repeated name overwrites the earlier value.
    t.head.headers[kestrin_core::model::ascii_lower(line.substr(0, colon))] = std::string(value);
    return size * n;
}

// Returning 0 for a piece of data makes curl end the transfer with a write error; the real cause
// is left in stop. The head is offered first, so on_head can refuse a response before any of its
// body reaches on_body.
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

// Curl also calls this while no data arrives, which is how a cancel or a time limit takes effect
// on a stalled connection. A result other than 0 ends the transfer.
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
    // Until a header arrives, response_limit counts from the start; after that, body_limit counts
    // from that header. With the default limits, a first header at 10 s leaves the transfer until
    // 310 s.
    bool late = t.first_header ? now - *t.first_header > t.config.body_limit
                               : now - t.started > t.config.response_limit;
    // Curl reports this end as an abort by callback, so the flag is what lets classify call it a
    // timeout.
    if (late)
        t.timed_out = true;
    return late ? 1 : 0;
}

// Takes in local set-up errors as well as failed handshakes, so an unreadable certificate
// authority file also counts as a TLS failure.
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

// The order of the tests matters: the time limit and the proxy's answer to CONNECT come before the
// curl code, which is less exact about both. A 407 becomes a Status failure, which has its own
// wording; another refusal such as 403 becomes ProxyRefused with the text "HTTP 403". A connect
// code of 0 means no proxy answered a CONNECT. Codes that match nothing stay Other, with curl's
// text.
Failure classify(CURL* curl, CURLcode code, const char* errbuf, bool timed_out) {
    Failure f;
    // The buffer starts empty and curl fills it when it has details; otherwise the general text
    // for the code is used.
    f.text = errbuf[0] ? errbuf : curl_api().easy_strerror(code);
    long connect_code = 0;
    curl_api().easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connect_code);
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
    // The empty string is passed on to CURLOPT_PROXY, where it means no proxy at all, even if
    // curl's own variables name one.
    if (!proxy)
        return {};
    // The parsed URL serves as a test only, so it is freed as soon as the result code is known,
    // before either return.
    CURLU* parsed = curl_api().url();
    KESTRIN_ASSERT(parsed, "out of memory");
    auto rc = curl_api().url_set(parsed, CURLUPART_URL, proxy->c_str(), 0);
    curl_api().url_cleanup(parsed);
    if (rc != CURLUE_OK) {
        print_line(std::string("ignoring a proxy it can't use: ") + curl_api().url_strerror(rc));
        return {};
    }
    return *proxy;
}

struct ListDeleter {
    void operator()(curl_slist* l) const { curl_api().slist_free_all(l); }
};

} // namespace

Session::Session() : handle_(nullptr) {
    if (!loaded_curl().api)
        return; // each request reports why
    handle_ = curl_api().easy_init();
    KESTRIN_ASSERT(handle_, "libcurl set-up failed");
}

Session::~Session() {
    // Without a handle the library may not have loaded, and curl_api would then read an empty
    // optional.
    if (handle_)
        curl_api().easy_cleanup(static_cast<CURL*>(handle_));
}

Outcome perform(const Request& request, const Config& config) {
    // The session ends with this call and its connections with it; pass a Session to reuse them
    // for further requests.
    Session session;
    return perform(request, config, session);
}

Outcome perform(const Request& request, const Config& config, Session& session) {
    if (!session.handle()) {
        Outcome out;
        out.url = request.url;
        // Kind Other makes the message carry this text unchanged.
        out.failure = Failure{Failure::Kind::Other, 0, loaded_curl().failure};
        return out;
    }
    // A reset handle forgets every option but keeps its open connections.
    CURL* c = static_cast<CURL*>(session.handle());
    // On a reused session this also drops the pointers to the previous call's Transfer and error
    // buffer, which no longer exist.
    curl_api().easy_reset(c);
    Transfer t{request, config, c, {}, false, {}, Clock::now(), {}, false};
    char errbuf[CURL_ERROR_SIZE] = {0};
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& h : request.headers) {
        auto next = curl_api().slist_append(headers.get(), h.c_str());
        KESTRIN_ASSERT(next, "out of memory");
        // slist_append returns the head of the list, which is the same pointer once the list isn't
        // empty. Calling reset without release would free the list that was just extended.
        headers.release();
        headers.reset(next);
    }
    auto proxy = usable_proxy(request.url, config);

    curl_api().easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Keeps curl from using signals for its timeouts, which matters in a program with several
    // threads.
    curl_api().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_api().easy_setopt(c, CURLOPT_BUFFERSIZE, 65536L);
    curl_api().easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_api().easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_api().easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_api().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_api().easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_api().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_api().easy_setopt(c, CURLOPT_MAXREDIRS, config.max_redirects);
    // Both set on every handle, so the variables curl reads itself never apply: only our rules.
    curl_api().easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    curl_api().easy_setopt(c, CURLOPT_NOPROXY, "");
    curl_api().easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_limit.count()));
    // Without it curl sets no limit on the whole exchange, and just the connect limit and
    // on_progress can end a slow one.
    if (request.overall_limit)
        curl_api().easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.overall_limit->count()));
    if (request.piece_limits || request.keep_going) {
        // Curl leaves progress calls off by default, so without this on_progress would never run.
        curl_api().easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_api().easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_api().easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    }
    if (config.ca_file)
        curl_api().easy_setopt(c, CURLOPT_CAINFO, config.ca_file->c_str());
    curl_api().easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_api().easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_api().easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
    curl_api().easy_setopt(c, CURLOPT_WRITEDATA, &t);

    auto code = curl_api().easy_perform(c);
    Outcome out;
    char* last = nullptr;
    // The URL belongs to the handle, so it is copied into the outcome here.
    out.url =
        curl_api().easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK && last ? last : request.url;
    // stop is tested first because a callback that ends the request also makes curl return an
    // error code, which would otherwise be reported as a connection failure. The last branch gives
    // on_head its call when the response had no body.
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
