// The typed client against a scripted core: what it sends, which lines it skips, and how it
// reads replies and failures.

#include <sys/socket.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "core/client.hpp"
#include "core/ipc/socket.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "core/model/records_json.hpp"
#include "core/protocol_json.hpp"

namespace fs = std::filesystem;
using base::test_support::TempDir;
using namespace kestrin_core;
using kestrin_core::Fd;
using kestrin_core::client::Client;
using kestrin_core::ipc::LineReader;

namespace {

// A core that answers each request line it reads with the next scripted text (any number of
// lines, written as given) and records the request lines. An answer of "<close>" closes.
class ScriptedCore {
  public:
    // The socket is bound and listening before the constructor returns, so a test may connect at
    // once; the connection waits in the backlog until the thread accepts it.
    ScriptedCore(const fs::path& home, std::vector<std::string> answers) : answers_(std::move(answers)) {
        sockaddr_un addr;
        EXPECT_TRUE(ipc::socket_address(home / "core.sock", addr));
        listener_ = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(listener_.get(), 8), 0);
        // The thread works on this object's members, which is why the destructor has to join it
        // before they go.
        thread_ = std::thread([this] { serve(); });
    }
    // The join returns only when serve does, so a test must have connected a client, or accept
    // waits forever. Declare the client after the core: it is then destroyed first, and its
    // closing ends the thread.
    ~ScriptedCore() {
        if (thread_.joinable())
            thread_.join();
    }

    // The request lines read, once the client is gone.
    const std::vector<std::string>& requests() {
        // After the join the thread has made its last write to requests_, so the list is complete
        // and can be read without a lock. If the script doesn't end in "<close>", the client must
        // be gone before this call, or the join waits for it. A later call finds nothing to join
        // and returns the same list.
        if (thread_.joinable())
            thread_.join();
        return requests_;
    }

  private:
    void serve() {
        // Takes a single connection. The descriptor is local, so every return below also closes
        // the connection, which is how "<close>" works.
        Fd conn(::accept(listener_.get(), nullptr, nullptr));
        LineReader reader(conn.get());
        std::string line;
        // Each scripted text waits for one request line, so unasked lines such as events are sent
        // together with the reply they come before.
        for (const auto& answer : answers_) {
            auto got = reader.next(line);
            if (!got || *got != LineReader::Got::Line)
                return;
            // Recorded before the script is acted on, so a request answered with "<close>" can
            // still be checked.
            requests_.push_back(line);
            if (answer == "<close>")
                return;
            if (!ipc::write_all(conn.get(), answer))
                return;
        }
        // Once the script is used up the connection is held open, so the client doesn't see an end
        // of stream that the test didn't ask for. Lines read here aren't recorded.
        while (reader.next(line).ok() && !line.empty()) // until the client closes
            ;
    }

    std::vector<std::string> answers_;
    std::vector<std::string> requests_;
    // Stays open as long as the object, even after serve has returned.
    Fd listener_;
    std::thread thread_;
};

// The second answer puts the real reply behind lines that each miss it in one way: events, one of
// them with the right id, a reply to the earlier id 1, the id as the string "2", the id as 2.0,
// and an array. Taking one of the wrong replies would give hour 9 instead of 5. The third answer
// holds both an error and a result, and the error must win.
TEST(Client, CountsIdsPerConnectionAndSkipsEventsAndOtherReplies) {
    TempDir home;
    ScriptedCore core(home.path,
                      {
                          R"({"id":1,"result":{"rollover_hour":4}})"
                          "\n",
                          "{\"event\":\"changed\"}\n{\"event\":\"other\",\"id\":2}\n"
                          R"({"id":1,"result":{"rollover_hour":9}})"
                          "\n"
                          R"({"id":"2","result":{"rollover_hour":9}})"
                          "\n"
                          R"({"id":2.0,"result":{"rollover_hour":9}})"
                          "\n"
                          "[2]\n"
                          R"({"id":2,"result":{"rollover_hour":5}})"
                          "\n",
                          R"({"id":3,"error":{"code":"not_found","message":"card X not found"},"result":{}})"
                          "\n",
                      });
    {
        // The block closes the client before requests() is called. This script has no "<close>",
        // so the thread would otherwise go on reading and the join would not return.
        auto c = Client::connect(home.path);
        ASSERT_TRUE(c.ok()) << c.error().message;
        EXPECT_EQ(c->settings()->rollover_hour, 4);
        EXPECT_EQ(c->settings()->rollover_hour, 5);
        auto err = c->card("X");
        ASSERT_FALSE(err.ok());
        EXPECT_EQ(err.error(), Error(base::Code::NotFound, "card X not found"));
    }
    // Ids rise by one with each call, whatever lines were skipped in between, and a method without
    // parameters still sends an empty params object.
    EXPECT_EQ(core.requests(), (std::vector<std::string>{
                                   R"({"id":1,"method":"settings.get","params":{}})",
                                   R"({"id":2,"method":"settings.get","params":{}})",
                                   R"({"id":3,"method":"cards.get","params":{"id":"X"}})",
                               }));
}

// Only the request matters here: the core closes instead of answering, so every call fails and its
// result is dropped.
TEST(Client, SendsParamsAsTheContractWritesThem) {
    struct Case {
        std::function<void(Client&)> call;
        std::string request;
    };
    // The cases fix what happens to values that aren't set. They are mostly left out, but
    // create_deck writes a missing parent as null. An empty tag list is sent as [], which differs
    // from no tags at all.
    const Case cases[] = {
        {[](Client& c) { (void)c.cards({}); }, R"({"id":1,"method":"cards.list","params":{}})"},
        {[](Client& c) {
             // Set in another order than they are sent: the request lists its parameters by name,
             // as desc, limit, q, sort.
             protocol::CardQuery q;
             q.sort = protocol::CardSort::Due;
             q.limit = 500;
             q.desc = true;
             q.q = "gato";
             (void)c.cards(q);
         },
         R"({"id":1,"method":"cards.list","params":{"desc":true,"limit":500,"q":"gato","sort":"due"}})"},
        {[](Client& c) { (void)c.next_review(std::nullopt); },
         R"({"id":1,"method":"review.next","params":{}})"},
        {[](Client& c) { (void)c.tags(std::string("D1")); },
         R"({"id":1,"method":"tags.list","params":{"deck_id":"D1"}})"},
        {[](Client& c) { (void)c.create_deck("Verbs", std::nullopt); },
         R"({"id":1,"method":"decks.create","params":{"name":"Verbs","parent_id":null}})"},
        {[](Client& c) { (void)c.answer("C1", true, std::nullopt); },
         R"({"id":1,"method":"review.answer","params":{"card_id":"C1","remembered":true}})"},
        {[](Client& c) { (void)c.answer("C1", false, 1200); },
         R"({"id":1,"method":"review.answer","params":{"card_id":"C1","duration_ms":1200,"remembered":false}})"},
        {[](Client& c) {
             (void)c.update_card({"C1", std::nullopt, std::vector<std::string>{}, std::nullopt});
         },
         R"({"id":1,"method":"cards.update","params":{"id":"C1","tags":[]}})"},
        {[](Client& c) { (void)c.update_settings({}); },
         R"({"id":1,"method":"settings.update","params":{}})"},
        {[](Client& c) {
             (void)c.web_enable({8080, std::nullopt});
         },
         R"({"id":1,"method":"web.enable","params":{"port":8080}})"},
        {[](Client& c) { (void)c.host_remove("phone"); },
         R"({"id":1,"method":"host.remove","params":{"device":"phone"}})"},
        {[](Client& c) { (void)c.open_app(); }, R"({"id":1,"method":"app.open","params":{}})"},
    };
    for (const auto& c : cases) {
        // A new home for each case gives it its own socket and a new connection, so every expected
        // request has id 1.
        TempDir home;
        ScriptedCore core(home.path, {"<close>"});
        {
            auto client = Client::connect(home.path);
            ASSERT_TRUE(client.ok());
            c.call(*client);
        }
        // Stops the test when nothing was recorded, since the next line reads the first element.
        ASSERT_EQ(core.requests().size(), 1u);
        EXPECT_EQ(core.requests()[0], c.request);
    }
}

// Separates two kinds of failure. A line that arrives but can't be read as the expected reply is
// internal; a stream that can't be read on, through bytes that aren't UTF-8 or a close, is
// core_unavailable.
TEST(Client, RepliesThatDontFitAreInternalErrors) {
    struct Case {
        std::string reply;
        std::string code;
        std::string message_start;
    };
    // An empty message_start leaves the wording open and checks the code alone. In the first case
    // the reply has neither result nor error, and the missing result is reported as null.
    const Case cases[] = {
        {"{\"id\":1}\n", "internal", "invalid type: null, expected struct Settings"},
        {"{\"id\":1,\"result\":[]}\n", "internal", ""},
        {"{\"id\":1,\"result\":{\"rollover_hour\":\"four\"}}\n", "internal",
         "invalid type: string \"four\", expected u8"},
        {"{\"id\":1,\"error\":{\"code\":5}}\n", "internal", "invalid type: integer `5`, expected a string"},
        {"not json\n", "internal", ""},
        {"\xFF\n", "core_unavailable", "lost the core: stream did not contain valid UTF-8"},
        {"<close>", "core_unavailable", "the core closed the connection"},
    };
    for (const auto& c : cases) {
        TempDir home;
        ScriptedCore core(home.path, {c.reply});
        // Declared after the core, so it closes first at the end of each turn and lets the core's
        // thread finish.
        auto client = Client::connect(home.path);
        ASSERT_TRUE(client.ok());
        auto got = client->settings();
        ASSERT_FALSE(got.ok()) << c.reply;
        EXPECT_EQ(got.error().wire_code(), c.code) << c.reply;
        // rfind from position 0 can only match at the very start, so this tests for a prefix; an
        // empty one matches every message.
        EXPECT_EQ(got.error().message.rfind(c.message_start, 0), 0u)
            << c.reply << " -> " << got.error().message;
    }
}

// An acknowledgement has to have the member `ok`, but its value isn't looked at: false still
// counts as success, while a result without the member is an error.
TEST(Client, AcksOfAnyValueAreAcceptedButOtherResultsAreNot) {
    TempDir home;
    ScriptedCore core(home.path, {R"({"id":1,"result":{"ok":false}})"
                                  "\n",
                                  R"({"id":2,"result":{"nope":1}})"
                                  "\n"});
    auto c = Client::connect(home.path);
    ASSERT_TRUE(c.ok());
    EXPECT_TRUE(c->delete_card("C1").ok());
    auto second = c->open_app();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), Error(base::Code::Internal, "missing field `ok`"));
}

// The message carries the socket's path and the system's own error, here number 2 because the
// socket file doesn't exist.
TEST(Client, NoCoreIsCoreUnavailableNamingTheSocket) {
    TempDir home;
    auto c = Client::connect(home.path);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error(),
              Error(base::Code::CoreUnavailable, "no core at " + (home.path / "core.sock").string() +
                                                     ": No such file or directory (os error 2)"));
    // The hundred letters and "/core.sock" alone pass the 108 bytes Linux allows for a socket
    // path, so there is no address to connect to. The caller still gets the same code as for a
    // core that isn't running.
    auto deep = Client::connect(home.path / std::string(100, 'd'));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().code, base::Code::CoreUnavailable);
}

// Four calls are refused or sent, and only the last reaches the core. It carries id 1, so the
// three refused before it were stopped on the client's side without using up an id.
TEST(Client, ImportSendsAnAbsolutePathOfARegularFileOnly) {
    TempDir home;
    std::ofstream(home.path / "deck.mochi") << "x";
    ScriptedCore core(home.path, {"<close>"});
    auto c = Client::connect(home.path);
    ASSERT_TRUE(c.ok());

    // An empty path can't be made absolute, so it fails with an error of its own and isn't taken
    // for the current folder.
    auto empty = c->import_mochi("", std::nullopt);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), Error(base::Code::Io, "cannot make an empty path absolute"));
    // The folder exists, but the import takes regular files only and reports anything else as not
    // found.
    auto folder = c->import_mochi(home.path, std::nullopt);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), Error::not_found("file", home.path.string()));
    // A name that isn't UTF-8 is refused, not sent repaired: the repaired name would be
    // another file (here one that exists).
    std::ofstream(home.path / "caf\xE9.mochi") << "x";
    std::ofstream(home.path / "caf\xEF\xBF\xBD.mochi") << "x";
    auto latin1 = c->import_mochi(home.path / "caf\xE9.mochi", std::nullopt);
    ASSERT_FALSE(latin1.ok());
    // The message has to be readable text, so it shows the bad byte E9 as the replacement
    // character, EF BF BD in UTF-8.
    EXPECT_EQ(latin1.error(),
              Error::invalid_params("can't import " + home.path.string() +
                                    "/caf\xEF\xBF\xBD.mochi: its path isn't valid UTF-8; rename "
                                    "the file or the folder that holds it"));

    // A relative path is resolved against the working directory, which belongs to the whole
    // process. It is put back right after the call and before the checks, so a failed one can't
    // leave later tests in a folder that is about to be deleted.
    auto cwd = fs::current_path();
    fs::current_path(home.path);
    (void)c->import_mochi("./deck.mochi", std::nullopt);
    fs::current_path(cwd);
    // The client is still alive here, but the script ends in "<close>", so the thread has finished
    // or will without it.
    ASSERT_EQ(core.requests().size(), 1u);
    EXPECT_EQ(core.requests()[0], R"({"id":1,"method":"import.mochi","params":{"path":")" +
                                      (home.path / "deck.mochi").string() + R"("}})");
}

// Resolving paths by text alone may drop "." but not "..": if /a is a symbolic link, /a/../b is
// the b beside the link's target, not /b. A trailing slash goes too, except for the root, which is
// nothing else.
TEST(ClientPaths, AbsolutePathsDropDotsAndKeepDotDots) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"/a/./b", "/a/b"},
        {"/a/../b", "/a/../b"},
        {"/a/b/", "/a/b"},
        {"/", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(client::absolute_path(c.in)->string(), c.out) << c.in;
    // A relative path is put behind the current directory and then loses its dot in the same way.
    EXPECT_EQ(client::absolute_path("x/./y")->string(), (fs::current_path() / "x" / "y").string());
}

// Plays the core by hand, because the event stream opens a second connection and ScriptedCore
// accepts just one. Everything runs on one thread: connecting succeeds through the listen backlog
// before accept is called.
TEST(ClientEvents, SignalsChangedLinesOnlyAndEndsWithTheStream) {
    TempDir home;
    sockaddr_un addr;
    ASSERT_TRUE(ipc::socket_address(home.path / "core.sock", addr));
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener.get(), 8), 0);
    auto c = Client::connect(home.path);
    ASSERT_TRUE(c.ok());
    // Connections are accepted in the order they were made, so this one is the client's and the
    // next is the event stream's.
    Fd first(::accept(listener.get(), nullptr, nullptr));
    auto events = c->events();
    ASSERT_TRUE(events.ok());
    Fd second(::accept(listener.get(), nullptr, nullptr));
    // Opening the stream sent nothing, on either connection.
    for (int fd : {first.get(), second.get()}) {
        // With MSG_DONTWAIT a connection that is open but silent gives -1 and EAGAIN. A closed one
        // would give 0, so the check also shows that both are still up.
        char byte;
        EXPECT_EQ(::recv(fd, &byte, 1, MSG_DONTWAIT), -1);
        EXPECT_EQ(errno, EAGAIN);
    }
    // Two of the five lines count. The extra member in the first does no harm, while the event of
    // another name, the line that isn't JSON and the reply are passed over.
    ASSERT_TRUE(ipc::write_all(second.get(), "{\"event\":\"changed\",\"extra\":1}\n"
                                             "{\"event\":\"renamed\"}\n"
                                             "garbage\n"
                                             "{\"id\":1,\"result\":{}}\n"
                                             "{\"event\":\"changed\"}\n")
                    .ok());
    // Closing now loses nothing: the bytes already written are still delivered, and the end of the
    // stream follows them. Without it the third next() would wait for more lines.
    second.reset();
    EXPECT_TRUE(events->next());
    EXPECT_TRUE(events->next());
    // The end is reported again on each further call, rather than once.
    EXPECT_FALSE(events->next());
    EXPECT_FALSE(events->next());
}

} // namespace

namespace {

// One scripted exchange: what a method sends, and that it reads the answer the core gives.
struct Exchange {
    // Printed with a failed check, to tell which method's entry it was.
    std::string_view name;
    std::function<Result<std::string>(Client&)> call; // the decoded result written back as JSON
    std::string request;
    std::string result;      // the core's result, in the order a reply lists its members
    std::string_view record; // what a result of the wrong kind is reported against
};

// Writes a decoded result back as JSON so that it can be compared with the text the core sent. A
// member that decoding drops or misreads then shows up as a difference. An error is passed on as
// it is.
template <class T>
Result<std::string> written(Result<T> r) {
    if (!r)
        return std::move(r).error();
    return kestrin_core::json::to_text(kestrin_core::json::to_value(*r));
}

// An acknowledgement decodes to no value, so success is written as the same text the script
// answers with. That lets these methods share one table and one check with the others.
Result<std::string> acked(Result<void> r) {
    if (!r)
        return std::move(r).error();
    return std::string(R"({"ok":true})");
}

// These samples are compared as text, so their members must stand in name order, the order they
// are written back in. The fractions 5.5 and 3.25 are exact in binary and come back with the same
// digits.
const std::string SCHEDULE =
    R"({"difficulty":5.5,"due":90000,"lapses":1,"last_review":80000,"reps":2,"stability":3.25,"state":"review"})";
// Built from SCHEDULE, so it has to stay below it: constants in one source file are initialized
// from top to bottom.
const std::string CARD_VIEW =
    R"({"content":"q\n---\na","created_at":1,"deck_id":"D1","deleted":false,"id":"C1","schedule":)" +
    SCHEDULE + R"(,"sides":["q","a"],"tags":["t"],"updated_at":2})";
// A deck as create and import return it; the rows of decks.list also carry the counts cards, due
// and new.
const std::string DECK =
    R"({"created_at":1,"deleted":false,"id":"D2","name":"Verbs","parent_id":"D1","updated_at":1})";
// Shared by host_enable, host_disable and host_status, which all answer with the full status.
const std::string HOST_STATUS =
    R"({"devices":[{"added_at":1,"connected":true,"id":"dev","last_sync":5,"name":"phone"}],"enabled":true,"endpoint_id":"ab","error":null,"running":true})";
const std::string WEB_STATUS =
    R"({"bind":"127.0.0.1","enabled":true,"error":null,"link":"http://localhost:9/#token=t","port":9,"running":true,"token":"t","urls":["http://localhost:9"]})";

// Builds the table that the two tests below run through: one checks each request and its answer,
// the other gives each method an answer it must refuse. `file` has to be an existing regular file,
// or import_mochi would fail before sending anything. The zeros given to answer and
// update_settings show that a zero is sent and not taken for a missing value. A new client method
// needs an entry here to be covered by both.
std::vector<Exchange> every_method(const fs::path& file) {
    // Many filters at once, to show that they all go out together. The lambda copies the query,
    // and the import entry copies the path, because the table outlives this function's locals.
    protocol::CardQuery full;
    full.deck_id = "D1";
    full.q = "hola";
    full.tag = "t";
    full.due = true;
    full.limit = 10;
    full.offset = 20;
    full.sort = protocol::CardSort::Random;
    full.desc = true;
    full.seed = 7;
    return {
        {"status", [](Client& c) { return written(c.status()); }, R"({"id":1,"method":"status","params":{}})",
         R"({"connected":false,"home":"/h","hosting":true,"last_sync":12,"server":"hub:ab","signed_in":true,"sync_error":"down","version":"0.0.0-dev-6"})",
         "struct Status"},
        {"open_app", [](Client& c) { return acked(c.open_app()); },
         R"({"id":1,"method":"app.open","params":{}})", R"({"ok":true})", "struct Ack"},
        {"decks", [](Client& c) { return written(c.decks()); },
         R"({"id":1,"method":"decks.list","params":{}})",
         R"([{"cards":2,"created_at":1,"deleted":false,"due":1,"id":"D1","name":"Spanish","new":1,"parent_id":null,"updated_at":2}])",
         "a sequence"},
        {"create_deck", [](Client& c) { return written(c.create_deck("Verbs", std::string("D1"))); },
         R"({"id":1,"method":"decks.create","params":{"name":"Verbs","parent_id":"D1"}})", DECK,
         "struct Deck"},
        {"cards", [full](Client& c) { return written(c.cards(full)); },
         R"({"id":1,"method":"cards.list","params":{"deck_id":"D1","desc":true,"due":true,"limit":10,"offset":20,"q":"hola","seed":7,"sort":"random","tag":"t"}})",
         "[" + CARD_VIEW + "]", "a sequence"},
        {"card", [](Client& c) { return written(c.card("C1")); },
         R"({"id":1,"method":"cards.get","params":{"id":"C1"}})", CARD_VIEW, "struct CardView"},
        {"history", [](Client& c) { return written(c.history("C1")); },
         R"({"id":1,"method":"cards.history","params":{"id":"C1"}})",
         R"({"card":)" + CARD_VIEW +
             R"(,"reviews":[{"card_id":"C1","duration_ms":null,"id":"R1","interval_days":3,"rating":1,"remembered":false,"reviewed_at":80000,"schedule":)" +
             SCHEDULE + "}]}",
         "struct CardHistory"},
        {"create_card",
         [](Client& c) {
             // The values are given by position: deck, content, tags. The line break in the
             // content has to arrive escaped as \n, since a raw one would end the request line
             // early.
             return written(c.create_card({"D1", "q\n---\na", {"t"}}));
         },
         R"({"id":1,"method":"cards.create","params":{"content":"q\n---\na","deck_id":"D1","tags":["t"]}})",
         CARD_VIEW, "struct CardView"},
        {"update_card",
         [](Client& c) {
             // The third value, the tags, isn't set, so the request has no tags member and names
             // just the content and the deck.
             return written(c.update_card({"C1", std::string("new"), std::nullopt, std::string("D2")}));
         },
         R"({"id":1,"method":"cards.update","params":{"content":"new","deck_id":"D2","id":"C1"}})", CARD_VIEW,
         "struct CardView"},
        {"delete_card", [](Client& c) { return acked(c.delete_card("C1")); },
         R"({"id":1,"method":"cards.delete","params":{"id":"C1"}})", R"({"ok":true})", "struct Ack"},
        {"next_review", [](Client& c) { return written(c.next_review(std::string("D1"))); },
         R"({"id":1,"method":"review.next","params":{"deck_id":"D1"}})",
         R"({"card":)" + CARD_VIEW + R"(,"remaining":{"due":3,"new":20}})", "struct NextReview"},
        {"answer", [](Client& c) { return written(c.answer("C1", true, 0)); },
         R"({"id":1,"method":"review.answer","params":{"card_id":"C1","duration_ms":0,"remembered":true}})",
         CARD_VIEW, "struct CardView"},
        {"tags", [](Client& c) { return written(c.tags(std::nullopt)); },
         R"({"id":1,"method":"tags.list","params":{}})", R"([{"cards":1,"last_used":5,"tag":"t"}])",
         "a sequence"},
        {"settings", [](Client& c) { return written(c.settings()); },
         R"({"id":1,"method":"settings.get","params":{}})", R"({"rollover_hour":4})", "struct Settings"},
        {"update_settings", [](Client& c) { return written(c.update_settings({0})); },
         R"({"id":1,"method":"settings.update","params":{"rollover_hour":0}})", R"({"rollover_hour":0})",
         "struct Settings"},
        {"import_mochi", [file](Client& c) { return written(c.import_mochi(file, std::string("D1"))); },
         R"({"id":1,"method":"import.mochi","params":{"parent_id":"D1","path":)" +
             kestrin_core::json::to_text(kestrin_core::json::Value(file.string())) + "}}",
         R"({"attachments":2,"cards":1,"decks":[)" + DECK + R"(],"reviews":4,"skipped":3})",
         "struct Imported"},
        {"sync_now", [](Client& c) { return written(c.sync_now()); },
         R"({"id":1,"method":"sync.now","params":{}})", R"({"pulled":2,"pushed":1})", "struct SyncResult"},
        {"host_enable", [](Client& c) { return written(c.host_enable()); },
         R"({"id":1,"method":"host.enable","params":{}})", HOST_STATUS, "struct HostStatus"},
        {"host_disable", [](Client& c) { return written(c.host_disable()); },
         R"({"id":1,"method":"host.disable","params":{}})", HOST_STATUS, "struct HostStatus"},
        {"host_status", [](Client& c) { return written(c.host_status()); },
         R"({"id":1,"method":"host.status","params":{}})", HOST_STATUS, "struct HostStatus"},
        {"host_pair", [](Client& c) { return written(c.host_pair()); },
         R"({"id":1,"method":"host.pair","params":{}})", R"({"expires_at":600000,"ticket":"zvtkt1abc"})",
         "struct PairTicket"},
        {"host_remove", [](Client& c) { return written(c.host_remove("phone")); },
         R"({"id":1,"method":"host.remove","params":{"device":"phone"}})",
         R"({"added_at":1,"id":"dev","name":"phone"})", "struct Device"},
        {"web_enable",
         [](Client& c) {
             // Gives the bind address as well as the port; the case with the port alone is in the
             // test of sent parameters above.
             return written(c.web_enable({9, std::string("127.0.0.1")}));
         },
         R"({"id":1,"method":"web.enable","params":{"bind":"127.0.0.1","port":9}})", WEB_STATUS,
         "struct WebStatus"},
        {"web_disable", [](Client& c) { return written(c.web_disable()); },
         R"({"id":1,"method":"web.disable","params":{}})", WEB_STATUS, "struct WebStatus"},
        {"web_status", [](Client& c) { return written(c.web_status()); },
         R"({"id":1,"method":"web.status","params":{}})", WEB_STATUS, "struct WebStatus"},
    };
}

// Takes each method once around: the call goes out as expected, and the scripted answer is decoded
// without loss.
TEST(Client, EveryMethodSendsItsRequestAndReadsItsAnswer) {
    TempDir files;
    auto file = files.path / "export.mochi";
    // One byte is enough, since the client doesn't look into the file; the scripted core never
    // opens it either.
    std::ofstream(file) << "x";
    for (const auto& m : every_method(file)) {
        TempDir home;
        // Each method has a client and core of its own, so the reply can always carry id 1.
        ScriptedCore core(home.path, {R"({"id":1,"result":)" + m.result + "}\n"});
        {
            auto client = Client::connect(home.path);
            ASSERT_TRUE(client.ok());
            auto got = m.call(*client);
            ASSERT_TRUE(got.ok()) << m.name << ": " << got.error().message;
            // Every member read is written back the same.
            EXPECT_EQ(*got, m.result) << m.name;
        }
        ASSERT_EQ(core.requests().size(), 1u) << m.name;
        EXPECT_EQ(core.requests()[0], m.request) << m.name;
    }
}

// The reply is valid JSON with the right id, but its result is a string, which none of the methods
// takes. Each must fail with an internal error that names what it expected: its record, or "a
// sequence" for those that return lists.
TEST(Client, EveryMethodRefusesAnAnswerOfTheWrongKind) {
    TempDir files;
    auto file = files.path / "export.mochi";
    std::ofstream(file) << "x";
    for (const auto& m : every_method(file)) {
        TempDir home;
        ScriptedCore core(home.path, {R"({"id":1,"result":"nope"})"
                                      "\n"});
        auto client = Client::connect(home.path);
        ASSERT_TRUE(client.ok());
        auto got = m.call(*client);
        ASSERT_FALSE(got.ok()) << m.name;
        EXPECT_EQ(got.error(), Error(base::Code::Internal,
                                     "invalid type: string \"nope\", expected " + std::string(m.record)))
            << m.name;
    }
}

// Every case makes the same call and differs only in what comes back. The lines to be skipped
// carry hour 9 and the real reply hour 5, so the value shows which one was read.
TEST(Client, ReadsOnlyItsOwnReplyAndReportsTheCoresErrorsAsTheyCame) {
    struct Case {
        std::string_view what;
        std::string lines; // written after the request, before the reply that ends the call
        std::string reply;
        Result<int> expect; // the rollover hour, or the error
    };
    // A member called event makes a line an event even when it is null and the id fits. For
    // errors, a code the client doesn't know is kept along with its message, and further members
    // are ignored. An error that can't be read as a record becomes an internal error itself.
    const Case cases[] = {
        {"an event line that also carries the id is an event",
         R"({"event":null,"id":1,"result":{"rollover_hour":9}})"
         "\n",
         R"({"id":1,"result":{"rollover_hour":5}})", 5},
        {"an id of another type is another reply",
         R"({"id":[1],"result":{"rollover_hour":9}})"
         "\n",
         R"({"id":1,"result":{"rollover_hour":5}})", 5},
        {"lines that aren't objects are skipped", "[1]\n\"x\"\n", R"({"id":1,"result":{"rollover_hour":5}})",
         5},
        {"the core's error", "", R"({"error":{"code":"busy","message":"try again"},"id":1})",
         Error(base::Code::Busy, "try again")},
        {"an error of unknown code passes unchanged", "",
         R"({"error":{"code":"new_code","message":"m","more":1},"id":1})", Error::from_wire("new_code", "m")},
        {"an error that isn't a record", "", R"({"error":"boom","id":1})",
         Error(base::Code::Internal, "invalid type: string \"boom\", expected struct Error")},
        {"an error without its message", "", R"({"error":{"code":"x"},"id":1})",
         Error(base::Code::Internal, "missing field `message`")},
    };
    for (const auto& c : cases) {
        TempDir home;
        // The noise and the reply go out as one answer to one request, so the client has to get
        // past the first to reach the second within a single call.
        ScriptedCore core(home.path, {c.lines + c.reply + "\n"});
        auto client = Client::connect(home.path);
        ASSERT_TRUE(client.ok());
        auto got = client->settings();
        // Each case holds either the expected hour or the expected error, and this picks the check
        // that goes with it.
        if (c.expect.ok()) {
            ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().message;
            EXPECT_EQ(got->rollover_hour, *c.expect) << c.what;
        } else {
            ASSERT_FALSE(got.ok()) << c.what;
            EXPECT_EQ(got.error(), c.expect.error()) << c.what;
        }
    }
}

// Two clients live at the same time in one process. If they shared a counter, the second would
// send id 2 and the list checked at the end would differ.
TEST(Client, EachClientCountsItsOwnIds) {
    const std::string settings = R"({"id":1,"result":{"rollover_hour":4}})"
                                 "\n";
    TempDir a, b;
    // The second answer closes the connection, which makes the card call fail; the test needs only
    // the id that call was sent with.
    ScriptedCore first_core(a.path, {settings, "<close>"});
    ScriptedCore second_core(b.path, {settings});
    {
        // Both clients end with this block. The second core's script doesn't close, so its thread
        // waits for that before requests() can return.
        auto first = Client::connect(a.path);
        ASSERT_TRUE(first.ok());
        EXPECT_TRUE(first->settings().ok());
        auto second = Client::connect(b.path); // connected meanwhile: starts again at 1
        ASSERT_TRUE(second.ok());
        EXPECT_TRUE(second->settings().ok());
        EXPECT_FALSE(first->card("C1").ok()); // id 2 on the first client
    }
    // Takes the id out of each recorded request. An id that isn't an unsigned number becomes 0,
    // which neither expected list contains, so it fails the comparison.
    auto ids = [](const std::vector<std::string>& lines) {
        std::vector<std::uint64_t> out;
        for (const auto& l : lines)
            out.push_back(kestrin_core::json::parse(l)->find("id")->as_u64().value_or(0));
        return out;
    };
    EXPECT_EQ(ids(first_core.requests()), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(ids(second_core.requests()), (std::vector<std::uint64_t>{1}));
}

// A client doesn't connect again by itself: after the core has hung up, each later call fails with
// the same code and a message that gives the reason.
TEST(Client, ADeadConnectionStaysDeadAndSaysWhy) {
    TempDir home;
    ScriptedCore core(home.path, {"<close>"});
    auto client = Client::connect(home.path);
    ASSERT_TRUE(client.ok());
    auto first = client->status();
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), Error(base::Code::CoreUnavailable, "the core closed the connection"));
    // Joins the thread, so the core's end is certainly closed before the next call.
    core.requests(); // the core is gone for good
    auto second = client->status();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().code, base::Code::CoreUnavailable);
    // Which side of the call notices the closed connection isn't fixed: the write may fail, or the
    // read may find the end of the stream. Either wording is accepted.
    EXPECT_TRUE(second.error().message.starts_with("lost the core: ") ||
                second.error().message == "the core closed the connection")
        << second.error().message;
    // The event stream needs a core to connect to.
    fs::remove(home.path / "core.sock");
    // The listener inside `core` is still open, so with its socket file in place this connection
    // would succeed. Removing the file is what makes it fail.
    auto events = client->events();
    ASSERT_FALSE(events.ok());
    EXPECT_EQ(events.error().code, base::Code::CoreUnavailable);
}

} // namespace
