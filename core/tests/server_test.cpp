// The core end to end: a real core bound on a temporary home, reached over its socket by the
// typed client and by hand-written request lines.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "core/client.hpp"
#include "core/client_call.hpp"
#include "core/hub/host/devices.hpp"
#include "core/ipc/socket.hpp"
#include "core/server/server.hpp"
#include "core/server/threads.hpp"

namespace fs = std::filesystem;
using base::test_support::TempDir;
using namespace kestrin_core;
using namespace kestrin_core::server;
using namespace kestrin_core::ipc;
using kestrin_core::client::Client;

namespace {

// A raw connection speaking the line protocol by hand.
class Line {
  public:
    // Connecting happens before the reader exists, because the reader is built on the raw
    // descriptor that `fd_` owns.
    explicit Line(const fs::path& home)
        : fd_(std::move(connect_unix(home / "core.sock").value())), reader_(fd_.get()) {}

    // Callers add the line feed themselves, which lets a test send several lines, half a line or
    // raw bytes in one go. A failed ASSERT returns from this method only, so the test body goes on
    // to its own checks.
    void send(std::string_view bytes) { ASSERT_TRUE(write_all(fd_.get(), bytes).ok()); }
    // The next line the core sends, or "<end>" when it closed the connection.
    [[gnu::noinline]] std::string next() {
        // "<end>" stands for any outcome other than a full line, so a failed read looks the same
        // to a test as an orderly close.
        std::string line;
        auto got = reader_.next(line);
        if (!got || *got != LineReader::Got::Line)
            return "<end>";
        return line;
    }
    // The next line that isn't a change event.
    [[gnu::noinline]] std::string reply() {
        // The loop can't spin on a closed connection: `next` then gives "<end>", which isn't the
        // event text and is returned.
        for (;;) {
            auto line = next();
            if (line != R"({"event":"changed"})")
                return line;
        }
    }
    // Closes the sending half only. The core sees the end of its input while its replies can still
    // be read here.
    void close_write() { ::shutdown(fd_.get(), SHUT_WR); }

  private:
    // Must stay declared before `reader_`: members are initialized in declaration order, and the
    // reader's initializer calls `fd_.get()`.
    Fd fd_;
    LineReader reader_;
};

// GoogleTest builds a new fixture object for each test, so a test starts with an empty home and
// its own running core, and nothing it writes reaches the next one.
class CoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto server = Server::bind(home());
        ASSERT_TRUE(server.ok()) << server.error().message;
        // `spawn` is called on an rvalue and uses up the bound server; from here on `hosted_` is
        // the handle to the running core.
        hosted_.emplace(std::move(*server).spawn({}));
    }
    void TearDown() override {
        // Empty when `SetUp` failed, since GoogleTest still runs `TearDown` then, or when a test
        // stopped the core itself. Such a test has to reset `hosted_`, or the core would be
        // stopped a second time here.
        if (hosted_) {
            EXPECT_TRUE(std::move(*hosted_).stop().ok());
        }
    }
    const fs::path& home() const { return dir_.path; }
    Client client() {
        // Opens a new connection on each call, which matters to the tests that count open
        // connections.
        auto c = Client::connect(home());
        EXPECT_TRUE(c.ok()) << c.error().message;
        return std::move(*c);
    }

    // Declared before `hosted_` so that it is destroyed after it: the handle to the core goes
    // first, then the directory it was serving.
    TempDir dir_;
    std::optional<Hosted> hosted_;
};

// Sixteen clients adding to one new deck by name at the same moment end with one deck.
TEST_F(CoreTest, ConcurrentCreateOrExistingMakesOneDeck) {
    constexpr int CLIENTS = 16;
    // Sized up front, so the threads each write an element of their own and need no lock.
    std::vector<std::string> ids(CLIENTS);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int n = 0; n < CLIENTS; ++n)
        threads.emplace_back([&, n] {
            Client c = client();
            // A thread counts itself only once it is connected. All sixteen then leave the loop
            // together, so that the create requests overlap instead of trailing the connection
            // setup.
            ++ready;
            while (ready.load() < CLIENTS)
                std::this_thread::yield();
            // The last field, `true`, is what lets a call succeed with the existing deck when
            // another thread made "Fresh" first.
            auto deck = client::call(c, protocol::methods::DECKS_CREATE,
                                     protocol::NewDeck{"Fresh", std::nullopt, true});
            // A failed ASSERT in a lambda leaves only that lambda; the other threads run on and
            // are still joined.
            ASSERT_TRUE(deck.ok()) << deck.error().message;
            ids[n] = deck->id;
        });
    // The ids may be read only after the joins, which order the threads' writes before the
    // comparison.
    for (auto& t : threads)
        t.join();
    for (const std::string& id : ids)
        EXPECT_EQ(id, ids[0]);
    auto decks = client().decks();
    ASSERT_TRUE(decks.ok());
    int named = 0;
    // Adds 1 for a matching name and 0 otherwise. Equal ids alone wouldn't show a duplicate left
    // in the library, so the stored decks are counted too.
    for (const auto& d : *decks)
        named += d.deck.name == "Fresh";
    EXPECT_EQ(named, 1);
}

TEST_F(CoreTest, ASecondBindOfTheHomeIsRefusedAndLeavesTheSocketAlone) {
    auto second = Server::bind(home());
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().code, base::Code::AlreadyRunning);
    EXPECT_EQ(second.error().message, "a core is already running for " + home().string());
    // A new client finds the core by path, so this would fail if the refused bind had removed or
    // replaced the socket file.
    EXPECT_TRUE(client().settings().ok());
}

TEST_F(CoreTest, TheSocketIsPrivateToItsUser) {
    struct stat st;
    // `lstat` doesn't follow links, so a symbolic link at this path would fail the socket check
    // below.
    ASSERT_EQ(::lstat((home() / "core.sock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask drops the file type and keeps the permission bits: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CoreTest, RequestLinesGetTheirReplies) {
    // Replies are compared as whole text, so key order counts as well: "error" comes before "id",
    // and "id" before "result".
    struct Case {
        std::string line;
        std::string reply;
    };
    // An id can be any JSON value and comes back as sent, or as null when absent. The array form
    // is id, method, params, and the params may be left out. A carriage return before the line
    // feed and unknown fields are accepted, while method names are case-sensitive. In the last
    // case 300 is refused because a u8 ends at 255.
    const Case cases[] = {
        {R"({"id":1,"method":"settings.get"})", R"({"id":1,"result":{"rollover_hour":4}})"},
        {"{\"id\":2,\"method\":\"settings.get\"}\r", R"({"id":2,"result":{"rollover_hour":4}})"},
        {R"({"method":"settings.get"})", R"({"id":null,"result":{"rollover_hour":4}})"},
        {R"({"id":"a b","method":"settings.get","extra":[1,{"x":2}]})",
         R"({"id":"a b","result":{"rollover_hour":4}})"},
        {R"(["x","settings.get"])", R"({"id":"x","result":{"rollover_hour":4}})"},
        {R"([{"k":1},"settings.get",null])", R"({"id":{"k":1},"result":{"rollover_hour":4}})"},
        {R"({"id":7,"method":"Status"})",
         R"({"error":{"code":"unknown_method","message":"unknown method Status"},"id":7})"},
        {R"({"id":8,"method":"cards.get"})",
         R"({"error":{"code":"invalid_params","message":"missing field `id`"},"id":8})"},
        {R"({"id":9,"method":"app.open"})",
         R"({"error":{"code":"unsupported","message":"this core isn't running in the desktop app"},"id":9})"},
        {R"({"id":10,"method":"import.mochi","params":{"path":"rel/x.mochi"}})",
         R"({"error":{"code":"invalid_params","message":"path must be absolute"},"id":10})"},
        {R"({"id":11,"method":"sync.login","params":{"name":"phone"}})",
         "{\"error\":{\"code\":\"invalid_params\",\"message\":\"sync.login pairs with a hub: pass its ticket "
         "(`kestrin sync login --hub \xE2\x80\xA6`)\"},\"id\":11}"},
        {R"({"id":12,"method":"sync.now"})",
         R"({"error":{"code":"not_signed_in","message":"run sync.login first"},"id":12})"},
        {R"({"id":13,"method":"settings.update","params":{"rollover_hour":300}})",
         R"({"error":{"code":"invalid_params","message":"invalid value: integer `300`, expected u8"},"id":13})"},
    };
    // One connection serves all the cases, so an error reply must leave it usable for the next
    // request.
    Line conn(home());
    for (const auto& c : cases) {
        conn.send(c.line + "\n");
        EXPECT_EQ(conn.reply(), c.reply) << c.line;
    }
}

TEST_F(CoreTest, LinesThatArentRequestsGetBadRequestAndTheConnectionGoesOn) {
    // The reply's id is null even where the line holds a readable one, as in `{"id":1}`: the line
    // is refused as a whole before it counts as a request. The last entry is well-formed JSON
    // nested 200 deep, and it too must get a reply.
    const std::string lines[] = {
        "not json",
        R"({"id":1,"method":"status","method":"status"})",
        R"({"id":1})",
        R"({"id":1,"method":5})",
        R"(["only-id"])",
        R"([1,"status",{},4])",
        R"(42)",
        R"({"id":1,"method":"status"} trailing)",
        std::string(200, '[') + std::string(200, ']'),
    };
    Line conn(home());
    for (const auto& line : lines) {
        conn.send(line + "\n");
        auto reply = conn.reply();
        // Searching backwards from position 0 can match only at position 0, which makes this a
        // starts-with test.
        EXPECT_EQ(reply.rfind(R"({"error":{"code":"bad_request","message":")", 0), 0u)
            << line << " -> " << reply;
        EXPECT_TRUE(reply.ends_with(R"("},"id":null})")) << line << " -> " << reply;
    }
    // Three lines of nothing but whitespace come before the request. The next reply carries id 5,
    // so blank lines are skipped without an answer.
    conn.send("\n   \n\t\r\n"
              R"({"id":5,"method":"settings.get"})"
              "\n");
    EXPECT_EQ(conn.reply(), R"({"id":5,"result":{"rollover_hour":4}})");
}

TEST_F(CoreTest, BadRequestMessagesNameTheFaultAndWhereItIs) {
    struct Case {
        std::string line;
        std::string message;
    };
    // The expected texts stop at the word "column", which leaves the exact column open. The line
    // is 1 in all of them because a request is parsed on its own, whatever came before it on the
    // connection.
    const Case cases[] = {
        {R"({"id":1,"method":"status","method":"status"})", "duplicate field `method` at line 1 column"},
        {R"({"id":1})", "missing field `method` at line 1 column"},
        {R"({"id":1,"method":5})", "invalid type: integer `5`, expected a string at line 1 column"},
        {R"(["only-id"])", "invalid length 1, expected struct Request with 3 elements at line 1 column"},
    };
    Line conn(home());
    for (const auto& c : cases) {
        conn.send(c.line + "\n");
        auto reply = conn.reply();
        EXPECT_NE(reply.find(c.message), std::string::npos) << c.line << " -> " << reply;
    }
}

TEST_F(CoreTest, TextThatIsntUtf8EndsTheConnectionWithoutAReply) {
    Line conn(home());
    // The bytes FF and FE can't occur in UTF-8. All three lines go out in one write, so the valid
    // third one may already have arrived when the second ends the connection, and it must still
    // get no reply.
    conn.send("{\"id\":1,\"method\":\"settings.get\"}\n\xFF\xFE\n{\"id\":2,\"method\":\"settings.get\"}\n");
    EXPECT_EQ(conn.reply(), R"({"id":1,"result":{"rollover_hour":4}})");
    EXPECT_EQ(conn.next(), "<end>");
}

TEST_F(CoreTest, ALastRequestWithoutLineFeedIsStillAnswered) {
    Line conn(home());
    conn.send(R"({"id":1,"method":"settings.get"})");
    // With no line feed sent, the end of input is all that tells the core the request is complete.
    conn.close_write();
    EXPECT_EQ(conn.reply(), R"({"id":1,"result":{"rollover_hour":4}})");
    EXPECT_EQ(conn.next(), "<end>");
}

TEST_F(CoreTest, AChangeReachesEveryConnectionAsOneEventLine) {
    auto c = client();
    Line watcher(home());
    // A connection hears events once its reader has registered it: a reply proves that.
    watcher.send(R"({"id":1,"method":"settings.get"})"
                 "\n");
    ASSERT_EQ(watcher.next(), R"({"id":1,"result":{"rollover_hour":4}})");

    auto deck = c.create_deck("Spanish", std::nullopt);
    ASSERT_TRUE(deck.ok()) << deck.error().message;
    // Uses `next` because `reply` would skip the very line this test waits for.
    EXPECT_EQ(watcher.next(), R"({"event":"changed"})");
    // settings.update tells local clients even when it changes nothing.
    ASSERT_TRUE(c.update_settings({}).ok());
    EXPECT_EQ(watcher.next(), R"({"event":"changed"})");
}

TEST_F(CoreTest, TheEventStreamSignalsChanges) {
    auto c = client();
    auto events = c.events();
    ASSERT_TRUE(events.ok());
    // The stream's connection registers on its own thread: keep changing until it hears one.
    std::atomic<bool> heard{false};
    // An event sent before the stream has registered is lost, so a single change could leave
    // `next` waiting forever. The thread uses a client of its own and repeats the update, pausing
    // 5 ms after each success.
    std::thread changer([&] {
        auto other = client();
        while (!heard)
            if (other.update_settings({}).ok())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    EXPECT_TRUE(events->next());
    // Set even when `next` returned false, so the changer always gets its signal to leave and the
    // join can't hang on a failed check.
    heard = true;
    changer.join();
}

TEST_F(CoreTest, ShutdownAnswersThenStopsServing) {
    Line other(home());
    Line asker(home());
    // The params `[1,2]` mean nothing to this method and must not make it fail.
    asker.send(R"({"id":1,"method":"shutdown","params":[1,2]})"
               "\n");
    EXPECT_EQ(asker.reply(), R"({"id":1,"result":{"ok":true}})");
    EXPECT_EQ(asker.next(), "<end>");
    // The reply goes out before the socket file is gone, so the removal is polled for: at most 200
    // rounds of 10 ms, about two seconds.
    for (int i = 0; i < 200 && fs::exists(home() / "core.sock"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(home() / "core.sock"));
    EXPECT_EQ(Client::connect(home()).error().code, base::Code::CoreUnavailable);
    // A connection open before the stop is still served until its client leaves.
    other.send(R"({"id":2,"method":"settings.get"})"
               "\n");
    EXPECT_EQ(other.reply(), R"({"id":2,"result":{"rollover_hour":4}})");
    // The lock is free again: the home can be bound anew.
    EXPECT_TRUE(std::move(*hosted_).stop().ok());
    // Leaves nothing for `TearDown` to stop, since the handle was used up by the `stop` above.
    hosted_.reset();
    EXPECT_TRUE(Server::bind(home()).ok());
}

TEST(CoreBind, RemovesASocketLeftBehindButNotAFolderInItsPlace) {
    TempDir dir;
    {
        // Binding alone creates the socket file and takes the home's lock. Leaving the scope gives
        // back the lock but not the file.
        auto stale = Server::bind(dir.path);
        ASSERT_TRUE(stale.ok());
    } // dropped without serving: the socket file stays, as after a crash
    ASSERT_TRUE(fs::exists(dir.path / "core.sock"));
    {
        auto again = Server::bind(dir.path);
        ASSERT_TRUE(again.ok()) << again.error().message;
    }
    fs::remove(dir.path / "core.sock");
    // The folder has a child, so a plain remove, which deletes empty directories too, can't clear
    // it out of the way.
    fs::create_directories(dir.path / "core.sock" / "inside");
    auto blocked = Server::bind(dir.path);
    ASSERT_FALSE(blocked.ok());
    // An I/O error, not `AlreadyRunning`: the lock was free and only the path was blocked.
    EXPECT_EQ(blocked.error().code, base::Code::Io);
    fs::remove_all(dir.path / "core.sock");
    EXPECT_TRUE(Server::bind(dir.path).ok()); // the failed bind released the lock
}

TEST(CoreBind, HostedStopReturnsAfterAnOrderlyStop) {
    // A socket file removed under a running program (a deleted home, a temp cleaner) must not
    // leave its quit waiting forever for an accept no one can wake by path.
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "socket removed" : "socket kept");
        TempDir dir;
        auto server = Server::bind(dir.path);
        ASSERT_TRUE(server.ok());
        // Set by the callback given to `spawn`, which must have run by the time `stop` returns. It
        // is declared before `hosted` so that it outlives the core that refers to it.
        std::atomic<bool> exited = false;
        auto hosted = std::move(*server).spawn([&] { exited = true; });
        // This client stays connected throughout, so `stop` also has to return while a connection
        // is open.
        auto c = Client::connect(dir.path);
        ASSERT_TRUE(c.ok());
        if (removed)
            fs::remove(dir.path / "core.sock");
        // Stopping on a second thread lets the wait be bounded, so a hang becomes a reported
        // failure.
        auto stopped = std::async(std::launch::async, [&] { return std::move(hosted).stop(); });
        if (stopped.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "stop is still waiting for the core thread";
            // Returning from the test would hang as well, because the destructor of a future from
            // `std::async` waits for its task.
            std::_Exit(1); // the stuck thread can't be joined
        }
        EXPECT_TRUE(stopped.get().ok());
        EXPECT_TRUE(exited);
        EXPECT_FALSE(fs::exists(dir.path / "core.sock"));
    }
}

} // namespace

namespace {

TEST_F(CoreTest, StatusAnswersItsExactRecord) {
    Line conn(home());
    conn.send(R"({"id":1,"method":"status"})"
              "\n");
    // The whole record is compared, so a new field or another version string changes this text.
    // The home path is pasted in as it is, which works as long as it needs no JSON escaping.
    EXPECT_EQ(
        conn.reply(),
        R"({"id":1,"result":{"connected":null,"home":")" + home().string() +
            R"(","hosting":false,"last_sync":null,"server":null,"signed_in":false,"sync_error":null,"version":"0.0.0-dev-6"}})");
}

TEST_F(CoreTest, TheTypedClientDrivesTheStudyLoop) {
    auto c = client();
    auto deck = c.create_deck("Spanish", std::nullopt);
    ASSERT_TRUE(deck.ok()) << deck.error().message;
    auto sub = c.create_deck("Verbs", deck->id);
    ASSERT_TRUE(sub.ok()) << sub.error().message;
    EXPECT_EQ(sub->parent_id, deck->id);

    // A line of `---` separates the sides: this content gives "hablar" and "to speak", while the
    // stored content keeps the separator.
    auto card = c.create_card({sub->id, "hablar\n---\nto speak", {"verb", "ar"}});
    ASSERT_TRUE(card.ok()) << card.error().message;
    EXPECT_EQ(card->sides, (std::vector<std::string>{"hablar", "to speak"}));
    EXPECT_EQ(c.card(card->card.id)->card.content, "hablar\n---\nto speak");

    // The query names the parent deck, though the card was put in "Verbs": listing a deck takes in
    // its subdecks.
    protocol::CardQuery in_deck;
    in_deck.deck_id = deck->id;
    auto listed = c.cards(in_deck);
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].card.id, card->card.id);

    auto decks = c.decks();
    ASSERT_TRUE(decks.ok()) << decks.error().message;
    EXPECT_GE(decks->size(), 2u);

    auto tags = c.tags(deck->id);
    ASSERT_TRUE(tags.ok()) << tags.error().message;
    // Every tag is listed; the deck's own come first.
    ASSERT_GE(tags->size(), 2u);
    // The card was created with "verb" before "ar", so the deck's tags come back sorted, and those
    // of its subdeck count as its own.
    EXPECT_EQ((*tags)[0].tag, "ar");
    EXPECT_EQ((*tags)[1].tag, "verb");

    auto next = c.next_review(sub->id);
    ASSERT_TRUE(next.ok()) << next.error().message;
    ASSERT_TRUE(next->card);
    EXPECT_EQ(next->card->card.id, card->card.id);

    auto answered = c.answer(card->card.id, true, 1200);
    ASSERT_TRUE(answered.ok()) << answered.error().message;
    auto history = c.history(card->card.id);
    ASSERT_TRUE(history.ok()) << history.error().message;
    ASSERT_EQ(history->reviews.size(), 1u);
    EXPECT_EQ(history->reviews[0].review.duration_ms, 1200);

    // An empty list is a value and clears the tags, whereas `nullopt` gives no value for a field.
    auto updated = c.update_card({card->card.id, std::nullopt, std::vector<std::string>{}, std::nullopt});
    ASSERT_TRUE(updated.ok()) << updated.error().message;
    EXPECT_TRUE(updated->card.tags.empty());

    auto settings = c.update_settings({6});
    ASSERT_TRUE(settings.ok()) << settings.error().message;
    EXPECT_EQ(settings->rollover_hour, 6);
    // Read again with a separate request, to show that the new hour was stored and not just
    // echoed.
    EXPECT_EQ(c.settings()->rollover_hour, 6);

    ASSERT_TRUE(c.delete_card(card->card.id).ok());
    auto gone = c.card(card->card.id);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().code, base::Code::NotFound);

    // `call` takes a method by name with hand-built JSON and returns the raw result, so these two
    // checks look at the wire form itself.
    auto stats =
        c.call("stats", kestrin_core::json::Value(kestrin_core::json::Object{{"deck_id", deck->id}}));
    ASSERT_TRUE(stats.ok()) << stats.error().message;
    EXPECT_TRUE(stats->find("reviews_today"));
    auto removed =
        c.call("decks.delete", kestrin_core::json::Value(kestrin_core::json::Object{{"id", sub->id}}));
    ASSERT_TRUE(removed.ok()) << removed.error().message;
    EXPECT_EQ(*removed, kestrin_core::json::Value(kestrin_core::json::Object{{"ok", true}}));
}

TEST_F(CoreTest, MethodErrorsComeBackUnchanged) {
    auto c = client();
    struct Case {
        std::string method;
        kestrin_core::json::Value params;
        std::string code;
        std::string message;
    };
    // An empty code marks a call that must succeed: `sync.logout` is fine without being signed in.
    // A duration of 1.5 is refused instead of rounded, and port 70000 is past the u16 limit of
    // 65535.
    const Case cases[] = {
        {"Status", kestrin_core::json::Value(), "unknown_method", "unknown method Status"},
        {"cards.get", kestrin_core::json::Value(), "invalid_params", "missing field `id`"},
        {"cards.get", kestrin_core::json::Value(kestrin_core::json::Object{{"id", "NOPE"}}), "not_found",
         "card NOPE not found"},
        {"cards.create", kestrin_core::json::Value(kestrin_core::json::Object{{"cards", nullptr}}),
         "invalid_params", "invalid type: null, expected a sequence"},
        {"review.answer",
         kestrin_core::json::Value(
             kestrin_core::json::Object{{"card_id", "X"}, {"remembered", true}, {"duration_ms", 1.5}}),
         "invalid_params", "invalid type: floating point `1.5`, expected i64"},
        {"web.enable", kestrin_core::json::Value(kestrin_core::json::Object{{"port", 70000}}),
         "invalid_params", "invalid value: integer `70000`, expected u16"},
        {"app.open", kestrin_core::json::Value(), "unsupported",
         "this core isn't running in the desktop app"},
        {"sync.logout", kestrin_core::json::Value(), "", ""},
    };
    for (const auto& t : cases) {
        auto got = c.call(t.method, t.params);
        if (t.code.empty()) {
            EXPECT_TRUE(got.ok()) << t.method;
            continue;
        }
        ASSERT_FALSE(got.ok()) << t.method;
        // Building the expected error from its wire code and text compares the two as a whole, so
        // neither may be altered on the way through the client.
        EXPECT_EQ(got.error(), Error::from_wire(t.code, t.message)) << t.method;
    }
}

TEST_F(CoreTest, HostingAndWebAccessAreKeptButNotStartedOutsideTheDesktopProgram) {
    auto c = client();
    auto host = c.host_enable();
    ASSERT_TRUE(host.ok()) << host.error().message;
    EXPECT_TRUE(host->enabled);
    // `enabled` is the saved choice and `running` is what happens now. Outside the desktop program
    // the two differ, and `error` says why without making the call fail.
    EXPECT_FALSE(host->running);
    EXPECT_EQ(host->error, "only the desktop app hosts devices; open it to start");
    EXPECT_FALSE(host->endpoint_id); // the status never creates the node key
    EXPECT_FALSE(fs::exists(home() / "node.key"));

    auto ticket = c.host_pair();
    ASSERT_FALSE(ticket.ok());
    EXPECT_EQ(ticket.error(),
              Error(base::Code::HostFailed, "only the desktop app hosts devices; open it to start"));
    // `hosting` in the status follows the saved choice, since no host is running here. The login
    // below is tried in this same state, so both have to come before `host_disable`.
    EXPECT_TRUE(c.status()->hosting);
    auto login =
        c.call("sync.login", kestrin_core::json::Value(kestrin_core::json::Object{{"hub", "zvtkt1abc"}}));
    ASSERT_FALSE(login.ok());
    EXPECT_EQ(login.error().code, base::Code::Conflict);

    auto off = c.host_disable();
    ASSERT_TRUE(off.ok()) << off.error().message;
    EXPECT_FALSE(off->enabled);
    EXPECT_FALSE(off->error);

    auto web = c.web_enable({});
    ASSERT_TRUE(web.ok()) << web.error().message;
    EXPECT_TRUE(web->enabled);
    EXPECT_FALSE(web->running);
    EXPECT_EQ(web->bind, "0.0.0.0");
    EXPECT_EQ(web->port, 8787);
    ASSERT_TRUE(web->token);
    EXPECT_EQ(web->token->size(), 35u);
    EXPECT_EQ(web->error, "only the desktop app serves web access; open it to start");

    // Gives only a port. The address and the token must stay as they were.
    auto moved = c.web_enable({9000, std::nullopt});
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved->port, 9000);
    EXPECT_EQ(moved->bind, "0.0.0.0");
    EXPECT_EQ(moved->token, web->token);

    auto disabled = c.web_disable();
    ASSERT_TRUE(disabled.ok());
    EXPECT_FALSE(disabled->enabled);
    EXPECT_FALSE(disabled->error);
    // Disabling keeps the token, so it is still the one from the first enable.
    EXPECT_EQ(c.web_status()->token, web->token);
}

TEST(CoreDesktop, AppOpenRunsTheHookAndWebAccessReportsWhyItIsNotRunning) {
    TempDir dir;
    auto server = Server::bind(dir.path);
    ASSERT_TRUE(server.ok());
    std::atomic<int> opened{0};
    // Hooks and roles are set before `spawn`, which uses up the server. `serve_web` and
    // `host_devices` are what make a failed start an error here, where the fixture's core reports
    // "enabled but not running".
    server->on_open([&] { ++opened; });
    server->on_open([] { std::abort(); }); // only the first hook counts
    server->serve_web(std::nullopt);
    server->host_devices();
    auto hosted = std::move(*server).spawn({});
    {
        auto c = Client::connect(dir.path);
        ASSERT_TRUE(c.ok());
        EXPECT_TRUE(c->open_app().ok());
        // Checked right after the reply, so the hook must have run before `open_app` returns.
        EXPECT_EQ(opened, 1);
        // Inside the desktop program a failed start is an error: here the port is taken.
        Fd taken(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in any{};
        // Address and port stay zero, so the kernel picks a free port on all interfaces.
        // `getsockname` then reads that port back, and `ntohs` turns it into host byte order for
        // the request.
        any.sin_family = AF_INET;
        ASSERT_EQ(::bind(taken.get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        ASSERT_EQ(::listen(taken.get(), 1), 0);
        socklen_t len = sizeof any;
        ::getsockname(taken.get(), reinterpret_cast<sockaddr*>(&any), &len);
        auto web = c->web_enable({ntohs(any.sin_port), std::nullopt});
        ASSERT_FALSE(web.ok());
        EXPECT_EQ(web.error().code, base::Code::WebFailed);
        // ... and here the node key can't be read.
        std::filesystem::create_directory(dir.path / "node.key");
        // A directory in place of the key file can't be read as a file even by root, for whom
        // permission bits wouldn't be enough.
        auto host = c->host_enable();
        ASSERT_FALSE(host.ok());
        EXPECT_EQ(host.error().code, base::Code::HostFailed);
    }
    EXPECT_TRUE(std::move(hosted).stop().ok());
}

} // namespace

namespace {

TEST_F(CoreTest, ImportReadsTheExportAndWritesItIntoTheLibrary) {
    auto c = client();
    auto file = home() / "export.edn";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the import reads it.
    std::ofstream(file)
        << R"({:decks [{:id "d1" :name "Imported"}] :cards [{:deck-id "d1" :content "hola"}]})";
    auto imported = c.import_mochi(file, std::nullopt);
    ASSERT_TRUE(imported.ok()) << imported.error().message;
    ASSERT_EQ(imported->decks.size(), 1u);
    EXPECT_EQ(imported->decks[0].name, "Imported");
    EXPECT_EQ(imported->cards, 1u);

    // Cut off inside the decks vector. Input that can't be parsed counts as the caller's error,
    // not as an I/O failure.
    std::ofstream(home() / "broken.edn") << "{:decks [";
    auto broken = c.import_mochi(home() / "broken.edn", std::nullopt);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().code, base::Code::InvalidParams);
}

} // namespace

namespace {

TEST_F(CoreTest, PairedDevicesAreListedAndRemovedWhileNoHostRuns) {
    // The devices are written straight to the home after the core has started, so the status below
    // must pick up entries that weren't there at startup.
    auto devices = hub::host::devices::Devices::load(home());
    ASSERT_TRUE(devices.ok());
    ASSERT_TRUE(devices->add({"dev-1", "phone", 1000}).ok());
    ASSERT_TRUE(devices->add({"dev-2", "tablet", 2000}).ok());

    Line conn(home());
    conn.send(R"({"id":1,"method":"host.status"})"
              "\n");
    EXPECT_EQ(
        conn.reply(),
        R"({"id":1,"result":{"devices":[{"added_at":1000,"connected":false,"id":"dev-1","last_sync":null,"name":"phone"},)"
        R"({"added_at":2000,"connected":false,"id":"dev-2","last_sync":null,"name":"tablet"}],)"
        R"("enabled":false,"endpoint_id":null,"error":null,"running":false}})");

    auto c = client();
    // Removal goes by name here and returns the removed record. The second attempt finds no
    // "phone" and must say so, leaving the tablet alone.
    auto removed = c.host_remove("phone");
    ASSERT_TRUE(removed.ok()) << removed.error().message;
    EXPECT_EQ(removed->id, "dev-1");
    auto missing = c.host_remove("phone");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, base::Code::NotFound);
    auto status = c.host_status();
    ASSERT_TRUE(status.ok());
    ASSERT_EQ(status->devices.size(), 1u);
    EXPECT_EQ(status->devices[0].device.name, "tablet");
}

} // namespace

namespace {

// Waits until `done` holds; the bound is only a guard against a hang, never a deadline.
template <class F>
bool eventually(F done) {
    // Checks before it sleeps, so a condition that already holds costs no wait. The bound is 5000
    // rounds of 2 ms, at least 10 seconds, with one last check after the final sleep.
    for (int i = 0; i < 5000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// The socket server with its limits lowered, restored after each test.
class CoreLimitsTest : public CoreTest {
  protected:
    void TearDown() override {
        // Limits and the armed thread failure are set through free functions and would outlive
        // this fixture's core, so they are put back before the base class stops it. The base
        // `TearDown` has to be called explicitly because this one overrides it.
        fail_thread_start(0);
        set_limits({});
        CoreTest::TearDown();
    }
    // Reads through `hosted_`, so it can't be used after a test has reset it.
    std::size_t open() { return hosted_->core->open_connections(); }
};

TEST_F(CoreLimitsTest, AClientThatGoesHasItsUnreadRequestsDroppedUnrun) {
    // The budget is 16384 bytes. The 40 cards below hold 4000 characters each, 160,000 in all, so
    // a single unread listing goes far past it.
    set_limits({.max_connections = 256, .reply_budget = 16 << 10});
    auto c = client();
    auto deck = c.create_deck("Big", std::nullopt);
    ASSERT_TRUE(deck.ok());
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(c.create_card({deck->id, std::string(4000, char('a' + i % 26)), {}}).ok());
    auto before = c.decks();
    ASSERT_TRUE(before.ok());
    {
        // Big replies it never reads, each followed by a write of its own; then it leaves.
        Line greedy(home());
        std::string lines;
        // The decks are named D0 to D199, all different, so the growth in the deck count shows how
        // many of the writes ran.
        for (int i = 0; i < 200; ++i)
            lines += R"({"id":1,"method":"cards.list","params":{"limit":40}})"
                     "\n"
                     R"({"id":2,"method":"decks.create","params":{"name":"D)" +
                     std::to_string(i) + "\"}}\n";
        greedy.send(lines);
    }
    ASSERT_TRUE(eventually([&] { return open() == 1; })); // only `c` is left
    auto after = c.decks();
    ASSERT_TRUE(after.ok());
    // Its reader stopped once the unread replies filled the budget, and never ran the rest.
    EXPECT_LT(after->size() - before->size(), 20u);
}

TEST_F(CoreLimitsTest, ConnectionsPastTheCapAreTurnedAwayWithTheReason) {
    set_limits({.max_connections = 3});
    std::vector<std::unique_ptr<Line>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<Line>(home()));
        held.back()->send(R"({"id":1,"method":"settings.get"})"
                          "\n");
        // Waiting for the reply makes sure this connection holds its slot before the next one is
        // opened.
        ASSERT_EQ(held.back()->reply(), R"({"id":1,"result":{"rollover_hour":4}})");
    }
    Line extra(home());
    // Nothing was sent on this connection: the refusal comes unasked, which is why its id is null.
    EXPECT_EQ(extra.next(),
              R"({"error":{"code":"busy","message":"too many open connections; try again"},"id":null})");
    EXPECT_EQ(extra.next(), "<end>");
    auto typed = Client::connect(home());
    // Connecting still succeeds past the cap. The typed client learns of the refusal with its
    // first call, which returns it as that call's error.
    ASSERT_TRUE(typed.ok());
    auto refused = typed->settings();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, base::Code::Busy);
    EXPECT_EQ(refused.error().message, "too many open connections; try again");

    held.pop_back(); // a slot frees once its reader has ended
    ASSERT_TRUE(eventually([&] { return open() == 2; }));
    EXPECT_TRUE(client().settings().ok());
}

TEST_F(CoreLimitsTest, AThreadThatCantStartFailsOnlyItsConnection) {
    // The raw strings use the delimiter `x` because the text contains a closing parenthesis
    // followed by a quote, which would end a plain raw string.
    const std::string no_thread =
        R"x({"error":{"code":"internal","message":"couldn't start a thread for this connection: )x"
        R"x(Resource temporarily unavailable (os error 11)"},"id":null})x";
    for (int nth : {1, 2}) { // the reader's thread, then the writer's
        // Armed before connecting, as the threads start when the connection comes in. With 2 the
        // first thread does start, and the client must still see the same message and the same
        // close.
        fail_thread_start(nth);
        Line doomed(home());
        EXPECT_EQ(doomed.next(), no_thread) << nth;
        EXPECT_EQ(doomed.next(), "<end>") << nth;
        // The failed connection has to give its slot back, or repeated failures would use up the
        // cap.
        ASSERT_TRUE(eventually([&] { return open() == 0; })) << nth;
        EXPECT_TRUE(client().settings().ok()) << nth;
    }
    // The core never stopped: it stops in order, not as a fault.
    EXPECT_TRUE(std::move(*hosted_).stop().ok());
    // The core is already stopped, so `TearDown` must find nothing left to stop.
    hosted_.reset();
}

} // namespace
