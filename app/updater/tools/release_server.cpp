// release-server: a test-only release server on 127.0.0.1. It serves the files under ROOT
// over HTTPS (ETags, byte ranges, redirect chains) and runs a CONNECT proxy beside it.
//
//   release-server ROOT CERT KEY [FAULTS_FILE] [LOG_FILE]
//
// Its first line on standard output is {"port":N,"proxy_port":M}. FAULTS_FILE, read again for
// every request, maps a path (or "CONNECT" for the proxy) to what goes wrong there:
//   "status": N          answer N with an empty body
//   "fail_times": N      answer 500 to the first N requests, then serve
//   "redirect": URL      answer 302 to URL
//   "ignore_range": true answer 200 with the whole file
//   "wrong_start": true  a 206 whose range starts one byte late
//   "empty_206": true    a 206 with no body
//   "extra_bytes": N     N bytes more than the range asked for
//   "stall_after": N     N bytes of the body, then nothing more
//   "piece_bytes": N     a range answered with at most its first N bytes
//   "rate": N            the body sent at about N bytes a second
//   "stall": true        never answer
//   "always_304": true   answer 304 whatever was sent
// A path "/hop/{n}/{rest}" redirects to "/hop/{n-1}/{rest}", and "/hop/0/{rest}" to "/{rest}".
// LOG_FILE gets one JSON line per request: method, path, range, if_none_match, user_agent.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/json/read.hpp"
#include "core/json/write.hpp"

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
namespace json = kestrin_core::json;
namespace fs = std::filesystem;
using tcp = net::ip::tcp;

namespace {

struct Server {
    fs::path root;
    fs::path faults_file;
    fs::path log_file;
    std::mutex mutex;
    std::map<std::string, int> served; // requests per path, for fail_times

    json::Value fault(const std::string& path) {
        std::ifstream in(faults_file);
        if (!in)
            return {};
        std::string text((std::istreambuf_iterator<char>(in)), {});
        auto all = json::parse(text);
        if (!all)
            return {};
        auto f = all->find(path);
        return f ? *f : json::Value();
    }

    void log(const std::vector<std::pair<std::string, std::string>>& members) {
        if (log_file.empty())
            return;
        std::string line;
        json::Writer w(line);
        w.begin_object();
        for (const auto& [k, v] : members)
            w.member(k, v);
        w.end_object();
        std::lock_guard lock(mutex);
        std::ofstream out(log_file, std::ios::app);
        out << line << "\n";
    }
};

std::int64_t number(const json::Value& f, std::string_view key) {
    auto v = f.find(key);
    return v && v->as_i64() ? *v->as_i64() : -1;
}

bool flag(const json::Value& f, std::string_view key) {
    auto v = f.find(key);
    return v && v->as_bool() && *v->as_bool();
}

std::string etag_of(const std::string& body) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(body.data(), body.size(), digest, &n, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned i = 0; i < 8; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out + "\"";
}

std::string reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 404:
        return "Not Found";
    case 407:
        return "Proxy Authentication Required";
    default:
        return "Status";
    }
}

std::string head(int status, std::uint64_t length, const std::vector<std::string>& headers) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    for (const auto& h : headers)
        out += h + "\r\n";
    out += "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    return out;
}

void stall(std::chrono::seconds limit) { std::this_thread::sleep_for(limit); }

// Parses "bytes=a-b"; a missing or unusable range means the whole file.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_range(std::string_view r, std::uint64_t size) {
    if (!r.starts_with("bytes="))
        return std::nullopt;
    r.remove_prefix(6);
    auto dash = r.find('-');
    if (dash == r.npos)
        return std::nullopt;
    try {
        std::uint64_t a = std::stoull(std::string(r.substr(0, dash)));
        std::uint64_t b = dash + 1 < r.size() ? std::stoull(std::string(r.substr(dash + 1))) : size - 1;
        if (a > b || a >= size)
            return std::nullopt;
        return std::pair(a, std::min(b, size - 1));
    } catch (...) {
        return std::nullopt;
    }
}

// Answers one request; false when the connection can't carry another (a stalled or
// overlong answer).
template <class Stream>
bool serve_request(Server& s, Stream& stream, const http::request<http::string_body>& req) {
    std::string target(req.target());
    auto header = [&](http::field f) { return std::string(req[f]); };
    s.log({{"method", std::string(req.method_string())},
           {"path", target},
           {"range", header(http::field::range)},
           {"if_none_match", header(http::field::if_none_match)},
           {"user_agent", header(http::field::user_agent)},
           {"host", header(http::field::host)}});
    auto send = [&](const std::string& bytes) {
        boost::system::error_code ec;
        net::write(stream, net::buffer(bytes), ec);
    };

    if (target.starts_with("/hop/")) {
        auto rest = target.substr(5);
        auto slash = rest.find('/');
        int n = std::stoi(rest.substr(0, slash));
        auto next = n > 0 ? "/hop/" + std::to_string(n - 1) + rest.substr(slash) : rest.substr(slash);
        send(head(302, 0, {"Location: " + next}));
        return true;
    }
    auto f = s.fault(target);
    int count;
    {
        std::lock_guard lock(s.mutex);
        count = s.served[target]++;
    }
    if (flag(f, "stall"))
        return stall(std::chrono::seconds(120)), false;
    if (auto times = number(f, "fail_times"); times > count)
        return send(head(500, 0, {})), true;
    if (auto status = number(f, "status"); status > 0) {
        std::vector<std::string> extra;
        if (status == 407)
            extra.push_back("Proxy-Authenticate: Basic realm=\"releases\"");
        return send(head(static_cast<int>(status), 0, extra)), true;
    }
    if (auto location = f.find("redirect"); location && location->as_string())
        return send(head(302, 0, {"Location: " + *location->as_string()})), true;
    if (flag(f, "always_304"))
        return send(head(304, 0, {})), true;

    auto path = s.root / target.substr(1);
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (target.find("..") != target.npos || !in || ec || fs::is_directory(path))
        return send(head(404, 0, {})), true;
    auto read = [&](std::uint64_t at, std::uint64_t n) {
        std::string bytes(static_cast<std::size_t>(n), '\0');
        in.seekg(static_cast<std::streamoff>(at));
        in.read(bytes.data(), static_cast<std::streamsize>(n));
        return bytes;
    };
    // Small files (manifests) are tagged by content; archives by size and time.
    auto etag = size <= (1u << 20)
                    ? etag_of(read(0, size))
                    : "\"" + std::to_string(size) + "-" +
                          std::to_string(fs::last_write_time(path, ec).time_since_epoch().count()) + "\"";
    if (header(http::field::if_none_match) == etag)
        return send(head(304, 0, {"ETag: " + etag})), true;

    auto range = flag(f, "ignore_range") ? std::nullopt : parse_range(header(http::field::range), size);
    int status = 200;
    std::vector<std::string> headers = {"ETag: " + etag, "Accept-Ranges: bytes"};
    std::uint64_t from = 0, length = size;
    if (range) {
        status = 206;
        auto [a, b] = *range;
        if (auto most = number(f, "piece_bytes"); most > 0)
            b = std::min(b, a + static_cast<std::uint64_t>(most) - 1);
        auto shown = flag(f, "wrong_start") ? a + 1 : a;
        headers.push_back("Content-Range: bytes " + std::to_string(shown) + "-" + std::to_string(b) + "/" +
                          std::to_string(size));
        from = a;
        length = flag(f, "empty_206") ? 0 : b - a + 1;
    }
    auto extra = static_cast<std::uint64_t>(std::max<std::int64_t>(number(f, "extra_bytes"), 0));
    auto after = number(f, "stall_after");
    auto to_send = after >= 0 ? std::min<std::uint64_t>(length, static_cast<std::uint64_t>(after)) : length;
    send(head(status, length + extra, headers));
    // The body goes out in pieces straight from the file; a set rate sends ten pieces a second.
    auto rate = number(f, "rate");
    std::uint64_t chunk =
        rate > 0 ? std::max<std::uint64_t>(static_cast<std::uint64_t>(rate) / 10, 1) : 1 << 20;
    in.seekg(static_cast<std::streamoff>(from));
    std::string bytes;
    for (std::uint64_t done = 0; done < to_send;) {
        auto n = std::min(chunk, to_send - done);
        bytes.resize(static_cast<std::size_t>(n));
        in.read(bytes.data(), static_cast<std::streamsize>(n));
        send(bytes);
        done += n;
        if (rate > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (after >= 0)
        return stall(std::chrono::seconds(120)), false;
    if (extra)
        return send(std::string(static_cast<std::size_t>(extra), 'x')), false;
    return true;
}

void serve_tls(Server& s, ssl::context& ctx, tcp::socket socket) {
    ssl::stream<tcp::socket> stream(std::move(socket), ctx);
    boost::system::error_code ec;
    stream.handshake(ssl::stream_base::server, ec);
    if (ec)
        return;
    boost::beast::flat_buffer buffer;
    // Requests are served in turn until the client closes the connection.
    while (true) {
        http::request<http::string_body> req;
        http::read(stream, buffer, req, ec);
        if (ec || !serve_request(s, stream, req))
            break;
    }
    stream.next_layer().close(ec);
}

void relay(int a, int b) {
    char buffer[1 << 16];
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    while (::poll(fds, 2, 120'000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            auto n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t done = 0; done < n;) {
                auto w = ::write(fds[1 - i].fd, buffer + done, static_cast<std::size_t>(n - done));
                if (w <= 0)
                    return;
                done += w;
            }
        }
    }
}

void serve_proxy(Server& s, tcp::socket client) {
    boost::beast::flat_buffer buffer;
    http::request_parser<http::empty_body> parser;
    parser.skip(true); // a CONNECT request has no body
    boost::system::error_code ec;
    http::read_header(client, buffer, parser, ec);
    if (ec)
        return;
    auto& req = parser.get();
    std::string target(req.target());
    s.log({{"method", std::string(req.method_string())}, {"path", target}});
    auto f = s.fault("CONNECT");
    auto send = [&](const std::string& bytes) { net::write(client, net::buffer(bytes), ec); };
    if (auto status = number(f, "status"); status > 0)
        return send(head(static_cast<int>(status), 0,
                         status == 407 ? std::vector<std::string>{"Proxy-Authenticate: Basic realm=\"proxy\""}
                                       : std::vector<std::string>{}));
    auto colon = target.rfind(':');
    auto host = target.substr(0, colon);
    if (req.method() != http::verb::connect || colon == target.npos ||
        (host != "127.0.0.1" && host != "localhost"))
        return send(head(403, 0, {}));
    tcp::socket upstream(client.get_executor());
    upstream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"),
                                   static_cast<unsigned short>(std::stoi(target.substr(colon + 1)))),
                     ec);
    if (ec)
        return send(head(502, 0, {}));
    send("HTTP/1.1 200 Connection established\r\n\r\n");
    relay(client.native_handle(), upstream.native_handle());
}

template <class Handler>
void accept_loop(tcp::acceptor& acceptor, Handler handler) {
    while (true) {
        boost::system::error_code ec;
        tcp::socket socket(acceptor.get_executor());
        acceptor.accept(socket, ec);
        if (ec)
            continue;
        std::thread([handler, socket = std::move(socket)]() mutable { handler(std::move(socket)); }).detach();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) {
        std::cerr << "usage: release-server ROOT CERT KEY [FAULTS_FILE] [LOG_FILE]\n";
        return 2;
    }
    Server server;
    server.root = argv[1];
    if (argc > 4)
        server.faults_file = argv[4];
    if (argc > 5)
        server.log_file = argv[5];
    ssl::context ctx(ssl::context::tls_server);
    ctx.use_certificate_chain_file(argv[2]);
    ctx.use_private_key_file(argv[3], ssl::context::pem);

    net::io_context io;
    auto loopback = net::ip::make_address("127.0.0.1");
    tcp::acceptor https(io, tcp::endpoint(loopback, 0));
    tcp::acceptor proxy(io, tcp::endpoint(loopback, 0));
    std::cout << "{\"port\":" << https.local_endpoint().port()
              << ",\"proxy_port\":" << proxy.local_endpoint().port() << "}" << std::endl;

    std::thread proxy_thread(
        [&] { accept_loop(proxy, [&](tcp::socket s) { serve_proxy(server, std::move(s)); }); });
    accept_loop(https, [&](tcp::socket s) { serve_tls(server, ctx, std::move(s)); });
    proxy_thread.join();
}
