// The core service end to end: the real `kestrin-desktop --background` on a temporary home,
// spoken to over core.sock with plain sockets and hand-written request lines. Every method of
// the contract with good and bad params, change events on several connections, lines that
// aren't requests, a second start, a leftover socket, and shutdown.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/desktop_process.hpp"
#include "base/test_support/files.hpp"
#include "core/hub/host/devices.hpp"
#include "core/hub/hub.hpp"
#include "core/ipc/socket.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "core/server/server.hpp"

namespace fs = std::filesystem;
using kestrin_desktop::testing::DesktopProcess;
using kestrin_desktop::testing::TempDir;
using namespace std::chrono_literals;
using kestrin_core::json::Value;

namespace {

// A change event as next() returns it, without its line feed. It has no id and doesn't say what
// changed. The tests compare it as exact text, so one extra space or member would make an event
// pass for a reply.
constexpr std::string_view EVENT = R"({"event":"changed"})";

using base::test_support::read_file;

// A plain client of core.sock: raw bytes out, lines in. Nothing of the core's own framing.
class Conn {
  public:
    // A failed connect leaves fd_ invalid and fails no test, because serving() tries again and
    // again and some tests expect a refusal. Whoever needs the connection has to ask connected()
    // first.
    explicit Conn(const fs::path& home) {
        if (auto fd = kestrin_core::ipc::connect_unix(home / "core.sock"))
            fd_ = std::move(*fd);
    }

    bool connected() const { return fd_.valid(); }

    // The kernel may take only part of the bytes, so the loop drops what was sent and goes on with
    // the rest. MSG_NOSIGNAL turns a connection closed by the core into an error that the
    // assertion reports; without it SIGPIPE would end the whole test process. The assertion leaves
    // only this method, so the caller carries on.
    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            ASSERT_GT(n, 0) << std::strerror(errno);
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Closes just the sending half: the core sees the end of the input while its replies can still
    // be read here.
    void close_write() { ::shutdown(fd_.get(), SHUT_WR); }

    // The next line without its line feed; "<end>" when the core closed the connection,
    // "<silent>" when nothing came within `wait`.
    std::string next(std::chrono::milliseconds wait = 10s) {
        // The deadline is set once, so a line that arrives in many small pieces shares one wait
        // and doesn't restart it with each piece.
        auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            // Buffered lines are handed out before the end flag or the clock is looked at. A chunk
            // with three lines therefore serves three calls, and replies that came just before the
            // core closed the connection aren't lost.
            if (auto lf = buf_.find('\n'); lf != std::string::npos) {
                std::string line = buf_.substr(0, lf);
                buf_.erase(0, lf + 1);
                return line;
            }
            // Bytes left in buf_ without a line feed are not returned as a line; the caller sees
            // "<end>".
            if (eof_)
                return "<end>";
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd p{fd_.get(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0)
                return "<silent>";
            char chunk[65536];
            ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
            // Zero is an orderly close and a negative value an error; both count as the end. The
            // flag stays set, so each later call gives "<end>" once the buffered lines are used
            // up.
            if (n <= 0)
                eof_ = true;
            else
                buf_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // The next line that isn't a change event.
    std::string reply() {
        // "<end>" and "<silent>" differ from EVENT and are returned like replies, so the loop
        // stops when the core is gone or says nothing. Events skipped here are lost to the caller;
        // a test that counts them must use next().
        for (;;)
            if (auto line = next(); line != EVENT)
                return line;
    }

  private:
    kestrin_core::Fd fd_;
    bool eof_ = false;
    // Received bytes not yet handed out. It may hold several whole lines and the start of another,
    // so it has to survive from one next() to the following one.
    std::string buf_;
};

// The id and the params are inserted as raw JSON: a text id brings its own quotes, as in
// "\"bye\"", and broken params can be sent on purpose. Empty params leave the member out, which is
// a different request from params null. For example, ("7", "stats", "") gives
// {"id":7,"method":"stats"} and a line feed.
std::string request(std::string_view id, std::string_view method, std::string_view params) {
    std::string line = "{\"id\":" + std::string(id) + ",\"method\":\"" + std::string(method) + "\"";
    if (!params.empty())
        line += ",\"params\":" + std::string(params);
    return line + "}\n";
}

std::string json_string(std::string_view text) { return kestrin_core::json::to_text(Value(text)); }

// Text that isn't JSON fails the test but still yields a default Value, so the caller can go on
// and report its own checks.
Value parse(std::string_view line) {
    auto v = kestrin_core::json::parse(line);
    EXPECT_TRUE(v.ok()) << line;
    return v.ok() ? std::move(*v) : Value();
}

// Takes a pointer so that the result of find() can be passed straight in. A missing member and one
// of another type both give the placeholder, which then shows up in the failed comparison.
std::string text_of(const Value* v) { return v && v->as_string() ? *v->as_string() : "<not a string>"; }

// -1 stands for a missing member or one that isn't an integer; the values the tests expect are
// zero or more, so it can't pass for one of them.
std::int64_t int_of(const Value* v) { return v && v->as_i64() ? *v->as_i64() : -1; }

// 0 also stands for a missing member or a value that isn't an array.
std::size_t size_of(const Value* v) { return v && v->as_array() ? v->as_array()->size() : 0; }
std::size_t size_of(const Value& v) { return size_of(&v); }

// A reply line from its result or error on: what stays the same whatever the request's id.
std::string answer_part(const std::string& line) {
    // A success carries its id before the result and an error carries it at the end, so one is cut
    // from the front and the other from the back. {"id":7,"result":true} becomes ,"result":true}
    // and {"error":{},"id":7} becomes {"error":{}. The search for the id runs from the end, so the
    // same text inside an error message can't cut it short.
    auto at = line.find(",\"result\":");
    return at == std::string::npos ? line.substr(0, line.rfind(",\"id\":")) : line.substr(at);
}

// Waits until the home's socket accepts a connection.
bool serving(const fs::path& home) {
    // Up to 1000 attempts with 10 ms between them, so at least ten seconds before giving up. Each
    // attempt is a temporary Conn that closes again at once, so the core also sees connections
    // that send nothing.
    for (int i = 0; i < 1000; ++i) {
        if (Conn(home).connected())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A port on the loopback address that nobody listens on right now.
std::uint16_t free_port() {
    // The address is left at port 0, which makes the kernel choose a free port; getsockname then
    // tells which. The socket is closed before returning so that the core can bind the port
    // itself.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Only the connect matters: it succeeds when something listens on the loopback port and is refused
// otherwise. Nothing is sent, and the connection is closed at once.
bool tcp_listening(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// A running `kestrin-desktop --background` with two connections: `caller` sends the requests
// of a test, `watcher` only listens, to tell whether a request announced a change.
class DesktopCore : public ::testing::Test {
  protected:
    // The order matters: Conn tries to connect only once, in its constructor, so both connections
    // wait until serving() has seen the socket accept. If the core never comes up, the assertion
    // skips the test body, but TearDown still runs.
    void SetUp() override {
        program_.emplace(home(), home() / "app.log", std::vector<std::string>{"--background"});
        ASSERT_TRUE(serving(home())) << "no core came up: " << read_file(home() / "app.log");
        caller_.emplace(home());
        watcher_.emplace(home());
        // A connection hears events once its reader has registered it: a reply proves that.
        ping(*watcher_);
    }
    // A test that has already ended the program and checked its exit resets program_, and nothing
    // is left to do. Otherwise the shutdown goes over a new connection, because caller_ may still
    // hold unread lines. Its reply isn't read: the exit code is the proof. If nothing accepts the
    // connection, only the exit is awaited.
    void TearDown() override {
        if (!program_)
            return;
        Conn last(home());
        if (last.connected())
            last.send(request("0", "shutdown", ""));
        EXPECT_EQ(program_->wait_exit(), 0) << read_file(home() / "app.log");
    }

    const fs::path& home() const { return dir_.path; }

    // Sends one request on the caller connection; its reply line.
    std::string call(std::string_view method, std::string_view params) {
        // The caller connection has one request under way at a time, so the next line that isn't
        // an event must be its reply. Events have to be skipped because caller_ hears of its own
        // changes too.
        auto id = std::to_string(++id_);
        caller_->send(request(id, method, params));
        return caller_->reply();
    }

    // A method that must succeed: its result. `announces` says whether it must raise a change
    // event; the watcher connection tells.
    Value ok(std::string_view method, std::string_view params, bool announces) {
        // The reply is read before the watcher is asked, which is what lets expect_announced rely
        // on the event being due. The result is copied out because the parsed reply ends with this
        // call; without a result the test has failed already and gets a default Value.
        auto line = call(method, params);
        auto reply = parse(line);
        EXPECT_TRUE(reply.find("result")) << method << " " << params << " -> " << line;
        expect_announced(announces, method);
        auto result = reply.find("result");
        return result ? *result : Value();
    }

    // A method that must fail: its error as {"code":..,"message":..} text.
    std::string fails(std::string_view method, std::string_view params, bool announces = false) {
        // By default a refused request must also announce nothing. If the request succeeds against
        // expectation, the whole reply line is returned, so the caller's comparison shows what
        // came instead of the error.
        auto line = call(method, params);
        auto reply = parse(line);
        auto error = reply.find("error");
        EXPECT_TRUE(error) << method << " " << params << " -> " << line;
        expect_announced(announces, method);
        return error ? kestrin_core::json::to_text(*error) : line;
    }

    // A change is announced before its reply is queued, so by now the watcher's event line is
    // due or written; without one, the watcher's next line is the answer to a ping.
    void expect_announced(bool announces, std::string_view method) {
        // Checks for exactly one event or none. After the expected event is taken, the ping must
        // be answered next, so a second event fails there. When the expected event is missing,
        // next() waits its full ten seconds first.
        if (announces) {
            EXPECT_EQ(watcher_->next(), EVENT) << method << " announced no change";
        }
        ping(*watcher_, method);
    }

    // Reads with next() and not reply(), because an event waiting ahead of the answer is just what
    // this must catch. It asks settings.get, which changes nothing and so puts no event of its own
    // in the way.
    void ping(Conn& conn, std::string_view after = "") {
        auto id = "\"ping-" + std::to_string(++id_) + "\"";
        conn.send(request(id, "settings.get", ""));
        auto line = conn.next();
        EXPECT_TRUE(line.starts_with("{\"id\":" + id + ",\"result\":"))
            << (after.empty() ? "" : std::string(after) + " announced a change it shouldn't: ") << line;
        // After a stray event the ping's own answer is still to come. Reading it here keeps it
        // from being taken for the answer to the next check, so one fault doesn't spread through
        // the rest of the test.
        if (line == EVENT)
            conn.reply();
    }

    // Declared first and so destroyed last: the folder outlives the program and the connections
    // that use it.
    TempDir dir_{"kestrin-e2e"};
    // Optional because SetUp starts the program, and a test may end it, start another in the same
    // home with emplace, or reset it to tell TearDown that it's done.
    std::optional<DesktopProcess> program_;
    std::optional<Conn> caller_;
    std::optional<Conn> watcher_;
    // Shared by call() and ping(), so no two of their requests in a test carry the same id.
    int id_ = 0;
};

// Builds the text that fails() returns, code before message. json_string escapes the quotes inside
// messages, such as those around "C1".
std::string error(std::string_view code, std::string_view message) {
    return "{\"code\":" + json_string(code) + ",\"message\":" + json_string(message) + "}";
}

// The deck and the card really exist, so a row can be wrong in a single point. Moving $CARD to
// deck NOPE, for instance, must complain about the deck, which it could not show if the card were
// unknown too.
TEST_F(DesktopCore, EveryMethodRefusesWhatItCantTakeWithTheContractsError) {
    auto deck = ok("decks.create", R"({"name":"Spanish"})", true);
    auto deck_id = text_of(deck.find("id"));
    auto card = ok("cards.create", R"({"deck_id":")" + deck_id + R"(","content":"hola"})", true);
    auto card_id = text_of(card.find("id"));
    // The ids are known only at run time, so the rows carry $DECK and $CARD as placeholders. Each
    // occurrence is replaced in turn until find() meets no more; a row without placeholders comes
    // back unchanged.
    auto bind = [&](std::string text) {
        for (auto [from, to] :
             {std::pair<std::string_view, std::string_view>{"$DECK", deck_id}, {"$CARD", card_id}})
            for (auto at = text.find(from); at != std::string::npos; at = text.find(from))
                text.replace(at, from.size(), to);
        return text;
    };

    struct Case {
        std::string_view method;
        std::string params; // "" sends no params member
        std::string error;
    };
    const std::string ellipsis = "\xE2\x80\xA6";
    // Each row must give exactly this code and message. Method names match to the letter, case and
    // spaces included. Types are checked before values: 300 doesn't fit a u8, whose largest value
    // is 255, while 24 does and is refused by the hour rule instead. Likewise 4294967296 is one
    // more than a u32 can hold, and 70000 is beyond a u16's 65535. A number written as 1200.0 is
    // no integer, even though it is whole.
    const Case cases[] = {
        {"Status", "", error("unknown_method", "unknown method Status")},
        {"cards.GET", R"({"id":"x"})", error("unknown_method", "unknown method cards.GET")},
        {"", "", error("unknown_method", "unknown method ")},
        {" status", "", error("unknown_method", "unknown method  status")},

        {"cards.get", "", error("invalid_params", "missing field `id`")},
        {"cards.get", "null", error("invalid_params", "missing field `id`")},
        {"cards.get", R"({"id":5})", error("invalid_params", "invalid type: integer `5`, expected a string")},
        {"cards.get", "[]",
         error("invalid_params", "invalid length 0, expected struct IdParams with 1 element")},
        {"cards.get", R"("C1")",
         error("invalid_params", R"(invalid type: string "C1", expected struct IdParams)")},
        {"cards.get", R"({"id":"NOPE"})", error("not_found", "card NOPE not found")},

        {"cards.list", R"({"sort":"Due"})",
         error("invalid_params",
               "unknown variant `Due`, expected one of `created`, `updated`, `name`, `due`, "
               "`reviewed`, `interval`, `retention`, `random`")},
        {"cards.list", R"({"sort":{}})",
         error("invalid_params", "invalid value: map, expected map with a single key")},
        {"cards.list", R"({"sort":{"due":null,"name":null}})",
         error("invalid_params", "invalid value: map, expected map with a single key")},
        {"cards.list", R"({"sort":{"due":1}})",
         error("invalid_params", "invalid type: integer `1`, expected unit")},
        {"cards.list", R"({"sort":3})",
         error("invalid_params", "invalid type: integer `3`, expected string or map")},
        {"cards.list", R"({"limit":-1})",
         error("invalid_params", "invalid value: integer `-1`, expected u32")},
        {"cards.list", R"({"offset":4294967296})",
         error("invalid_params", "invalid value: integer `4294967296`, expected u32")},
        {"cards.list", R"({"due":"yes"})",
         error("invalid_params", R"(invalid type: string "yes", expected a boolean)")},
        {"cards.list", R"({"deck_id":"NOPE"})", error("not_found", "deck NOPE not found")},

        {"cards.create", "", error("invalid_params", "missing field `deck_id`")},
        {"cards.create", R"({"cards":null})",
         error("invalid_params", "invalid type: null, expected a sequence")},
        {"cards.create", R"({"cards":[{"deck_id":"$DECK"}]})",
         error("invalid_params", "missing field `content`")},
        {"cards.create", R"({"deck_id":"$DECK","content":"x","tags":null})",
         error("invalid_params", "invalid type: null, expected a sequence")},
        {"cards.create", R"({"deck_id":"$DECK","content":null})",
         error("invalid_params", "invalid type: null, expected a string")},
        {"cards.create", R"({"deck_id":"NOPE","content":"x"})", error("not_found", "deck NOPE not found")},

        {"cards.update", "{}", error("invalid_params", "missing field `id`")},
        {"cards.update", R"({"id":"$CARD","tags":"verb"})",
         error("invalid_params", R"(invalid type: string "verb", expected a sequence)")},
        {"cards.update", R"({"id":"NOPE","content":"x"})", error("not_found", "card NOPE not found")},
        {"cards.update", R"({"id":"$CARD","deck_id":"NOPE"})", error("not_found", "deck NOPE not found")},

        {"cards.delete", "{}", error("invalid_params", "missing field `id`")},
        {"cards.delete", R"({"id":"NOPE"})", error("not_found", "card NOPE not found")},

        {"cards.history", R"({"id":null})", error("invalid_params", "invalid type: null, expected a string")},
        {"cards.history", R"({"id":"NOPE"})", error("not_found", "card NOPE not found")},

        {"decks.create", "{}", error("invalid_params", "missing field `name`")},
        {"decks.create", R"({"name":true})",
         error("invalid_params", "invalid type: boolean `true`, expected a string")},
        {"decks.create", R"({"name":"  "})", error("invalid_params", "deck name can't be empty")},
        {"decks.create", R"({"name":"Verbs","parent_id":"NOPE"})", error("not_found", "deck NOPE not found")},

        {"decks.update", R"({"name":"x"})", error("invalid_params", "missing field `id`")},
        {"decks.update", R"({"id":"$DECK","parent_id":"$DECK"})",
         error("invalid_params", "a deck can't be moved inside itself")},
        {"decks.update", R"({"id":"NOPE","name":"x"})", error("not_found", "deck NOPE not found")},

        {"decks.delete", R"({"id":"NOPE"})", error("not_found", "deck NOPE not found")},
        {"decks.delete", R"([])",
         error("invalid_params", "invalid length 0, expected struct IdParams with 1 element")},

        {"review.next", R"({"deck_id":5})",
         error("invalid_params", "invalid type: integer `5`, expected a string")},
        {"review.next", R"({"deck_id":"NOPE"})", error("not_found", "deck NOPE not found")},

        {"review.answer", "{}", error("invalid_params", "missing field `card_id`")},
        {"review.answer", R"({"card_id":5,"remembered":"yes"})",
         error("invalid_params", "invalid type: integer `5`, expected a string")},
        {"review.answer", R"({"card_id":"$CARD"})", error("invalid_params", "missing field `remembered`")},
        {"review.answer", R"({"card_id":"$CARD","remembered":true,"duration_ms":1.5})",
         error("invalid_params", "invalid type: floating point `1.5`, expected i64")},
        {"review.answer", R"({"card_id":"$CARD","remembered":true,"duration_ms":1200.0})",
         error("invalid_params", "invalid type: floating point `1200.0`, expected i64")},
        {"review.answer", R"({"card_id":"$CARD","remembered":true,"duration_ms":-5})",
         error("invalid_params", "duration_ms can't be negative")},
        {"review.answer", R"({"card_id":"NOPE","remembered":false})",
         error("not_found", "card NOPE not found")},

        {"stats", R"({"deck_id":[]})", error("invalid_params", "invalid type: sequence, expected a string")},
        {"stats", R"({"deck_id":"NOPE"})", error("not_found", "deck NOPE not found")},

        {"tags.list", R"({"deck_id":{}})", error("invalid_params", "invalid type: map, expected a string")},
        {"tags.list", R"({"deck_id":"NOPE"})", error("not_found", "deck NOPE not found")},

        {"settings.update", R"({"rollover_hour":300})",
         error("invalid_params", "invalid value: integer `300`, expected u8")},
        {"settings.update", R"({"rollover_hour":-1})",
         error("invalid_params", "invalid value: integer `-1`, expected u8")},
        {"settings.update", R"({"rollover_hour":4.0})",
         error("invalid_params", "invalid type: floating point `4.0`, expected u8")},
        {"settings.update", R"({"rollover_hour":24})",
         error("invalid_params", "rollover_hour must be an hour of the day, 0-23")},

        {"import.mochi", "{}", error("invalid_params", "missing field `path`")},
        {"import.mochi", R"({"path":"rel/x.mochi"})", error("invalid_params", "path must be absolute")},
        {"import.mochi", R"({"path":"/nonexistent-kestrin/x.mochi"})",
         error("io", "couldn't read /nonexistent-kestrin/x.mochi: No such file or directory (os error 2)")},

        {"sync.now", "", error("not_signed_in", "run sync.login first")},
        {"sync.now", "[1,2]", error("not_signed_in", "run sync.login first")},
        {"sync.login", "",
         error("invalid_params",
               "sync.login pairs with a hub: pass its ticket (`kestrin sync login --hub " + ellipsis + "`)")},
        {"sync.login", R"({"name":"phone","hub":null})",
         error("invalid_params",
               "sync.login pairs with a hub: pass its ticket (`kestrin sync login --hub " + ellipsis + "`)")},
        {"sync.login", R"({"hub":5})",
         error("invalid_params", "invalid type: integer `5`, expected a string")},
        {"sync.login", R"({"hub":"not-a-ticket"})",
         error("bad_ticket", "that isn't a hub ticket (they start with zvtkt1)")},

        {"host.remove", "{}", error("invalid_params", "missing field `device`")},
        {"host.remove", R"({"device":"ghost"})", error("not_found", "device ghost not found")},

        {"web.enable", R"({"port":70000})",
         error("invalid_params", "invalid value: integer `70000`, expected u16")},
        {"web.enable", R"({"port":-1})",
         error("invalid_params", "invalid value: integer `-1`, expected u16")},
        {"web.enable", R"({"bind":5})",
         error("invalid_params", "invalid type: integer `5`, expected a string")},
        // Port 0 would listen where nobody can find it: refused before web.json is written.
        {"web.enable", R"({"port":0})", error("invalid_params", "the port must be from 1 to 65535")},
    };
    // fails() also pings the watcher after each row, so the loop proves besides that no refused
    // request announced a change.
    for (const auto& c : cases)
        EXPECT_EQ(fails(c.method, bind(c.params)), c.error) << c.method << " " << c.params;

    // Nothing of the refused requests stayed behind.
    auto listed = ok("cards.list", R"({"deck_id":")" + deck_id + "\"}", false);
    // The only card is the one made at the start, so no refused cards.create left one in the deck.
    ASSERT_EQ(size_of(listed), 1u);
    EXPECT_EQ(text_of((*listed.as_array())[0].find("content")), "hola");
    // 4 is the hour of a fresh library; the refused updates with 300, -1, 4.0 and 24 must not have
    // touched it.
    EXPECT_EQ(ok("settings.get", "", false), parse(R"({"rollover_hour":4})"));
    EXPECT_FALSE(fs::exists(home() / "web.json"));
    // Disabling what was never enabled writes nothing either.
    EXPECT_EQ(ok("web.disable", "", false).find("enabled")->as_bool(), false);
    EXPECT_FALSE(fs::exists(home() / "web.json"));
    // The card was named in several refused review.answer requests, and none of them may have been
    // recorded.
    EXPECT_EQ(size_of(ok("cards.history", R"({"id":")" + card_id + "\"}", false).find("reviews")), 0u);
}

TEST_F(DesktopCore, MethodsWithoutParamsTakeAnyParams) {
    // In turn: no params member, null, an array, a string, a number, and an object with a member
    // that no method knows.
    const std::string any[] = {"", "null", "[1,2]", "\"x\"", "42", R"({"unexpected":true})"};
    const std::string_view methods[] = {"status",       "app.open",    "decks.list",
                                        "settings.get", "host.status", "web.status"};
    for (auto method : methods) {
        // The answer to {} is the yardstick, and it must itself be a result; otherwise two equal
        // errors would pass as agreement. answer_part leaves out the id, which differs with each
        // call.
        auto plain = answer_part(call(method, "{}"));
        EXPECT_TRUE(plain.starts_with(",\"result\":")) << method << " -> " << plain;
        for (const auto& params : any)
            EXPECT_EQ(answer_part(call(method, params)), plain) << method << " " << params;
    }
    // review.next, stats and tags.list read null or no params as the whole library.
    for (auto method : {"review.next", "stats", "tags.list"}) {
        auto whole = answer_part(call(method, "{}"));
        EXPECT_TRUE(whole.starts_with(",\"result\":")) << method << " -> " << whole;
        EXPECT_EQ(answer_part(call(method, "")), whole) << method;
        EXPECT_EQ(answer_part(call(method, "null")), whole) << method;
    }
    ping(*watcher_); // none of them announced a change
}

// The steps build on each other: later counts depend on which decks and cards exist by then and on
// where Verbos was moved. A step put in between can shift the numbers further down.
TEST_F(DesktopCore, EveryMethodDoesItsWorkAndAnnouncesWhatChanged) {
    // status and app.open: a fresh library inside the desktop program.
    EXPECT_EQ(
        answer_part(call("status", "")),
        ",\"result\":{\"connected\":null,\"home\":" + json_string(home().string()) +
            R"(,"hosting":false,"last_sync":null,"server":null,"signed_in":false,"sync_error":null,"version":"0.0.0-dev-6"}})");
    // The status request went through call(), which doesn't ask the watcher, so this ping makes up
    // for it.
    ping(*watcher_);
    EXPECT_EQ(ok("app.open", "", false), parse(R"({"ok":true})"));

    // Decks.
    auto seeded = size_of(ok("decks.list", "", false));
    auto spanish = ok("decks.create", R"({"name":"Spanish","parent_id":null})", true);
    EXPECT_EQ(text_of(spanish.find("name")), "Spanish");
    EXPECT_TRUE(spanish.find("parent_id")->is_null());
    auto deck = text_of(spanish.find("id"));
    auto verbs = ok("decks.create", R"({"name":"Verbs","parent_id":")" + deck + "\"}", true);
    auto sub = text_of(verbs.find("id"));
    EXPECT_EQ(text_of(verbs.find("parent_id")), deck);
    auto renamed = ok("decks.update", R"({"id":")" + sub + R"(","name":"Verbos"})", true);
    EXPECT_EQ(text_of(renamed.find("name")), "Verbos");
    EXPECT_EQ(text_of(renamed.find("parent_id")), deck) << "no parent_id keeps the deck where it is";
    // From here on the sub-deck lies outside Spanish. That is why its card is missing from
    // Spanish's lists and counts below, and why it survives when Spanish is deleted.
    auto top = ok("decks.update", R"({"id":")" + sub + R"(","parent_id":null})", true);
    EXPECT_TRUE(top.find("parent_id")->is_null()) << "parent_id null moves it to the top";
    auto decks = ok("decks.list", "", false);
    ASSERT_EQ(size_of(decks), seeded + 2);
    for (const auto& d : *decks.as_array())
        for (auto member :
             {"cards", "due", "new", "id", "name", "parent_id", "created_at", "updated_at", "deleted"})
            EXPECT_TRUE(d.find(member)) << member;

    // Cards: one, then a batch.
    auto hablar =
        ok("cards.create",
           R"({"deck_id":")" + deck + R"(","content":"hablar\n---\nto speak","tags":["Verb"]})", true);
    auto card = text_of(hablar.find("id"));
    // A line of three dashes separates the sides of a card: "hablar\n---\nto speak" has two.
    EXPECT_EQ(kestrin_core::json::to_text(*hablar.find("sides")), R"(["hablar","to speak"])");
    EXPECT_EQ(text_of(hablar.find("schedule")->find("state")), "new");
    EXPECT_FALSE(hablar.find("cards")) << "one card answers a CardView, not a Cards record";
    // Two cards in two decks, but ok() accepts just one event: a batch is announced once, not once
    // per card.
    auto batch = ok("cards.create",
                    R"({"cards":[{"deck_id":")" + deck + R"(","content":"comer\n---\nto eat"},{"deck_id":")" +
                        sub + R"(","content":"vivir\n---\nto live","tags":["verb"]}]})",
                    true);
    ASSERT_EQ(size_of(batch.find("cards")), 2u);
    EXPECT_EQ(ok("cards.get", R"({"id":")" + card + "\"}", false), hablar);
    // A sort may be written as a map with one key and null, as here, or as a plain string, as in
    // the next request. The count is a lower bound because the library may hold cards of its own.
    auto by_name = ok("cards.list", R"({"sort":{"name":null},"desc":true})", false);
    ASSERT_GE(size_of(by_name), 3u);
    auto in_deck = ok("cards.list", R"({"deck_id":")" + deck + R"(","sort":"name"})", false);
    ASSERT_EQ(size_of(in_deck), 2u) << "the moved sub-deck is no longer under Spanish";
    // By name, comer comes before hablar, although hablar was created first.
    EXPECT_EQ(text_of((*in_deck.as_array())[0].find("content")), "comer\n---\nto eat");
    // An empty list clears the tags, while the content, which isn't mentioned, stays as it was.
    auto untagged = ok("cards.update", R"({"id":")" + card + R"(","tags":[]})", true);
    EXPECT_EQ(size_of(untagged.find("tags")), 0u);
    EXPECT_EQ(text_of(untagged.find("content")), "hablar\n---\nto speak");
    // If the first "tags" counted, the card would have two tags. The null that wins leaves the
    // list as the previous update made it, which is empty. In cards.create a null here is refused.
    auto retagged = ok("cards.update", R"({"id":")" + card + R"(","tags":["verb","ar"],"tags":null})", true);
    EXPECT_EQ(size_of(retagged.find("tags")), 0u)
        << "the last of a repeated member wins; null keeps the tags";

    // Review.
    auto next = ok("review.next", R"({"deck_id":")" + deck + "\"}", false);
    ASSERT_TRUE(next.find("card") && next.find("card")->as_object());
    // hablar and comer are the new cards in Spanish; vivir went with the deck that was moved out.
    EXPECT_EQ(int_of(next.find("remaining")->find("new")), 2);
    // The unknown member "extra" is ignored and not refused.
    auto answered =
        ok("review.answer",
           R"({"card_id":")" + card + R"(","remembered":true,"duration_ms":1200,"extra":[1]})", true);
    EXPECT_EQ(int_of(answered.find("schedule")->find("reps")), 1);
    auto history = ok("cards.history", R"({"id":")" + card + "\"}", false);
    ASSERT_EQ(size_of(history.find("reviews")), 1u);
    auto& review = history.find("reviews")->as_array()->front();
    EXPECT_EQ(review.find("remembered")->as_bool(), true);
    // The request says only that the card was remembered; the history shows that as rating 3.
    EXPECT_EQ(int_of(review.find("rating")), 3);
    EXPECT_EQ(int_of(review.find("duration_ms")), 1200);
    auto stats = ok("stats", R"({"deck_id":")" + deck + "\"}", false);
    EXPECT_EQ(int_of(stats.find("cards")), 2);
    EXPECT_EQ(int_of(stats.find("reviews_today")), 1);
    auto tags = ok("tags.list", "", false);
    ASSERT_TRUE(tags.as_array());
    auto verb = std::find_if(tags.as_array()->begin(), tags.as_array()->end(),
                             [](const Value& t) { return text_of(t.find("tag")) == "verb"; });
    ASSERT_NE(verb, tags.as_array()->end()) << kestrin_core::json::to_text(tags);
    EXPECT_EQ(int_of(verb->find("cards")), 1) << "hablar's tags were removed, vivir keeps its own";

    // Settings tell local clients, even when nothing changes.
    EXPECT_EQ(ok("settings.get", "", false), parse(R"({"rollover_hour":4})"));
    EXPECT_EQ(ok("settings.update", R"({"rollover_hour":6})", true), parse(R"({"rollover_hour":6})"));
    EXPECT_EQ(ok("settings.update", "", true), parse(R"({"rollover_hour":6})"));
    EXPECT_EQ(ok("settings.get", "", false), parse(R"({"rollover_hour":6})"));

    // Import.
    auto file = home() / "export.edn";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the core reads it.
    std::ofstream(file)
        << R"({:decks [{:id "d1" :name "Imported"}] :cards [{:deck-id "d1" :content "hola"}]})";
    auto imported = ok("import.mochi",
                       R"({"path":)" + json_string(file.string()) + R"(,"parent_id":")" + deck + "\"}", true);
    ASSERT_EQ(size_of(imported.find("decks")), 1u);
    // The imported deck is placed under the given parent, so deleting Spanish at the end takes it
    // along.
    EXPECT_EQ(text_of(imported.find("decks")->as_array()->front().find("parent_id")), deck);
    EXPECT_EQ(int_of(imported.find("cards")), 1);
    EXPECT_EQ(int_of(imported.find("reviews")), 0);

    // Sync without a hub: nothing to sync, signing out is harmless, a bad ticket pairs nothing.
    EXPECT_EQ(fails("sync.now", ""), error("not_signed_in", "run sync.login first"));
    EXPECT_EQ(ok("sync.logout", "", true), parse(R"({"ok":true})"));
    // The ticket has the right beginning but can't be read, and that is reported even though the
    // name is blank too. Only the code is compared, not the wording of the message.
    EXPECT_TRUE(
        fails("sync.login", R"({"hub":"zvtkt1-broken","name":"  "})").starts_with(R"({"code":"bad_ticket")"));
    auto status = ok("status", "", false);
    EXPECT_EQ(status.find("signed_in")->as_bool(), false);
    EXPECT_TRUE(status.find("sync_error")->is_null());

    // Hosting: nothing paired yet; a paired device is listed and removed from devices.json.
    EXPECT_EQ(ok("host.status", "", false),
              parse(R"({"devices":[],"enabled":false,"endpoint_id":null,"error":null,"running":false})"));
    // Adds the device from the test's own process, behind the back of the running core. The next
    // host.status must show it, so a list that the core read once at its start wouldn't do.
    auto devices = kestrin_core::hub::host::devices::Devices::load(home());
    ASSERT_TRUE(devices.ok());
    ASSERT_TRUE(devices->add({"dev-1", "phone", 1000}).ok());
    EXPECT_EQ(ok("host.status", "", false).find("devices")->as_array()->front(),
              parse(R"({"added_at":1000,"connected":false,"id":"dev-1","last_sync":null,"name":"phone"})"));
    // The device is found by its name whatever the case of the letters. The answer is the stored
    // record, without the connected and last_sync members that host.status adds.
    EXPECT_EQ(ok("host.remove", R"({"device":"PHONE"})", true),
              parse(R"({"added_at":1000,"id":"dev-1","name":"phone"})"));
    EXPECT_EQ(size_of(ok("host.status", "", false).find("devices")), 0u);
    EXPECT_FALSE(fs::exists(kestrin_core::hub::node_key_path(home())))
        << "the host status never makes a node key";

    // Web access runs inside the desktop program.
    EXPECT_EQ(
        ok("web.status", "", false),
        parse(
            R"({"bind":"0.0.0.0","enabled":false,"error":null,"link":null,"port":8787,"running":false,"token":null,"urls":[]})"));
    auto port = free_port();
    // Web access raises no change event, neither here nor when it is turned off, so these calls
    // expect none.
    auto web = ok("web.enable", R"({"bind":"127.0.0.1","port":)" + std::to_string(port) + "}", false);
    EXPECT_EQ(web.find("running")->as_bool(), true) << kestrin_core::json::to_text(web);
    EXPECT_EQ(web.find("enabled")->as_bool(), true);
    auto token = text_of(web.find("token"));
    EXPECT_EQ(token.size(), 35u);
    auto url = "http://localhost:" + std::to_string(port);
    EXPECT_EQ(kestrin_core::json::to_text(*web.find("urls")), "[" + json_string(url) + "]");
    EXPECT_EQ(text_of(web.find("link")), url + "/#token=" + token);
    EXPECT_TRUE(tcp_listening(port));
    // The whole record is compared, so the status must repeat the token, link and port that
    // enabling returned.
    EXPECT_EQ(ok("web.status", "", false), web);
    auto off = ok("web.disable", "", false);
    EXPECT_EQ(off.find("running")->as_bool(), false);
    EXPECT_EQ(off.find("enabled")->as_bool(), false);
    EXPECT_EQ(text_of(off.find("token")), token) << "the token is kept for the next enable";
    EXPECT_FALSE(tcp_listening(port));
    // Without params the stored values are used: the address, port and token from the first
    // enable, not the defaults that web.status showed at the start.
    auto again = ok("web.enable", "", false);
    EXPECT_EQ(text_of(again.find("bind")), "127.0.0.1") << "the stored address is kept";
    EXPECT_EQ(int_of(again.find("port")), port);
    EXPECT_EQ(text_of(again.find("token")), token);
    ok("web.disable", "[]", false);

    // Deleting, last.
    EXPECT_EQ(ok("cards.delete", R"({"id":")" + card + "\"}", true), parse(R"({"ok":true})"));
    EXPECT_EQ(fails("cards.get", R"({"id":")" + card + "\"}"),
              error("not_found", "card " + card + " not found"));
    EXPECT_EQ(ok("decks.delete", R"({"id":")" + deck + "\"}", true), parse(R"({"ok":true})"));
    // Spanish, Verbos and the imported deck had brought the count to seeded + 3. Deleting Spanish
    // removes it and the imported deck beneath it, which leaves seeded + 1.
    EXPECT_EQ(size_of(ok("decks.list", "", false)), seeded + 1)
        << "the deck and its imported sub-deck are gone; Verbos, moved out, stays";
}

// Uses the system clock because the result is compared with expires_at, a time of day from another
// process; a steady clock has no common starting point with it.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST_F(DesktopCore, HostingRunsInsideTheDesktopProgramAndPairingTurnsItOn) {
    auto on = ok("host.enable", "", true);
    auto endpoint = text_of(on.find("endpoint_id"));
    EXPECT_EQ(endpoint.size(), 64u) << kestrin_core::json::to_text(on);
    // The identity is 64 hexadecimal digits in lower case; npos means that no other character was
    // found.
    EXPECT_EQ(endpoint.find_first_not_of("0123456789abcdef"), std::string::npos) << endpoint;
    EXPECT_EQ(on, parse(R"({"devices":[],"enabled":true,"endpoint_id":")" + endpoint +
                        R"(","error":null,"running":true})"));
    EXPECT_TRUE(fs::exists(kestrin_core::hub::node_key_path(home())));
    EXPECT_EQ(ok("host.status", "", false), on);
    // The second enable still raises an event although the record stays the same, just as the
    // second disable does further down.
    EXPECT_EQ(ok("host.enable", "", true), on) << "a second enable keeps the running host";
    EXPECT_EQ(ok("status", "", false).find("hosting")->as_bool(), true);
    // A hosting library can't sign in to another hub; the ticket isn't even read.
    EXPECT_EQ(
        fails("sync.login", R"({"hub":"not-a-ticket"})"),
        error("conflict",
              "this library hosts other devices; turn hosting off (kestrin host off) to sync it elsewhere"));

    // The ticket is made somewhere between this moment and the later now_ms(), and it lasts ten
    // minutes, or 600,000 ms. Taking the time on both sides gives exact bounds without a guessed
    // tolerance: asked at 1,000 and checked at 1,040, it must expire from 601,000 to 601,040.
    auto before = now_ms();
    // Hosting is already on, so pairing changes nothing and announces nothing. Further down, with
    // hosting off, the same request must announce a change.
    auto ticket = ok("host.pair", "", false);
    EXPECT_TRUE(text_of(ticket.find("ticket")).starts_with("zvtkt1")) << kestrin_core::json::to_text(ticket);
    auto expires = int_of(ticket.find("expires_at"));
    EXPECT_GE(expires, before + 600'000);
    EXPECT_LE(expires, now_ms() + 600'000);

    auto off = ok("host.disable", "", true);
    EXPECT_EQ(off, parse(R"({"devices":[],"enabled":false,"endpoint_id":")" + endpoint +
                         R"(","error":null,"running":false})"))
        << "the stopped host's identity stays in its key file";
    EXPECT_EQ(ok("host.disable", "", true), off) << "disabling again changes nothing";

    // Pairing turns hosting on by itself, with the same identity.
    EXPECT_TRUE(text_of(ok("host.pair", "", true).find("ticket")).starts_with("zvtkt1"));
    // Equal to the first record in full, the endpoint id included, so turning hosting off and on
    // again didn't make a new identity.
    EXPECT_EQ(ok("host.status", "", false), on);
}

TEST_F(DesktopCore, HostingAndWebAccessComeBackWithTheProgram) {
    auto host = ok("host.enable", "", true);
    auto port = free_port();
    auto web = ok("web.enable", R"({"bind":"127.0.0.1","port":)" + std::to_string(port) + "}", false);
    ASSERT_EQ(web.find("running")->as_bool(), true) << kestrin_core::json::to_text(web);

    // Sent directly and not through ok(), which would ping the watcher afterwards, when the core
    // is already closing its connections.
    caller_->send(request("\"bye\"", "shutdown", ""));
    EXPECT_EQ(caller_->reply(), R"({"id":"bye","result":{"ok":true}})");
    EXPECT_EQ(program_->wait_exit(), 0);
    EXPECT_FALSE(tcp_listening(port));

    // The settings outlive the core: the next start runs both again.
    program_.emplace(home(), home() / "app.log", std::vector<std::string>{"--background"});
    ASSERT_TRUE(serving(home())) << read_file(home() / "app.log");
    // The old connections belonged to the program that ended, so both are made anew. The ping
    // registers the watcher for events, as in SetUp.
    caller_.emplace(home());
    watcher_.emplace(home());
    ping(*watcher_);
    // The full records must match those from before the restart: the same endpoint id here, and
    // the same address, port and token for web access.
    EXPECT_EQ(ok("host.status", "", false), host);
    EXPECT_EQ(ok("web.status", "", false), web);
    EXPECT_TRUE(tcp_listening(port));
    ok("web.disable", "", false);
    ok("host.disable", "", true);
}

TEST_F(DesktopCore, AChangeReachesEveryConnectionAndMergesWhileAWriterIsBusy) {
    // Cards whose list makes a large reply: twenty of them outgrow any socket buffer, so a
    // client that doesn't read keeps its connection's writer busy.
    auto deck = text_of(ok("decks.create", R"({"name":"Bulk"})", true).find("id"));
    // A hundred cards of 2,000 characters each, so one list reply carries more than 200,000 bytes.
    // All are created in one request and cause one event.
    std::string batch = "{\"cards\":[";
    for (int i = 0; i < 100; ++i)
        batch += std::string(i ? "," : "") + R"({"deck_id":")" + deck + R"(","content":")" +
                 std::string(2000, 'a' + i % 26) + "\"}";
    ok("cards.create", batch + "]}", true);
    // The limit of 1000 lies above the hundred cards, so each reply holds them all.
    auto list = request("\"big\"", "cards.list", R"({"limit":1000,"deck_id":")" + deck + "\"}");

    // The idle connections are only left unread, while the busy ones also have large replies
    // waiting. Each is pinged once when made, so the core has registered it for events before any
    // change below.
    std::vector<std::unique_ptr<Conn>> idle, busy;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<Conn>(home()));
        ping(*idle.back());
    }
    for (int i = 0; i < 2; ++i) {
        busy.push_back(std::make_unique<Conn>(home()));
        ping(*busy.back());
        // Twenty (some 4.6 MB) stay under the core's budget of unsent replies, past which it
        // would stop reading this connection and never reach the marker.
        std::string lines;
        for (int k = 0; k < 20; ++k)
            lines += list;
        // The last request marks that the reader has handled all the others.
        lines += request("\"done\"", "decks.create", R"({"name":"done-)" + std::to_string(i) + "\"}");
        // Nothing is read from this connection until the end of the test. Its replies fill the
        // socket's buffers, and the core's writer for it stays stuck while the reader takes in the
        // remaining requests.
        busy.back()->send(lines);
    }
    // The marker decks show up in the list once the core has got past the large requests before
    // them. A thousand attempts with a 10 ms pause allow at least ten seconds. call() is used
    // because ok() would stumble over the markers' events on the watcher.
    for (int tries = 0;; ++tries) {
        ASSERT_LT(tries, 1000) << "the busy connections' requests were never handled";
        auto decks = call("decks.list", ""); // the markers' events reach the watcher meanwhile
        if (decks.find("done-0") != std::string::npos && decks.find("done-1") != std::string::npos)
            break;
        std::this_thread::sleep_for(10ms);
    }
    // Reads until 100 ms pass without a line, since the number of lines for the markers isn't
    // fixed. The ping then confirms that the watcher is in step again, which the exact checks
    // below need.
    while (watcher_->next(100ms) == EVENT) // the markers' own events
        ;
    ping(*watcher_);

    // Twenty changes while both writers are stuck behind their replies.
    for (int i = 0; i < 20; ++i)
        ok("settings.update", "{}", true);

    // These connections haven't been read since their first ping, so the first line must be an
    // event. How many follow is left open, and reply() skips them. The hour is still 4 because the
    // twenty updates were empty.
    for (auto& c : idle) {
        EXPECT_EQ(c->next(), EVENT);
        // An idle connection may get more event lines, up to one per change.
        c->send(request("\"drain\"", "settings.get", ""));
        EXPECT_EQ(c->reply(), R"({"id":"drain","result":{"rollover_hour":4}})");
    }
    // Replies keep the order of their requests: the twenty lists, then the marker. The event after
    // them is read with next() and followed by a ping, because reply() would skip a second event
    // and hide that the changes weren't merged.
    for (auto& c : busy) {
        for (int k = 0; k < 20; ++k)
            EXPECT_TRUE(c->reply().starts_with(R"({"id":"big","result":[)")) << k;
        EXPECT_TRUE(c->reply().starts_with(R"({"id":"done","result":{)"));
        // Every change made while the writer was busy is one event line after the replies.
        EXPECT_EQ(c->next(), EVENT);
        ping(*c);
    }
}

TEST_F(DesktopCore, SettingsReadAStoredHourOutsideTheDayAsTheDefault) {
    // Another writer of the library file (an older program, a hand edit) left an hour behind.
    auto store = [&](const char* value) {
        // Writes to the library file directly while the core is running, without any request. The
        // core isn't restarted between the rows, so it must read the hour afresh for each
        // settings.get.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((home() / "kestrin.db").c_str(), &db), SQLITE_OK);
        // The core may hold a lock on the file; SQLite then retries for up to five seconds before
        // it reports an error.
        sqlite3_busy_timeout(db, 5000);
        // The row may not exist at first and does from the second round on, so the statement
        // inserts or overwrites. The value goes in unquoted and is thus stored as a number.
        auto sql = std::string("INSERT INTO meta (key, value) VALUES ('rollover_hour', ") + value +
                   ") ON CONFLICT (key) DO UPDATE SET value = excluded.value";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    };
    // Both ends of the valid range, 0 and 23, are kept, and so is 7. Their nearest neighbours
    // outside, -1 and 24, and the more distant 30 are read as 4.
    const std::pair<const char*, int> cases[] = {{"30", 4}, {"-1", 4},  {"24", 4},
                                                 {"0", 0},  {"23", 23}, {"7", 7}};
    for (auto [stored, read] : cases) {
        store(stored);
        // The false also says that a write from outside has raised no event on the watcher.
        EXPECT_EQ(ok("settings.get", "", false), parse("{\"rollover_hour\":" + std::to_string(read) + "}"))
            << "stored " << stored;
    }
}

TEST_F(DesktopCore, ClientsWorkingAtOnceEachGetTheirRepliesInOrder) {
    auto deck = text_of(ok("decks.create", R"({"name":"Together"})", true).find("id"));
    // 8 clients with 50 cards each make 400 cards, which the list limit of 1000 at the end can
    // hold.
    constexpr int clients = 8, each = 50;
    std::vector<std::thread> threads;
    // One slot per client. Each thread writes only its own, and the slots are read after all
    // threads have joined, so no lock is needed.
    std::vector<std::string> faults(clients);
    for (int t = 0; t < clients; ++t)
        threads.emplace_back([&, t] {
            // Each thread has a connection of its own. t is captured by value because the loop
            // goes on changing it while the threads run.
            Conn conn(home());
            // All requests at once: the core answers them one by one, in order, while the
            // other clients' changes put event lines between the replies.
            std::string lines;
            for (int i = 0; i < each; ++i)
                lines += request(std::to_string(i), "cards.create",
                                 R"({"deck_id":")" + deck + R"(","content":"c)" + std::to_string(t) + "-" +
                                     std::to_string(i) + "\"}");
            conn.send(lines);
            // Stops at the first fault, since one missing reply would put all later ones out of
            // step. The content names its client: "c3-17" must come back to client 3 as the reply
            // with id 17, so a mix-up between connections shows as well as a wrong order.
            for (int i = 0; i < each && faults[t].empty(); ++i) {
                auto reply = parse(conn.reply());
                if (int_of(reply.find("id")) != i || !reply.find("result") ||
                    text_of(reply.find("result")->find("content")) !=
                        "c" + std::to_string(t) + "-" + std::to_string(i))
                    faults[t] = "reply " + std::to_string(i) + ": " + kestrin_core::json::to_text(reply);
            }
        });
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < clients; ++t)
        EXPECT_EQ(faults[t], "") << "client " << t;
    // Events may be merged, so 400 changes can give fewer lines. Reading until 100 ms of silence
    // clears them, however many there are, before the exact checks below.
    while (watcher_->next(100ms) == EVENT)
        ;
    ping(*watcher_);
    EXPECT_EQ(size_of(ok("cards.list", R"({"limit":1000,"deck_id":")" + deck + "\"}", false)),
              std::size_t{clients * each});
}

TEST_F(DesktopCore, LinesThatArentRequestsAreAnsweredWithIdNullAndTheConnectionGoesOn) {
    // An empty message_start leaves the wording open and checks only the code and the null id.
    struct Case {
        std::string line;
        std::string message_start;
    };
    // A request may also be an array of id, method and params; one element is too few and four are
    // too many, but two are enough, as shown below. Nesting counts the request's own object: 127
    // arrays inside it make 128 levels and are refused, while the 126 arrays further down make 127
    // and are answered.
    const Case cases[] = {
        {"not json", ""},
        {"{\"id\":1,\"method\":\"status\"", ""},
        {R"({"id":1,"method":"status","method":"status"})", "duplicate field `method` at line 1 column"},
        {R"({"id":1,"params":{},"params":{}})", "duplicate field `params` at line 1 column"},
        {R"({"id":1})", "missing field `method` at line 1 column"},
        {R"({"id":1,"method":null})", "invalid type: null, expected a string at line 1 column"},
        {R"(["only-id"])", "invalid length 1, expected struct Request with 3 elements at line 1 column"},
        {R"([1,"status",{},4])", ""},
        {"42", ""},
        {R"("status")", ""},
        {R"({"id":1,"method":"status"} {})", ""},
        {std::string(128, '[') + std::string(128, ']'), ""},
        {"{\"id\":1,\"method\":\"status\",\"params\":" + std::string(127, '[') + std::string(127, ']') + "}",
         ""},
    };
    // All rows share one connection, so each row also proves that the bad line before it left the
    // connection usable.
    Conn conn(home());
    for (const auto& c : cases) {
        conn.send(c.line + "\n");
        auto reply = conn.reply();
        // Only the start of the message is compared, up to the word "column", so the exact
        // position stays open. The check after it makes sure that the id is null even where the
        // line had one.
        EXPECT_TRUE(reply.starts_with(R"({"error":{"code":"bad_request","message":")" + c.message_start))
            << c.line.substr(0, 60) << " -> " << reply;
        EXPECT_TRUE(reply.ends_with(R"("},"id":null})")) << c.line.substr(0, 60) << " -> " << reply;
    }
    // Framing: blank lines get no reply, a carriage return before the line feed is dropped,
    // an array request and an object request nested to the limit are answered.
    conn.send("\n   \n\t\r\n\xE2\x80\x83\n"
              R"({"id":5,"method":"settings.get"})"
              "\r\n"
              R"([6,"settings.get"])"
              "\n"
              R"({"id":7,"method":"settings.get","params":)" +
              std::string(126, '[') + std::string(126, ']') + "}\n");
    // The four blank lines, one of them holding just a Unicode space, came before this request. A
    // reply to any of them would arrive here in place of id 5.
    EXPECT_EQ(conn.reply(), R"({"id":5,"result":{"rollover_hour":4}})");
    EXPECT_EQ(conn.reply(), R"({"id":6,"result":{"rollover_hour":4}})");
    EXPECT_EQ(conn.reply(), R"({"id":7,"result":{"rollover_hour":4}})");

    // Bytes that aren't UTF-8 end the connection without a reply; what was queued still goes out.
    conn.send("{\"id\":8,\"method\":\"settings.get\"}\n{\"id\":9,\"\xC3\x28\":1}\n{\"id\":10,\"method\":"
              "\"status\"}\n");
    EXPECT_EQ(conn.reply(), R"({"id":8,"result":{"rollover_hour":4}})");
    // The request with id 10 came after the bad bytes and is never answered. In them, C3 announces
    // a two-byte character, but 28 can't be its second byte.
    EXPECT_EQ(conn.next(), "<end>");

    // A last request without its line feed is still answered.
    Conn last(home());
    last.send(R"({"id":"tail","method":"settings.get"})");
    // The end of the input completes the unfinished line; without it the core would go on waiting
    // for a line feed and no reply would come.
    last.close_write();
    EXPECT_EQ(last.reply(), R"({"id":"tail","result":{"rollover_hour":4}})");
    EXPECT_EQ(last.next(), "<end>");

    ping(*watcher_);
}

TEST_F(DesktopCore, ShutdownAnswersRemovesTheSocketAndEndsTheProgram) {
    // The array as params shows that shutdown, too, takes whatever params it is given.
    caller_->send(request("\"bye\"", "shutdown", "[1,2]"));
    EXPECT_EQ(caller_->reply(), R"({"id":"bye","result":{"ok":true}})");
    // The reply is delivered before the connection closes, so a client can tell an accepted
    // shutdown from a lost core.
    EXPECT_EQ(caller_->next(), "<end>");
    EXPECT_EQ(program_->wait_exit(), 0) << read_file(home() / "app.log");
    // Tells TearDown that there is no program left to stop or wait for.
    program_.reset();
    EXPECT_FALSE(fs::exists(home() / "core.sock"));
    EXPECT_FALSE(Conn(home()).connected());
    // A normal run with an orderly end writes nothing to the log.
    EXPECT_EQ(read_file(home() / "app.log"), "");
}

TEST(DesktopStart, ASecondBackgroundStartHandsOverOrSaysWhichCoreRuns) {
    TempDir home;
    // A core that runs outside the desktop program refuses app.open: the second start says so.
    {
        // This core runs in the test's own process, so the started program meets a core that isn't
        // part of a desktop program.
        auto server = kestrin_core::server::Server::bind(home.path);
        ASSERT_TRUE(server.ok()) << server.error().message;
        auto hosted = std::move(*server).spawn({});
        DesktopProcess second(home.path, home.path / "second.log", {"--background"});
        EXPECT_EQ(second.wait_exit(), 0);
        // The second start has a log of its own, so the message can be compared in full. It ends
        // with 0: a core that is already running isn't a failure.
        EXPECT_EQ(read_file(home.path / "second.log"),
                  "kestrin-desktop: a core is already running for " + home.path.string() + "\n");
        Conn still(home.path);
        ASSERT_TRUE(still.connected()) << "the running core's socket was touched";
        still.send(request("1", "settings.get", ""));
        EXPECT_EQ(still.reply(), R"({"id":1,"result":{"rollover_hour":4}})");
        // This core must have stopped before the next part begins; otherwise the program started
        // below would find it and hand over instead of serving the home itself.
        EXPECT_TRUE(std::move(hosted).stop().ok());
    }
    // A core inside the desktop program brings its window forward: the second start exits quietly.
    DesktopProcess first(home.path, home.path / "app.log", {"--background"});
    // Without this wait the second start could be the quicker one and become the core itself.
    ASSERT_TRUE(serving(home.path));
    DesktopProcess second(home.path, home.path / "second-again.log", {"--background"});
    EXPECT_EQ(second.wait_exit(), 0);
    EXPECT_EQ(read_file(home.path / "second-again.log"), "");
    Conn conn(home.path);
    conn.send(request("1", "shutdown", ""));
    EXPECT_EQ(conn.reply(), R"({"id":1,"result":{"ok":true}})");
    EXPECT_EQ(first.wait_exit(), 0);
}

TEST(DesktopStart, WhatALostCoreLeftAtTheSocketPathIsReplaced) {
    struct Case {
        std::string_view what;
        // Puts the leftover at the given socket path before the program starts.
        std::function<void(const fs::path&)> leave;
    };
    const Case cases[] = {
        {"a socket nobody listens on",
         [](const fs::path& path) {
             // bind creates the file at the path, and closing the descriptor doesn't remove it.
             // What remains is a socket file without a listener, as after a core that was killed.
             int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             std::strcpy(addr.sun_path, path.c_str());
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
             ::listen(fd, 1);
             ::close(fd);
         }},
        {"a plain file", [](const fs::path& path) { std::ofstream(path) << "left over"; }},
    };
    for (const auto& c : cases) {
        TempDir home;
        c.leave(home.path / "core.sock");
        // Makes sure that the starting point is as described: something is at the path, yet
        // nothing accepts a connection there. Otherwise serving() could succeed for the wrong
        // reason.
        ASSERT_TRUE(fs::exists(home.path / "core.sock")) << c.what;
        EXPECT_FALSE(Conn(home.path).connected()) << c.what;

        DesktopProcess program(home.path, home.path / "app.log", {"--background"});
        ASSERT_TRUE(serving(home.path)) << c.what << ": " << read_file(home.path / "app.log");
        struct stat st;
        // lstat looks at the path itself and wouldn't follow a link, so the plain file must really
        // have been replaced by a socket. Mode 0600 lets only the owner read and write it.
        ASSERT_EQ(::lstat((home.path / "core.sock").c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode)) << c.what;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;
        Conn conn(home.path);
        // Both requests go out in one write, and the replies must still come one by one in the
        // same order.
        conn.send(request("1", "status", "") + request("2", "shutdown", ""));
        EXPECT_TRUE(conn.reply().starts_with(R"({"id":1,"result":{"connected":null,"home":)")) << c.what;
        EXPECT_EQ(conn.reply(), R"({"id":2,"result":{"ok":true}})") << c.what;
        EXPECT_EQ(program.wait_exit(), 0) << c.what;
        EXPECT_FALSE(fs::exists(home.path / "core.sock")) << c.what;
    }
}

TEST(DesktopStart, WithoutADisplayTheWindowSaysSoAndEndsWithAFailure) {
    TempDir home;
    // The value is copied because the pointer from getenv needn't stay valid after unsetenv. The
    // started program inherits the environment, so the variable has to be removed before the
    // start; it is put back before the checks, and only if it was set.
    const char* display = std::getenv("DISPLAY");
    const std::string kept = display ? display : "";
    ::unsetenv("DISPLAY");
    // The window's start warms the GPU on a thread of its own: ending before it finishes must
    // still be a clean exit with the reason, not an abort.
    DesktopProcess program(home.path, home.path / "app.log", {});
    const auto code = program.wait_exit(std::chrono::seconds(30));
    if (display)
        ::setenv("DISPLAY", kept.c_str(), 1);
    EXPECT_EQ(code, 1);
    // The log is compared as a whole, so any further message during the early end would fail the
    // test too.
    EXPECT_EQ(read_file(home.path / "app.log"),
              "event loop: no window server session (DISPLAY is not set or its X server can't be reached)\n");
}

} // namespace
