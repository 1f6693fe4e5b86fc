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

#include "core/client.hpp"
#include "core/server/socket.hpp"

namespace fs = std::filesystem;
using namespace kestrin_core;
using kestrin_core::client::Client;
using kestrin_core::Fd;
using kestrin_core::server::LineReader;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "kestrin-client-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// A core that answers each request line it reads with the next scripted text (any number of
// lines, written as given) and records the request lines. An answer of "<close>" closes.
class ScriptedCore {
  public:
    ScriptedCore(const fs::path& home, std::vector<std::string> answers) : answers_(std::move(answers)) {
        sockaddr_un addr;
        EXPECT_TRUE(server::socket_address(home / "core.sock", addr));
        listener_ = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(listener_.get(), 8), 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedCore() {
        if (thread_.joinable())
            thread_.join();
    }

    // The request lines read, once the client is gone.
    const std::vector<std::string>& requests() {
        if (thread_.joinable())
            thread_.join();
        return requests_;
    }

  private:
    void serve() {
        Fd conn(::accept(listener_.get(), nullptr, nullptr));
        LineReader reader(conn.get());
        std::string line;
        for (const auto& answer : answers_) {
            auto got = reader.next(line);
            if (!got || *got != LineReader::Got::line)
                return;
            requests_.push_back(line);
            if (answer == "<close>")
                return;
            if (!server::write_all(conn.get(), answer))
                return;
        }
        while (reader.next(line).ok() && !line.empty()) // until the client closes
            ;
    }

    std::vector<std::string> answers_;
    std::vector<std::string> requests_;
    Fd listener_;
    std::thread thread_;
};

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
        auto c = Client::connect(home.path);
        ASSERT_TRUE(c.ok()) << c.error().message;
        EXPECT_EQ(c->settings()->rollover_hour, 4);
        EXPECT_EQ(c->settings()->rollover_hour, 5);
        auto err = c->card("X");
        ASSERT_FALSE(err.ok());
        EXPECT_EQ(err.error(), Error("not_found", "card X not found"));
    }
    EXPECT_EQ(core.requests(), (std::vector<std::string>{
                                   R"({"id":1,"method":"settings.get","params":{}})",
                                   R"({"id":2,"method":"settings.get","params":{}})",
                                   R"({"id":3,"method":"cards.get","params":{"id":"X"}})",
                               }));
}

TEST(Client, SendsParamsAsTheContractWritesThem) {
    struct Case {
        std::function<void(Client&)> call;
        std::string request;
    };
    const Case cases[] = {
        {[](Client& c) { (void)c.cards({}); }, R"({"id":1,"method":"cards.list","params":{}})"},
        {[](Client& c) {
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
        TempDir home;
        ScriptedCore core(home.path, {"<close>"});
        {
            auto client = Client::connect(home.path);
            ASSERT_TRUE(client.ok());
            c.call(*client);
        }
        ASSERT_EQ(core.requests().size(), 1u);
        EXPECT_EQ(core.requests()[0], c.request);
    }
}

TEST(Client, RepliesThatDontFitAreInternalErrors) {
    struct Case {
        std::string reply;
        std::string code;
        std::string message_start;
    };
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
        auto client = Client::connect(home.path);
        ASSERT_TRUE(client.ok());
        auto got = client->settings();
        ASSERT_FALSE(got.ok()) << c.reply;
        EXPECT_EQ(got.error().code, c.code) << c.reply;
        EXPECT_EQ(got.error().message.rfind(c.message_start, 0), 0u)
            << c.reply << " -> " << got.error().message;
    }
}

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
    EXPECT_EQ(second.error(), Error("internal", "missing field `ok`"));
}

TEST(Client, NoCoreIsCoreUnavailableNamingTheSocket) {
    TempDir home;
    auto c = Client::connect(home.path);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error(), Error("core_unavailable", "no core at " + (home.path / "core.sock").string() +
                                                       ": No such file or directory (os error 2)"));
    auto deep = Client::connect(home.path / std::string(100, 'd'));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().code, "core_unavailable");
}

TEST(Client, ImportSendsAnAbsolutePathOfARegularFileOnly) {
    TempDir home;
    std::ofstream(home.path / "deck.mochi") << "x";
    ScriptedCore core(home.path, {"<close>"});
    auto c = Client::connect(home.path);
    ASSERT_TRUE(c.ok());

    auto empty = c->import_mochi("", std::nullopt);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), Error("io", "cannot make an empty path absolute"));
    auto folder = c->import_mochi(home.path, std::nullopt);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), Error::not_found("file", home.path.string()));

    auto cwd = fs::current_path();
    fs::current_path(home.path);
    (void)c->import_mochi("./deck.mochi", std::nullopt);
    fs::current_path(cwd);
    ASSERT_EQ(core.requests().size(), 1u);
    EXPECT_EQ(core.requests()[0], R"({"id":1,"method":"import.mochi","params":{"path":")" +
                                      (home.path / "deck.mochi").string() + R"("}})");
}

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
    EXPECT_EQ(client::absolute_path("x/./y")->string(), (fs::current_path() / "x" / "y").string());
}

TEST(ClientEvents, SignalsChangedLinesOnlyAndEndsWithTheStream) {
    TempDir home;
    sockaddr_un addr;
    ASSERT_TRUE(server::socket_address(home.path / "core.sock", addr));
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener.get(), 8), 0);
    auto c = Client::connect(home.path);
    ASSERT_TRUE(c.ok());
    Fd first(::accept(listener.get(), nullptr, nullptr));
    auto events = c->events();
    ASSERT_TRUE(events.ok());
    Fd second(::accept(listener.get(), nullptr, nullptr));
    ASSERT_TRUE(server::write_all(second.get(), "{\"event\":\"changed\",\"extra\":1}\n"
                                                "{\"event\":\"renamed\"}\n"
                                                "garbage\n"
                                                "{\"id\":1,\"result\":{}}\n"
                                                "{\"event\":\"changed\"}\n")
                    .ok());
    second.reset();
    EXPECT_TRUE(events->next());
    EXPECT_TRUE(events->next());
    EXPECT_FALSE(events->next());
    EXPECT_FALSE(events->next());
}

} // namespace
