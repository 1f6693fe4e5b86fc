// The global-shortcut engine over a fake backend: registration and its refusals, simulated
// presses from this thread and others, headless engines, and the guard's release.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/shortcuts/service.hpp"

namespace {

namespace svc = quarn::shortcuts::service;
using quarn::shortcuts::Done;
using quarn::shortcuts::Expected;
using quarn::shortcuts::ShortcutError;
using quarn::shortcuts::parse::Shortcut;
using Kind = ShortcutError::Kind;

// What the platform holds: like the X11 grabs, f21 to f24 have no key to grab.
struct FakeBackend final : svc::Backend {
    // Static because the engine owns the backend instance and the tests never see it. SetUp must
    // reset both values, or one test's grabs would show in the next.
    static inline std::set<std::uint32_t> held;
    static inline int made = 0;
    // Destroying the backend drops whatever it still holds, so an empty set after release covers
    // both ways of letting go.
    ~FakeBackend() override { held.clear(); }
    Expected<Done> register_chord(std::uint32_t id, const Shortcut& chord) override {
        const auto name = chord.to_string();
        if (name.ends_with("f21") || name.ends_with("f22") || name.ends_with("f23") || name.ends_with("f24"))
            return ShortcutError::invalid_accelerator(name);
        held.insert(id);
        return Done{};
    }
    Expected<Done> unregister_chord(std::uint32_t id) override {
        // erase returns the number of ids removed, so 0 means the id was not held. The explicit
        // Expected<Done> gives the two branches a common type.
        return held.erase(id) ? Expected<Done>(Done{}) : ShortcutError::of(Kind::UnknownRegistration);
    }
};

struct Service : ::testing::Test {
    void SetUp() override {
        FakeBackend::held.clear();
        FakeBackend::made = 0;
        // The press callback is ignored: this fake never reports a key press, and the tests press
        // chords through the client instead.
        svc::set_backend_factory([](svc::OnPress, bool) -> Expected<std::unique_ptr<svc::Backend>> {
            ++FakeBackend::made;
            return std::unique_ptr<svc::Backend>(new FakeBackend());
        });
    }
    // The factory is set through a free function and outlives the fixture, so it is taken back
    // after each test.
    void TearDown() override { svc::set_backend_factory(nullptr); }

    std::shared_ptr<svc::Service> service = std::make_shared<svc::Service>();
    std::vector<std::string> ran;
    // Presses run at once, as the window's posted closure would.
    svc::Guard start(bool headless = false) {
        // The caller has to keep the returned guard, as the registrations last only as long as it
        // does. The callback holds its own shared reference to the service.
        return svc::register_app_shortcuts(service, nullptr, headless, false,
                                           [s = service](std::uint32_t id, std::optional<std::string> text) {
                                               // An id without a handler is skipped. Otherwise the
                                               // handler runs before the callback returns, with the
                                               // text already placed in the Tx.
                                               if (svc::Handler h = s->handler_of(id)) {
                                                   quarn::el_tx::Tx tx;
                                                   tx.shortcut_text = std::move(text);
                                                   h(quarn::el::HandlerState{}, tx);
                                               }
                                           });
    }
    // The handler writes to this fixture's list through a captured pointer, so it must not run
    // once the test is over.
    svc::Handler log(std::string what) {
        return [this, what](const quarn::el::HandlerState&, quarn::el_tx::Tx&) { ran.push_back(what); };
    }
    // The chord must parse, since the result is dereferenced unchecked. Only the client's answer
    // is under test.
    Expected<Done> call(std::string_view chord) { return service->client->call(*Shortcut::from_str(chord)); }
    std::vector<std::string> error_texts() const {
        std::vector<std::string> out;
        for (const auto& e : service->errors())
            out.push_back(e.message());
        return out;
    }
};

TEST_F(Service, RegistrationsAndTheirRefusals) {
    // Requests are only collected here; the refusals are read after start(). Four of the five
    // fail, each for a different reason: a taken chord, the backend's refusal, a missing modifier
    // and a text that doesn't parse.
    service->request("super+alt+k", log("first"));
    service->request("cmd+alt+k", log("second")); // the same chord
    service->request("ctrl+f21", log("f21"));
    service->request("k", log("bare"));
    service->request("cmd+nonsense", log("unparsed"));
    // The engine also prints its refusals to stderr, so the capture has to surround start().
    testing::internal::CaptureStderr();
    svc::Guard guard = start();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error_texts(),
              (std::vector<std::string>{"shortcut is already registered", "invalid accelerator: ctrl+f21",
                                        "invalid accelerator: k needs ⌘, ⌃ or ⌥",
                                        "invalid accelerator: cmd+nonsense"}))
        << printed;
    EXPECT_NE(printed.find("quarn: shortcut is already registered\n"), std::string::npos);
    // Only "first" reached the backend and stayed there.
    EXPECT_EQ(FakeBackend::held.size(), 1u);
    EXPECT_TRUE(call("super+alt+k").ok());
    EXPECT_EQ(ran, std::vector<std::string>{"first"}) << "the refused second handler is gone";
    // This chord parses but was never requested, so the client reports it as unknown.
    const auto unknown = call("super+alt+j");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message(), "unknown shortcut registration");
}

TEST_F(Service, BareRegistersAChordWithoutModifiers) {
    // Set before start(), this lifts the modifier rule that refused "k" in the test above.
    service->bare = true;
    service->request("f5", log("f5"));
    service->request("k", log("k"));
    svc::Guard guard = start();
    EXPECT_TRUE(service->errors().empty());
    EXPECT_TRUE(call("k").ok());
    EXPECT_EQ(ran, std::vector<std::string>{"k"});
}

TEST_F(Service, CallsBeforeStartUpAndAfterTheGuard) {
    const auto early = call("super+k");
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error().message(), "the shortcut's app is not running");
    service->request("super+k", log("k"));
    {
        // The inner scope ends the guard's life, so the checks after it see the released state.
        svc::Guard guard = start();
        EXPECT_EQ(FakeBackend::held.size(), 1u);
        EXPECT_TRUE(call("super+k").ok());
    }
    EXPECT_TRUE(FakeBackend::held.empty()) << "the release ungrabs every chord";
    // The client outlives the registration and answers as it did before start(). The list below
    // still has one entry, so this call ran no handler.
    EXPECT_EQ(call("super+k").error().kind(), Kind::AppNotRunning);
    EXPECT_EQ(ran, std::vector<std::string>{"k"});
}

TEST_F(Service, AHeadlessEngineTouchesNoBackend) {
    service->request("super+k", log("k"));
    svc::Guard guard = start(true);
    // No backend is made, yet the press below still finds its handler.
    EXPECT_EQ(FakeBackend::made, 0);
    EXPECT_TRUE(call("super+k").ok());
    EXPECT_EQ(ran, std::vector<std::string>{"k"});
}

TEST_F(Service, OtherThreadsWaitForTheDrain) {
    service->request("super+k", log("k"));
    svc::Guard guard = start();
    // Starts as an error, so a success read later can only have come from the thread.
    Expected<Done> from_thread = ShortcutError::of(Kind::Backend);
    std::thread t([&] { from_thread = call("super+k"); });
    // The request waits in the queue until the window's step drains it.
    for (int i = 0; i < 200 && ran.empty(); ++i) {
        // The drain runs the handler on this thread, so only this thread touches the list. The
        // loop gives up after 200 rounds of 5 ms, about a second.
        guard.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The join must come before from_thread is read, as the other thread writes it.
    t.join();
    EXPECT_TRUE(from_thread.ok());
    EXPECT_EQ(ran, std::vector<std::string>{"k"});
    // Nobody drains: a second later the caller hears the app isn't running.
    std::thread late([&] { from_thread = call("super+k"); });
    // The guard is still alive but nothing drains between the thread's start and this join, so the
    // join returns only because the waiting call gives up.
    late.join();
    EXPECT_EQ(from_thread.error().kind(), Kind::AppNotRunning);
}

} // namespace
