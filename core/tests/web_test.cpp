// Web access end to end: a real core inside a "desktop" (a recorded web folder) serving HTTP
// on loopback, driven by raw sockets so every status, header and byte can be checked.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "core/client.hpp"
#include "core/ipc/socket.hpp"
#include "core/json/read.hpp"
#include "core/server/server.hpp"
#include "core/server/web.hpp"
#include "core/server/web/connection.hpp"
#include "core/server/web/handler.hpp"

namespace fs = std::filesystem;
using base::test_support::TempDir;
using namespace kestrin_core;
using namespace kestrin_core::server;
using namespace kestrin_core::ipc;
using kestrin_core::client::Client;
using namespace std::chrono_literals;

namespace {

// Creates missing parent folders first and replaces a file that is already there. The temporary
// stream closes at the end of its statement, so the server can read the whole text as soon as this
// returns.
void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A port nothing listens on right now.
std::uint16_t free_port() {
    // The port in the address stays zero, so bind lets the kernel choose one and getsockname reads
    // back the choice. The socket goes away on return, which leaves the port open for the server
    // to take.
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Headers stay in the order of arrival, duplicates included, because the tests compare names()
// with exact lists.
struct Response {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string header(std::string_view name) const {
        for (const auto& [k, v] : headers)
            if (k == name)
                return v;
        return "<none>";
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& h : headers)
            out.push_back(h.first);
        return out;
    }
};

// One TCP connection speaking HTTP by hand.
class Conn {
  public:
    // Connects to loopback in the family asked for. A refused connection is only noted in
    // connected_ and fails nothing here, because some tests expect the refusal.
    explicit Conn(std::uint16_t port, int family = AF_INET) {
        fd_ = Fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int rc;
        if (family == AF_INET6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            a.sin6_addr = in6addr_loopback;
            rc = ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            rc = ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        connected_ = rc == 0;
    }
    bool connected() const { return connected_; }

    // ASSERT_TRUE works only in functions that return void. On failure it leaves this function and
    // not the test, so the calling test still runs on after a failed write.
    void send(std::string_view bytes) { ASSERT_TRUE(write_all(fd_.get(), bytes).ok()); }
    // For bodies the server may refuse halfway: a failed write is expected then.
    void send_some(std::string_view bytes) { (void)write_all(fd_.get(), bytes); }

    // Up to `n` bytes, waiting at most `wait`; fewer when the server closes or goes quiet.
    std::string read(std::size_t n, std::chrono::milliseconds wait = 5s) {
        // Set once for the whole call, so data that trickles in can't stretch the wait beyond
        // `wait`.
        auto deadline = std::chrono::steady_clock::now() + wait;
        // Bytes left over from an earlier call count first, so the socket isn't touched when the
        // buffer already holds enough.
        while (buf_.size() < n) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_.get(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            char chunk[65536];
            ssize_t got = ::recv(fd_.get(), chunk, sizeof chunk, 0);
            // Zero is an orderly close and a negative result an error such as a reset; both count
            // as closed. A timeout leaves through the break above and doesn't set closed_.
            if (got <= 0) {
                closed_ = true;
                break;
            }
            buf_.append(chunk, static_cast<std::size_t>(got));
        }
        // recv may have taken in more than was asked for. The surplus stays in buf_ for the next
        // call, which is what lets several answers on one connection be read in turn.
        auto out = buf_.substr(0, std::min(n, buf_.size()));
        buf_.erase(0, out.size());
        return out;
    }
    // Whether the server closes the connection within `wait`.
    bool closes(std::chrono::milliseconds wait = 5s) {
        // Asking for one byte more than is buffered forces read to go to the socket. The bytes it
        // returns are thrown away, so an answer that matters has to be read before this is called.
        // A round that changes the buffer's size is followed by another with a fresh wait.
        while (!closed_) {
            auto before = buf_.size();
            read(buf_.size() + 1, wait);
            if (buf_.size() == before)
                break;
        }
        return closed_;
    }

    // Reads one answer and leaves what follows it in the buffer. If the server closes or stays
    // silent before the head is complete, the result is an empty Response with status 0, which
    // fails the status checks. The body is taken by Content-Length alone, so this can't read a
    // chunked answer or an event stream.
    Response response() {
        Response r;
        std::string head;
        while (!head.ends_with("\r\n\r\n")) {
            // One byte at a time, so that reading stops right at the blank line and the body isn't
            // taken as part of the head.
            auto c = read(1);
            if (c.empty())
                return r;
            head += c;
        }
        // "HTTP/1.1 " is nine characters long, so the three status digits start at index 9.
        r.status = std::stoi(head.substr(9, 3));
        std::size_t at = head.find("\r\n") + 2;
        std::size_t length = 0;
        // The final two characters are the blank line that ends the head; leaving them out stops
        // the loop after the last header.
        while (at < head.size() - 2) {
            auto end = head.find("\r\n", at);
            auto line = head.substr(at, end - at);
            auto colon = line.find(':');
            // Expects exactly one space after the colon, as in "Content-Length: 14", where the
            // value starts two characters past the colon.
            auto name = line.substr(0, colon), value = line.substr(colon + 2);
            if (name == "Content-Length")
                length = std::stoul(value);
            r.headers.emplace_back(name, value);
            at = end + 2;
        }
        // Without a Content-Length the length is 0, and read(0) returns at once with an empty
        // body, as for a 204.
        r.body = read(length);
        return r;
    }

  private:
    Fd fd_;
    bool connected_ = false;
    bool closed_ = false;
    std::string buf_;
};

// Content-Length is added just when a body is given. A test that wants a false length, a body cut
// short or another framing leaves `body` empty, puts its own header in `extra` and appends the
// bytes itself. Each `extra` line has to end in CRLF, because the blank line follows directly.
std::string request_text(std::string_view method, std::string_view target,
                         std::optional<std::string> token = {}, std::string_view body = {},
                         std::string_view extra = {}) {
    std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: localhost\r\n";
    if (token)
        text += "Authorization: Bearer " + *token + "\r\n";
    if (!body.empty())
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += extra;
    text += "\r\n";
    text += body;
    return text;
}

// A request thread that has just answered may hold the core a moment longer; the home is
// removed only once the core has closed its store.
void released(const std::weak_ptr<Core>& core) {
    // Waits up to 500 times 10 ms, so about five seconds. The weak pointer lets it watch the core
    // without keeping it alive.
    for (int i = 0; i < 500 && !core.expired(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(core.expired());
}

// A core hosted as the desktop program hosts it, with a web folder and web access on.
class WebTest : public ::testing::Test {
  protected:
    // Builds a web folder with one trap for each path rule, starts a core on an empty home and
    // turns web access on through the core's own socket. The ASSERT checks stop the setup early,
    // which TearDown allows for.
    void SetUp() override {
        web_dir_ = dir_.path / "web";
        write_text(web_dir_ / "index.html", "<!doctype html>start");
        write_text(web_dir_ / "assets/app.js", "console.log(1)");
        // Differs from app.js in letter case alone, so that the static file test can see that the
        // type is looked up by the exact extension.
        write_text(web_dir_ / "assets/app.JS", "loud");
        write_text(web_dir_ / "docs/index.html", "docs page");
        // The name is literally these six characters. Serving it shows that a static path is used
        // as written and isn't percent-decoded into "..".
        write_text(web_dir_ / "%2e%2e", "encoded dots");
        // Lies beside the web folder, with a symbolic link inside that leads to it; neither a path
        // with dots nor the link may reach this text.
        write_text(dir_.path / "secret.txt", "outside");
        fs::create_symlink(dir_.path / "secret.txt", web_dir_ / "leak.txt");
        fs::create_directories(home());
        // These limits are set without any server object and outlast a single test, so the values
        // that other tests shorten are put back here before each start.
        web::set_ping_interval(25s);
        web::Connections::set_quiet_limit(30s);
        web::Connections::set_head_deadline(10s);
        web::Connections::set_max_open(web::Connections::DEFAULT_MAX_OPEN);

        auto server = Server::bind(home());
        ASSERT_TRUE(server.ok()) << server.error().message;
        // Has to come before spawn, which consumes the server object.
        server->serve_web(web_dir_);
        hosted_.emplace(std::move(*server).spawn({}));
        port_ = free_port();
        auto c = client();
        auto status = c.web_enable({port_, std::string("127.0.0.1")});
        ASSERT_TRUE(status.ok()) << status.error().message;
        ASSERT_TRUE(status->running);
        token_ = *status->token;
    }
    // Takes the weak pointer while hosted_ still exists, stops the core, then drops the last
    // reference held here. Waiting in released before the fixture goes away keeps the folder in
    // place until the core is gone.
    void TearDown() override {
        if (!hosted_)
            return;
        std::weak_ptr<Core> core = hosted_->core;
        EXPECT_TRUE(std::move(*hosted_).stop().ok());
        hosted_.reset();
        released(core);
    }

    fs::path home() const { return dir_.path / "home"; }
    Client client() {
        auto c = Client::connect(home());
        EXPECT_TRUE(c.ok());
        return std::move(*c);
    }
    // Opens a connection of its own for each request and drops it after the answer, so nothing
    // carries over between calls. Tests about keep-alive or closing use Conn directly.
    Response ask(std::string_view method, std::string_view target, std::optional<std::string> token = {},
                 std::string_view body = {}, std::string_view extra = {}) {
        Conn c(port_);
        c.send(request_text(method, target, std::move(token), body, extra));
        return c.response();
    }
    std::string deck_id() {
        auto c = client();
        auto deck = c.create_deck("Spanish", std::nullopt);
        EXPECT_TRUE(deck.ok());
        return deck->id;
    }

    // Declared first and therefore destroyed last, after hosted_, so the folder outlives the core
    // that works in it.
    TempDir dir_;
    fs::path web_dir_;
    std::optional<Hosted> hosted_;
    std::uint16_t port_ = 0;
    std::string token_;
};

// The exact names and order for a JSON answer on a connection that stays open. A refusal that also
// sends "Connection: close" doesn't match this list, so comparing with it also checks that the
// connection is kept.
const std::vector<std::string> JSON_HEADERS = {"Content-Type", "Access-Control-Allow-Origin",
                                               "Access-Control-Allow-Headers", "Access-Control-Allow-Methods",
                                               "Content-Length"};

TEST_F(WebTest, PreflightAndHealthNeedNoToken) {
    // Browsers send the preflight without the Authorization header, so it has to succeed before
    // any token check, and even for a path that has no route.
    for (auto target : {"/v1/cards", "/nothing/here", "/health"}) {
        auto r = ask("OPTIONS", target);
        EXPECT_EQ(r.status, 204) << target;
        EXPECT_EQ(r.names(),
                  (std::vector<std::string>{"Access-Control-Allow-Origin", "Access-Control-Allow-Headers",
                                            "Access-Control-Allow-Methods"}))
            << target;
        EXPECT_EQ(r.header("Access-Control-Allow-Headers"),
                  "authorization, content-type, x-kestrin-timezone");
        EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "GET, POST, PATCH, DELETE, OPTIONS");
        EXPECT_EQ(r.body, "");
    }
    for (auto method : {"GET", "POST", "DELETE"}) {
        auto r = ask(method, "/health");
        EXPECT_EQ(r.status, 200) << method;
        EXPECT_EQ(r.body, R"({"ok":true,"version":"0.0.0-dev-6"})");
        EXPECT_EQ(r.names(), JSON_HEADERS);
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
    }
    // With a trailing slash it is a static path: the start page.
    EXPECT_EQ(ask("GET", "/health/").body, "<!doctype html>start");
    // Outside the API a query is never read, so one that doesn't decode does no harm.
    EXPECT_EQ(ask("GET", "/health?x=%ff").status, 200);
}

TEST_F(WebTest, TheTokenGuardsTheApi) {
    const std::string wrong = "missing or wrong token";
    struct Case {
        std::string request;
        int status;
        std::string message; // empty: the request succeeds
    };
    // The header's name may be in any letter case, but the scheme has to be "Bearer" exactly.
    // Spaces after the token are ignored, while one extra letter is refused. A token in the query
    // doesn't count on this route, although the event stream accepts it there.
    const Case cases[] = {
        {request_text("GET", "/v1/decks"), 401, wrong},
        {request_text("GET", "/v1/decks", "kw_NOTTHETOKEN0000000000000000000"), 401, wrong},
        {request_text("GET", "/v1/decks", token_ + "x"), 401, wrong},
        {request_text("GET", "/v1/decks", {}, {}, "Authorization: bearer " + token_ + "\r\n"), 401, wrong},
        {request_text("GET", "/v1/decks?token=" + token_), 401, wrong},
        {request_text("GET", "/v1/decks", {}, {}, "AUTHORIZATION: Bearer " + token_ + "\r\n"), 200, ""},
        {request_text("GET", "/v1/decks", token_ + "   "), 200, ""},
        {request_text("GET", "/v1/decks", token_), 200, ""},
    };
    for (const auto& c : cases) {
        Conn conn(port_);
        conn.send(c.request);
        auto r = conn.response();
        EXPECT_EQ(r.status, c.status) << c.request;
        if (!c.message.empty()) {
            EXPECT_EQ(r.body, R"({"error":{"code":"unauthorized","message":")" + c.message + "\"}}")
                << c.request;
        }
        EXPECT_EQ(r.names(), JSON_HEADERS) << c.request;
    }
}

TEST_F(WebTest, WithWebAccessOffInTheFileEveryApiRequestIsRefused) {
    const std::string off = R"({"error":{"code":"unauthorized","message":"web access is off"}})";
    // Changes the settings file behind the running core's back. The listener stays up and the
    // token stays correct, so the refusal shows that the file's current content decides each
    // request.
    auto config = *web::load_config(home());
    config.enabled = false;
    ASSERT_TRUE(web::save_config(home(), config).ok());
    EXPECT_EQ(ask("GET", "/v1/decks", token_).body, off);
    // A missing settings file counts the same as web access turned off. /health still answers,
    // since it asks for no token.
    fs::remove(home() / "web.json");
    auto r = ask("GET", "/v1/decks", token_);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.body, off);
    EXPECT_EQ(ask("GET", "/health").status, 200);
}

TEST_F(WebTest, RoutesReachTheCoreMethods) {
    auto deck = deck_id();
    auto card =
        ask("POST", "/v1/cards", token_, R"({"deck_id":")" + deck + R"(","content":"uno\n---\none"})");
    // Stops here on a failure, because the parsed id below is read without a further check.
    ASSERT_EQ(card.status, 200) << card.body;
    auto card_json = kestrin_core::json::parse(card.body);
    ASSERT_TRUE(card_json.ok()) << card.body;
    auto card_id = *card_json->find("id")->as_string();
    auto other = ask("POST", "/v1/cards", token_, R"({"deck_id":")" + deck + R"(","content":"dos"})");
    auto other_json = kestrin_core::json::parse(other.body);
    ASSERT_TRUE(other_json.ok()) << other.body;
    auto other_id = *other_json->find("id")->as_string();

    struct Case {
        std::string method, target, body;
        int status;
        std::string expect; // a piece of the body
    };
    // The cases run in order on one core, so later ones build on earlier ones: the second card is
    // deleted before it is looked up and found missing. 4294967296 is 2^32, one more than an
    // unsigned 32-bit number can hold. "u%6eo" decodes to "uno" and finds the first card. A broken
    // body on an unknown path gives 400 and not 404, so the body is parsed before the route is
    // looked up. White space alone counts as an empty object, hence the complaint about a missing
    // field.
    const Case cases[] = {
        {"GET", "/v1/decks", "", 200, R"({"decks":[)"},
        {"GET", "/v1/cards?limit=20&due=true&sort=due&desc=yes", "", 200, R"({"cards":[)"},
        {"GET", "/v1/cards?limit=-1", "", 400, R"("message":"limit must be a whole number")"},
        {"GET", "/v1/cards?limit=4294967296", "", 400, R"("message":"limit must be a whole number")"},
        {"GET", "/v1/cards?q=u%6eo", "", 200, card_id},
        // A filter that doesn't decode is refused, not dropped to answer with every card.
        {"GET", "/v1/cards?q=%ff", "", 400, R"("message":"the query must be percent-encoded UTF-8")"},
        {"GET", "/v1/tags?deck_id=%zz", "", 400, R"("code":"invalid_params")"},
        {"GET", "/v1/tags", "", 200, R"({"tags":[)"},
        {"GET", "/v1/stats?deck_id=" + deck, "", 200, "{"},
        {"GET", "/v1/settings", "", 200, R"("rollover_hour":4)"},
        {"GET", "/v1/review/next", "", 200, "{"},
        {"GET", "/v1/cards/" + card_id, "", 200, R"("content":"uno\n---\none")"},
        {"GET", "/v1/cards/" + card_id + "/reviews", "", 200, R"("reviews":[])"},
        {"POST", "/v1/decks", R"({"name":"French"})", 200, R"("name":"French")"},
        {"POST", "/v1/cards/" + card_id + "/reviews", R"({"remembered":true,"duration_ms":1200})", 200,
         R"("id":")" + card_id},
        {"PATCH", "/v1/settings", R"({"rollover_hour":5})", 200, R"("rollover_hour":5)"},
        {"PATCH", "/v1/settings", R"({"rollover_hour":99})", 400, R"("code":"invalid_params")"},
        {"PATCH", "/v1/cards/" + card_id, R"({"id":")" + other_id + R"(","content":"tres"})", 200,
         R"("id":")" + card_id},
        {"PATCH", "/v1/decks/" + deck, R"({"name":"Español"})", 200, R"("name":"Español")"},
        {"DELETE", "/v1/cards/" + other_id, "", 200, "{"},
        {"GET", "/v1/cards/" + other_id, "", 404, R"("code":"not_found")"},
        {"GET", "/v1/decks/" + deck, "", 404, "route GET /v1/decks/" + deck + " not found"},
        {"PUT", "/v1/cards/" + card_id, "", 404, "route PUT /v1/cards/" + card_id + " not found"},
        {"GET", "/v1/nope?x=1", "", 404, R"("message":"route GET /v1/nope not found")"},
        {"GET", "/v1/nope", "{", 400, R"("message":"bad JSON: )"},
        {"POST", "/v1/decks", "[1,", 400, R"("message":"bad JSON: )"},
        {"POST", "/v1/decks", "\xff\xfe", 400, R"("message":"the body must be UTF-8 JSON under 8 MiB")"},
        {"POST", "/v1/decks", "  \n ", 400, R"("message":"missing field `name`")"},
    };
    for (const auto& c : cases) {
        auto r = ask(c.method, c.target, token_, c.body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << ": " << r.body;
        EXPECT_NE(r.body.find(c.expect), std::string::npos) << c.method << " " << c.target << ": " << r.body;
        // Errors carry the same headers as successes, so a page from another origin can read the
        // error message too.
        EXPECT_EQ(r.names(), JSON_HEADERS) << c.method << " " << c.target;
    }
    // The path's id won over the body's: the other card was never touched by the update.
    auto updated = client().card(card_id);
    ASSERT_TRUE(updated.ok()) << updated.error().message;
    EXPECT_EQ(updated->card.content, "tres");
    // Deleting the deck takes its cards with it, which the next request confirms with a 404.
    EXPECT_EQ(ask("DELETE", "/v1/decks/" + deck, token_).status, 200);
    EXPECT_EQ(ask("GET", "/v1/cards/" + card_id, token_).status, 404);
    // HEAD has no route: its answer is the 404 head without a body.
    Conn head(port_);
    // Reads just the status line's first 12 bytes. Conn::response would go on to wait for a body
    // that an answer to HEAD announces but doesn't send.
    head.send(request_text("HEAD", "/v1/decks", token_));
    EXPECT_EQ(head.read(12), "HTTP/1.1 404");
}

TEST_F(WebTest, KeepAliveServesRequestsInTurnOnOneConnection) {
    // The same connection serves all six requests. Each answer has to have exactly the length it
    // declares, or the next one would not start at its status line.
    Conn c(port_);
    for (int i = 0; i < 3; ++i) {
        c.send(request_text("GET", "/v1/decks", token_));
        EXPECT_EQ(c.response().status, 200);
        c.send(request_text("GET", "/health"));
        EXPECT_EQ(c.response().status, 200);
    }
}

TEST_F(WebTest, RequestsArriveInPiecesOrSeveralAtOnce) {
    Conn c(port_);
    // A head that trickles in a byte at a time.
    for (char byte : request_text("GET", "/health")) {
        // A view of the single character, since string_view would otherwise look for a terminating
        // zero after it.
        c.send(std::string_view(&byte, 1));
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(c.response().status, 200);
    // Three requests in one write are answered in turn, a body between them.
    c.send(request_text("GET", "/v1/decks", token_) +
           request_text("POST", "/v1/decks", token_, R"({"name":"Two"})") + request_text("GET", "/health"));
    // The answers are told apart by their content alone, so this also checks that they come back
    // in the order of the requests.
    EXPECT_TRUE(c.response().body.starts_with(R"({"decks":[)"));
    auto created = c.response();
    EXPECT_EQ(created.status, 200);
    EXPECT_NE(created.body.find(R"("name":"Two")"), std::string::npos) << created.body;
    EXPECT_EQ(c.response().body, R"({"ok":true,"version":"0.0.0-dev-6"})");
}

// Clients that keep their requests waiting, more of them than the server has threads that
// serve connections: a body still on its way, a download nobody reads, an event stream.
TEST_F(WebTest, WaitingClientsHoldUpNoOtherRequest) {
    write_text(web_dir_ / "big.bin", std::string(16 << 20, 'x')); // more than the socket buffers hold
    std::vector<std::unique_ptr<Conn>> slow_bodies, unread, streams;
    for (int i = 0; i < 12; ++i) {
        slow_bodies.push_back(std::make_unique<Conn>(port_));
        // The complete body {"name":"Slow"} is 15 bytes long. Four are sent now and the other 11
        // near the end, so the server is left waiting for the rest.
        slow_bodies.back()->send(request_text("POST", "/v1/decks", token_, {}, "Content-Length: 15\r\n") +
                                 R"({"na)");
        streams.push_back(std::make_unique<Conn>(port_));
        streams.back()->send(request_text("GET", "/v1/events", token_));
        // 146 is the length of STREAM_HEAD. Reading it here makes sure the stream is being served
        // before the test goes on.
        EXPECT_EQ(streams.back()->read(146).size(), 146u);
    }
    for (int i = 0; i < 3; ++i) {
        unread.push_back(std::make_unique<Conn>(port_));
        unread.back()->send(request_text("GET", "/big.bin"));
    }
    std::this_thread::sleep_for(200ms); // the downloads fill their buffers
    for (int i = 0; i < 4; ++i) {
        // Each of these opens a new connection while 12 unfinished bodies, 12 streams and 3
        // stalled downloads are still open.
        EXPECT_EQ(ask("GET", "/health").status, 200);
        EXPECT_EQ(ask("GET", "/v1/decks", token_).status, 200);
    }
    // The slow bodies are still served once they end.
    for (auto& c : slow_bodies)
        c->send(R"(me":"Slow"})");
    // A loop of its own, so that all the bodies are complete before the first answer is awaited.
    for (auto& c : slow_bodies) {
        auto r = c->response();
        EXPECT_EQ(r.status, 200);
        EXPECT_NE(r.body.find(R"("name":"Slow")"), std::string::npos) << r.body;
    }
}

TEST_F(WebTest, SilentConnectionsAreClosed) {
    // Set before the connections below are opened; SetUp puts the usual 30 seconds back for the
    // next test.
    web::Connections::set_quiet_limit(300ms);
    Conn idle(port_), half_head(port_), half_body(port_), busy(port_);
    half_head.send("GET /health HTTP/1.1\r\nHost: x\r\n");
    half_body.send(request_text("POST", "/v1/decks", token_, {}, "Content-Length: 15\r\n") + R"({"na)");
    // A client that keeps asking keeps its connection.
    for (int i = 0; i < 8; ++i) {
        // Eight rounds of 200 ms make about 1.6 seconds. Each pause stays under the 300 ms limit
        // although the whole run is well over it, so the limit has to count from the last activity
        // and not from the start of the connection.
        busy.send(request_text("GET", "/health"));
        EXPECT_EQ(busy.response().status, 200);
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(idle.closes(3s));
    EXPECT_TRUE(half_head.closes(3s));
    EXPECT_TRUE(half_body.closes(3s));
    // Asked right after the other three have gone, but their closing may have taken a while; this
    // connection has to have survived that wait.
    busy.send(request_text("GET", "/health"));
    EXPECT_EQ(busy.response().status, 200);
}

TEST_F(WebTest, TheBodyLimitIsExactlyEightMebibytes) {
    // 8 times 1024 times 1024, the largest body length still accepted.
    constexpr std::size_t limit = 8'388'608;
    {
        // A declared length of exactly the limit is read; white space only is the empty object.
        Conn c(port_);
        c.send(request_text("GET", "/v1/decks", token_, std::string(limit, ' ')));
        auto r = c.response();
        EXPECT_EQ(r.status, 200) << r.body;
    }
    {
        // One byte more is refused from the header alone, and the connection ends.
        Conn c(port_);
        // No body follows the header. An answer that waited for one would not arrive before the
        // read gives up.
        c.send(request_text("POST", "/v1/decks", token_, {},
                            "Content-Length: " + std::to_string(limit + 1) + "\r\n"));
        auto r = c.response();
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(
            r.body,
            R"({"error":{"code":"invalid_params","message":"the body must be UTF-8 JSON under 8 MiB"}})");
        EXPECT_EQ(r.header("Connection"), "close");
        EXPECT_TRUE(c.closes());
    }
    {
        // A chunked body is cut at the limit too.
        Conn c(port_);
        std::string chunked = "POST /v1/decks HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token_ +
                              "\r\nTransfer-Encoding: chunked\r\n\r\n";
        char size[32];
        // A chunk size is written in hexadecimal: 8,388,609 becomes "800001".
        std::snprintf(size, sizeof size, "%zx\r\n", limit + 1);
        // The server may answer and close before it has taken the whole chunk, so a failed write
        // must not fail the test. There is no declared length here, so the limit has to be applied
        // while reading.
        c.send_some(chunked + size + std::string(limit + 1, ' ') + "\r\n0\r\n\r\n");
        auto r = c.response();
        EXPECT_EQ(r.status, 400);
        EXPECT_NE(r.body.find("under 8 MiB"), std::string::npos);
    }
}

TEST_F(WebTest, ARefusalBeforeTheBodyClosesTheConnection) {
    Conn c(port_);
    // The token is checked before the body is read. The unread body is still on its way at that
    // point, and on a connection kept open its bytes would be taken for the start of the next
    // request.
    c.send(request_text("POST", "/v1/decks", "wrong", R"({"name":"x"})"));
    auto r = c.response();
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_TRUE(c.closes());
}

// 146 bytes in all, the number the stream tests read. A change to any of these headers has to
// change that number as well. The last part is a line starting with a colon, which event stream
// clients ignore as a comment.
constexpr std::string_view STREAM_HEAD = "HTTP/1.1 200 OK\r\n"
                                         "Content-Type: text/event-stream\r\n"
                                         "Cache-Control: no-store\r\n"
                                         "Access-Control-Allow-Origin: *\r\n"
                                         "Connection: keep-alive\r\n"
                                         "\r\n"
                                         ": connected\n\n";

TEST_F(WebTest, TheEventStreamAnnouncesChangesAndPings) {
    // Set before the stream opens. The deck is also made first, so that its own change isn't the
    // event the stream reports below.
    web::set_ping_interval(300ms);
    auto deck = deck_id();
    Conn stream(port_);
    // A browser's EventSource can't send an Authorization header, so this route also takes the
    // token from the query.
    stream.send(request_text("GET", "/v1/events?token=" + token_));
    EXPECT_EQ(stream.read(146), STREAM_HEAD);

    auto c = client(); // a card added through the core socket
    ASSERT_TRUE(c.create_card({deck, "hola\n---\nhello", {}}).ok());
    // "data: changed" and two newlines are 15 bytes; a ping is 8. Reading exactly that many keeps
    // the following event whole in the buffer.
    EXPECT_EQ(stream.read(15), "data: changed\n\n");
    EXPECT_EQ(stream.read(8, 2s), ": ping\n\n");

    // A burst of changes arrives as at most one event each, usually far fewer.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(c.create_card({deck, "card " + std::to_string(i), {}}).ok());
    std::string events;
    for (;;) {
        // Waits longer than the 300 ms ping interval, so the loop ends with a ping or with silence
        // once the burst is over.
        auto got = stream.read(15, 500ms);
        if (got != "data: changed\n\n") {
            EXPECT_TRUE(got.empty() || got.starts_with(": ping")) << got;
            break;
        }
        events += got;
    }
    // One event is the least a burst may give and 50 the most, since several changes may be merged
    // into one event but a change must not be announced twice.
    EXPECT_GE(events.size(), 15u);
    EXPECT_LE(events.size(), 15u * 50);

    // A change through the web reaches the stream too.
    EXPECT_EQ(ask("POST", "/v1/decks", token_, R"({"name":"Web"})").status, 200);
    // A ping may fall due before the change is announced, so either is accepted as the next thing
    // on the stream.
    auto next = stream.read(15, 1s);
    EXPECT_TRUE(next == "data: changed\n\n" || next.starts_with(": ping")) << next;
}

TEST_F(WebTest, TheEventStreamTakesItsTokenFromHeaderOrQuery) {
    {
        Conn c(port_);
        c.send(request_text("GET", "/v1/events", token_));
        EXPECT_EQ(c.read(146), STREAM_HEAD);
    }
    for (const std::string& target :
         {std::string("/v1/events"), std::string("/v1/events?token=wrong"), "/v1/events?other=" + token_}) {
        // A refused stream gets an ordinary answer with a length, so Conn::response can read it.
        // The right token under another query name is refused as well.
        auto r = ask("GET", target);
        EXPECT_EQ(r.status, 401) << target;
    }
    // Another method on the events path is routed, and found nowhere.
    EXPECT_EQ(ask("POST", "/v1/events", token_).status, 404);
}

TEST_F(WebTest, EventStreamsEndWhenWebAccessStopsOrTheTokenChanges) {
    web::set_ping_interval(200ms);
    Conn first(port_);
    first.send(request_text("GET", "/v1/events", token_));
    ASSERT_EQ(first.read(146), STREAM_HEAD);
    // Replaces the token in the file without telling the core. The open stream, which was let in
    // with the old token, has to end without any further request from its client.
    auto config = *web::load_config(home());
    config.token = "kw_00000000000000000000000000000000";
    ASSERT_TRUE(web::save_config(home(), config).ok());
    EXPECT_TRUE(first.closes(2s));

    Conn second(port_);
    // The new token opens a stream at once and without a restart. Turning web access off through
    // the core then has to end this one too.
    second.send(request_text("GET", "/v1/events", config.token));
    ASSERT_EQ(second.read(146), STREAM_HEAD);
    auto c = client();
    ASSERT_TRUE(c.web_disable().ok());
    EXPECT_TRUE(second.closes(2s));
}

TEST_F(WebTest, StaticFilesStayInsideTheWebFolder) {
    struct Case {
        std::string method, target;
        std::string body, type, cache;
    };
    const std::string html = "text/html; charset=utf-8";
    const std::string start = "<!doctype html>start";
    // A path that can't be served gets the start page with status 200, so that a page's own routes
    // such as /app/settings work. That covers "..", the link that leads outside, and a folder even
    // when it holds an index.html. Doubled slashes and an inner "." are skipped, but a leading
    // "/./" isn't. HTML is sent with no-cache, other files with an hour of caching, and an unknown
    // extension as application/octet-stream.
    const Case cases[] = {
        {"GET", "/", start, html, "no-cache"},
        {"GET", "/app/settings", start, html, "no-cache"},
        {"GET", "/assets/app.js", "console.log(1)", "text/javascript; charset=utf-8", "public, max-age=3600"},
        {"GET", "//assets//./app.js", "console.log(1)", "text/javascript; charset=utf-8",
         "public, max-age=3600"},
        {"GET", "/assets/app.JS", "loud", "application/octet-stream", "public, max-age=3600"},
        {"GET", "/docs/index.html", "docs page", html, "no-cache"},
        {"GET", "/docs/", start, html, "no-cache"},
        {"GET", "/../secret.txt", start, html, "no-cache"},
        {"GET", "/assets/../../secret.txt", start, html, "no-cache"},
        {"GET", "/./assets/app.js", start, html, "no-cache"},
        {"GET", "/%2e%2e", "encoded dots", "application/octet-stream", "public, max-age=3600"},
        {"GET", "/%2e%2e/secret.txt", start, html, "no-cache"},
        {"GET", "/leak.txt", start, html, "no-cache"},
        {"POST", "/index.html", start, html, "no-cache"},
    };
    for (const auto& c : cases) {
        auto r = ask(c.method, c.target);
        // The status is 200 even for a path that tried to leave the folder, so the body comparison
        // below is what shows that the outside text stayed hidden.
        EXPECT_EQ(r.status, 200) << c.target;
        EXPECT_EQ(r.body, c.body) << c.target;
        EXPECT_EQ(r.header("Content-Type"), c.type) << c.target;
        EXPECT_EQ(r.header("Cache-Control"), c.cache) << c.target;
        // Static files carry none of the cross-origin headers that the JSON answers have.
        EXPECT_EQ(r.names(), (std::vector<std::string>{"Content-Type", "Cache-Control", "Content-Length"}))
            << c.target;
    }
    // HEAD gets the length of the file and no body, so the connection stays usable.
    Conn c(port_);
    c.send(request_text("HEAD", "/assets/app.js"));
    std::string head;
    // Read by hand, because Conn::response would take the announced length and wait for a body
    // that isn't sent. The size bound and the empty read keep a broken answer from looping
    // forever.
    while (!head.ends_with("\r\n\r\n") && head.size() < 4096) {
        auto got = c.read(1);
        if (got.empty())
            break;
        head += got;
    }
    // "console.log(1)" is 14 characters long. Had those bytes been sent after the head, the next
    // answer on this connection would not parse.
    EXPECT_NE(head.find("Content-Length: 14\r\n"), std::string::npos) << head;
    c.send(request_text("GET", "/health"));
    EXPECT_EQ(c.response().body, R"({"ok":true,"version":"0.0.0-dev-6"})");
}

// Waits until `done` holds; the bound is only a guard against a hang, never a deadline.
template <class F>
bool holds_eventually(F done) {
    // A thousand rounds of 10 ms make about ten seconds, plus the time `done` itself takes. The
    // call after the loop gives the condition one more try after the last sleep.
    for (int i = 0; i < 1000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

TEST_F(WebTest, ConnectionsPastTheCapAreTurnedAwayWhenEverySlotServes) {
    web::Connections::set_max_open(8);
    std::vector<std::unique_ptr<Conn>> streams;
    // Reading each stream's head before opening the next makes sure that all eight slots are in
    // use when the ninth connection arrives.
    for (int i = 0; i < 8; ++i) {
        streams.push_back(std::make_unique<Conn>(port_));
        streams.back()->send(request_text("GET", "/v1/events", token_));
        ASSERT_EQ(streams.back()->read(146), STREAM_HEAD);
    }
    auto refused = ask("GET", "/health");
    EXPECT_EQ(refused.status, 503);
    EXPECT_NE(refused.body.find("too many open connections"), std::string::npos);
    streams.pop_back(); // a stream frees its slot as soon as its client goes
    // Repeated, because the server learns of the closed socket a little after the client lets go
    // of it. Until then the answer may still be 503.
    EXPECT_TRUE(holds_eventually([&] { return ask("GET", "/health").status == 200; }));
}

TEST_F(WebTest, SlowHeadsCantHoldEverySlot) {
    web::Connections::set_max_open(8);
    std::vector<std::unique_ptr<Conn>> slow;
    // Twelve connections and the first request make thirteen for eight slots, so five have to give
    // way. The even ones send nothing and the odd ones begin a head without finishing it.
    for (int i = 0; i < 12; ++i) {
        slow.push_back(std::make_unique<Conn>(port_));
        ASSERT_TRUE(slow.back()->connected());
        slow.back()->send(i % 2 ? "GET /health HTTP/1.1\r\nX-Slow: " : ""); // a head begun, or nothing
    }
    // Every slot is held by a head that isn't complete: the longest-waiting ones make room.
    for (int i = 0; i < 4; ++i) {
        auto r = ask("GET", "/health");
        EXPECT_EQ(r.status, 200) << r.body;
    }
    // At least five made room, oldest first; the silent ones were never being served, so
    // those among the five oldest are surely gone.
    for (int i : {0, 2, 4})
        EXPECT_TRUE(slow[i]->closes()) << i;
}

TEST_F(WebTest, ARequestHeadHasAWholeDeadline) {
    // Only the head's deadline is shortened. The quiet limit keeps the 30 seconds from SetUp, so
    // it can't be what closes this connection.
    web::Connections::set_head_deadline(300ms);
    Conn trickle(port_);
    trickle.send("GET /health HTTP/1.1\r\n");
    // A byte well within the quiet limit each time: only the head's deadline ends it.
    bool closed = false;
    for (int i = 0; i < 200 && !closed; ++i) {
        // The server may close between two rounds, so a failed write is fine here.
        trickle.send_some("X");
        // Serves as the pause between bytes too. 200 rounds of 50 ms bound the loop at about ten
        // seconds.
        closed = trickle.closes(50ms);
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(ask("GET", "/health").status, 200);
}

TEST_F(WebTest, EventStreamsFreeTheirSlotsWhenTheirClientsGo) {
    // Each burst opens 64 connections for 16 slots, so a slot that isn't given back shows up
    // within a few rounds.
    web::Connections::set_max_open(16);
    for (int round = 0; round < 3; ++round) {
        // A burst of streams, some still in the listen backlog when their clients leave.
        std::vector<std::unique_ptr<Conn>> burst;
        for (int i = 0; i < 64; ++i) {
            burst.push_back(std::make_unique<Conn>(port_));
            burst.back()->send_some(request_text("GET", "/v1/events", token_));
        }
        // The later rounds leave without reading anything, so their clients may be gone before the
        // server has even looked at the request.
        if (round == 0)
            for (auto& c : burst)
                c->read(146, 100ms); // some are served, the rest turned away
        // Destroys all the connections and so closes their sockets at once.
        burst.clear();
        EXPECT_TRUE(holds_eventually([&] { return ask("GET", "/health").status == 200; })) << round;
        // One good answer could come from a single free slot; twenty in a row, with no retry, show
        // that the slots really came back.
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(ask("GET", "/health").status, 200) << round << " " << i;
    }
}

TEST_F(WebTest, ABodyInAnyCodingButChunkedIsRefused) {
    // The smuggled request would be answered second if the body were read as empty.
    const std::string smuggled = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string only_chunked = "only the chunked transfer coding is supported";
    // "chunked" has to be the only coding. Even "gzip, chunked", where it comes last, is refused,
    // and so is a longer name that merely contains the word. Sending the header twice is reported
    // as a malformed header instead.
    const std::pair<std::string, std::string> cases[] = {
        {"Transfer-Encoding: xchunked\r\n", only_chunked},
        {"Transfer-Encoding: chunked, identity\r\n", only_chunked},
        {"Transfer-Encoding: gzip, chunked\r\n", only_chunked},
        {"Transfer-Encoding: identity\r\n", only_chunked},
        {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "bad Transfer-Encoding"},
    };
    for (const auto& [coding, why] : cases) {
        Conn c(port_);
        // The second request follows directly on the head. The server can't tell where the body
        // would end, so it has to refuse and close, and must not read these bytes as a new
        // request.
        c.send_some(request_text("POST", "/v1/decks", token_, {}, coding) + smuggled);
        auto r = c.response();
        EXPECT_EQ(r.status, 400) << coding;
        EXPECT_EQ(r.body, R"({"error":{"code":"bad_request","message":"bad HTTP request: )" + why + "\"}}")
            << coding;
        EXPECT_TRUE(c.closes()) << coding;
    }
    // "chunked" alone, in any letter case, frames the body.
    Conn c(port_);
    // The chunk size 10 is hexadecimal for 16, the length of {"name":"Coded"}. The chunk of size 0
    // ends the body.
    c.send(request_text("POST", "/v1/decks", token_, {}, "Transfer-Encoding: Chunked\r\n") +
           "10\r\n{\"name\":\"Coded\"}\r\n0\r\n\r\n");
    auto r = c.response();
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.body.find(R"("name":"Coded")"), std::string::npos) << r.body;
}

TEST_F(WebTest, AFolderWithoutStartPageAnswersNotFound) {
    // Takes away the page that unknown paths fall back to. They now get a JSON error that names
    // the path, while files that exist are still served.
    fs::remove(web_dir_ / "index.html");
    auto r = ask("GET", "/somewhere");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, R"({"error":{"code":"not_found","message":"file /somewhere not found"}})");
    EXPECT_EQ(ask("GET", "/assets/app.js").status, 200);
}

TEST_F(WebTest, TurningWebAccessOffAndOnAtOnceKeepsThePort) {
    auto c = client();
    for (int i = 0; i < 3; ++i) {
        auto off = c.web_disable();
        ASSERT_TRUE(off.ok());
        EXPECT_FALSE(off->running);
        // The port has to refuse connections as soon as web_disable has returned, with no time
        // allowed for a late close.
        EXPECT_FALSE(Conn(port_).connected());
        // Gives neither a port nor an address, so the saved ones apply. The token has to stay the
        // same too, or the request below would be refused.
        auto on = c.web_enable({});
        ASSERT_TRUE(on.ok()) << on.error().message;
        EXPECT_TRUE(on->running);
        EXPECT_EQ(on->token, token_);
        EXPECT_EQ(ask("GET", "/v1/decks", token_).status, 200);
    }
}

TEST_F(WebTest, EnablingFailsOnATakenPortAndRefusesPortZero) {
    Fd taken(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    auto port = free_port();
    a.sin_port = htons(port);
    ASSERT_EQ(::bind(taken.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Keeps the port in use on all IPv4 addresses until the end of the test, since `taken` lives
    // that long.
    ASSERT_EQ(::listen(taken.get(), 1), 0);

    auto c = client();
    auto failed = c.web_enable({port, std::string("0.0.0.0")});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, base::Code::WebFailed);
    auto prefix = "couldn't listen on 0.0.0.0:" + std::to_string(port) + ": ";
    EXPECT_TRUE(failed.error().message.starts_with(prefix)) << failed.error().message;
    auto status = c.web_status();
    // A failed attempt leaves web access stopped, and the status goes on giving the reason that
    // the call itself returned.
    EXPECT_FALSE(status->running);
    EXPECT_EQ(status->error, failed.error().message);

    // Refused as a bad parameter and not passed on: to the system, port 0 would mean "choose one".
    auto zero = c.web_enable({0, std::nullopt});
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error().code, base::Code::InvalidParams);
}

TEST_F(WebTest, IPv6AndNamedBindAddressesListen) {
    auto c = client();
    struct Case {
        std::string bind;
        int family;
    };
    // The IPv6 loopback address is accepted with and without brackets. Each round gives a new
    // address and no port, so the listener has to move to that address and stay on the same port,
    // without being turned off in between.
    const Case cases[] = {{"::1", AF_INET6}, {"::", AF_INET6}, {"localhost", AF_INET}, {"[::1]", AF_INET6}};
    for (const auto& k : cases) {
        // Only tests whether this machine can open an IPv6 socket at all; if not, the whole test
        // is skipped.
        Fd probe(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!probe.valid())
            GTEST_SKIP() << "no IPv6 here";
        auto on = c.web_enable({std::nullopt, k.bind});
        ASSERT_TRUE(on.ok()) << k.bind << ": " << on.error().message;
        Conn conn(port_, k.family);
        if (k.bind == "localhost" && !conn.connected())
            continue; // "localhost" may resolve to ::1 first here
        ASSERT_TRUE(conn.connected()) << k.bind;
        conn.send(request_text("GET", "/health"));
        EXPECT_EQ(conn.response().status, 200) << k.bind;
    }
}

// Records the one answer a handler gives.
class RecordingExchange final : public web::Exchange {
  public:
    // The request side gives fixed, empty or missing values, because the error tests look at
    // nothing but the answer.
    std::string_view method() const override { return "GET"; }
    std::string_view target() const override { return "/v1/decks"; }
    std::optional<std::string_view> authorization() const override { return std::nullopt; }
    std::optional<std::uint64_t> declared_length() const override { return std::nullopt; }
    std::optional<std::string> read_body(std::size_t) override { return std::string(); }
    void respond(unsigned s, std::span<const web::Field> fields, std::string_view b) override {
        // Copies the fields and the body into strings, because the span and the view may point at
        // data that ends with the call.
        status = s;
        for (const auto& f : fields)
            headers.emplace_back(f.name, f.value);
        body = b;
    }
    // There is no socket behind this exchange, so there is no descriptor to hand over.
    int take_connection() override { return -1; }
    web::Site& site() override { return site_; }

    unsigned status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

  private:
    web::Site site_{std::nullopt};
};

TEST(WebErrors, EveryCodeHasItsStatusAndTheCorsHeaders) {
    // Requests the client can correct map to a 4xx status, while storage, I/O and internal
    // failures share 500.
    const std::pair<std::string, unsigned> cases[] = {
        {"bad_request", 400}, {"invalid_params", 400}, {"unknown_method", 400}, {"unauthorized", 401},
        {"not_found", 404},   {"conflict", 409},       {"storage", 500},        {"io", 500},
        {"internal", 500},    {"wrong_store", 500},
    };
    for (const auto& [code, status] : cases) {
        RecordingExchange ex;
        web::respond_error(ex, Error::from_wire(code, "it went wrong"));
        EXPECT_EQ(ex.status, status) << code;
        EXPECT_EQ(ex.body, R"({"error":{"code":")" + code + R"(","message":"it went wrong"}})");
        // There is no Content-Length here, although answers over a real connection have one, so
        // respond_error itself doesn't add it.
        EXPECT_EQ(ex.headers,
                  (std::vector<std::pair<std::string, std::string>>{
                      {"Content-Type", "application/json"},
                      {"Access-Control-Allow-Origin", "*"},
                      {"Access-Control-Allow-Headers", "authorization, content-type, x-kestrin-timezone"},
                      {"Access-Control-Allow-Methods", "GET, POST, PATCH, DELETE, OPTIONS"},
                  }))
            << code;
    }
}

// Does its own setup, because the WebTest fixture hands its server a web folder.
TEST(WebFolder, WithoutAWebFolderStaticPathsAreNotFound) {
    TempDir dir;
    auto server = Server::bind(dir.path);
    ASSERT_TRUE(server.ok());
    server->serve_web(std::nullopt);
    auto hosted = std::move(*server).spawn({});
    auto port = free_port();
    {
        auto c = Client::connect(dir.path);
        auto on = c->web_enable({port, std::string("127.0.0.1")});
        ASSERT_TRUE(on.ok()) << on.error().message;
        // On a loopback bind the single URL names localhost and the chosen port, and the link is
        // that URL with the token in its fragment, the part a browser doesn't send to the server.
        EXPECT_EQ(on->urls, std::vector<std::string>{"http://localhost:" + std::to_string(port)});
        EXPECT_EQ(on->link, on->urls[0] + "/#token=" + *on->token);
        Conn conn(port);
        conn.send(request_text("GET", "/"));
        auto r = conn.response();
        EXPECT_EQ(r.status, 404);
        // Speaks of a route and not of a file: without a folder, "/" is answered like an unknown
        // API path, with the cross-origin headers as well.
        EXPECT_EQ(r.body, R"({"error":{"code":"not_found","message":"route / not found"}})");
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
    }
    std::weak_ptr<Core> core = hosted.core;
    EXPECT_TRUE(std::move(hosted).stop().ok());
    // `hosted` is still in scope here, so a reference left in it would keep the core alive and
    // make released wait in vain. The client and the connection are already gone, as their block
    // has ended.
    hosted.core.reset();
    released(core);
}

} // namespace
