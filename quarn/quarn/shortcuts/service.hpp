#pragma once
// Global shortcuts: chords that reach the program while another one is active. The engine
// (one per window, on the UI thread) registers chords with the platform's backend; the client
// is the mailbox through which other threads ask the engine for something; the guard, which
// the window keeps, delivers those requests each step and takes everything down when released.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quarn/quarn/shortcuts/parse.hpp"

namespace quarn::el {
struct HandlerState;
}
namespace quarn::el_tx {
struct Tx;
}

namespace quarn::shortcuts::service {

// The owner number the next client takes; each new client moves it on by one.
inline std::atomic<std::uint64_t> NEXT_OWNER{0};
// Hot-key ids, never reused within the process.
inline std::atomic<std::uint32_t> NEXT_ID{1};

class Guard;
class Service;
using PostPress = std::function<void(std::uint32_t id, std::optional<std::string> text)>;
// Sets up the window's engine and registers the recorded requests; every failure is printed
// ("quarn: " and its text) and kept in the service's errors. `post` hands a press to the UI
// thread (the window runs it with the program's state); a headless engine touches no backend.
Guard register_app_shortcuts(const std::shared_ptr<Service>& service, std::function<void()> wake,
                             bool headless, bool backend_flag, PostPress post);

// A press of a registered chord: its id and the text it carries (none for real presses).
using OnPress = std::function<void(std::uint32_t id, std::optional<std::string> text)>;

// The platform's hot keys. Releasing a backend unregisters everything it holds.
class Backend {
  public:
    virtual ~Backend() = default;
    virtual Expected<Done> register_chord(std::uint32_t id, const parse::Shortcut& chord) = 0;
    virtual Expected<Done> unregister_chord(std::uint32_t id) = 0;
};

using BackendFactory = std::function<Expected<std::unique_ptr<Backend>>(OnPress on_press, bool flag)>;
// The platform installs its factory once; without one, registration fails as unsupported.
void set_backend_factory(BackendFactory factory);

class Engine {
  public:
    Engine(OnPress on_press, bool headless, bool backend_flag)
        : on_press_(std::move(on_press)), headless_(headless), backend_flag_(backend_flag) {}
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Expected<Done> register_chord(std::uint32_t id, const parse::Shortcut& chord);
    // A press of the chord registered with exactly this key and these modifiers.
    Expected<Done> press(const parse::Shortcut& chord);
    bool has_backend() const { return backend_ != nullptr; }
    std::size_t chord_count() const { return chords_.size(); }

  private:
    OnPress on_press_;
    bool headless_;
    bool backend_flag_;
    std::unique_ptr<Backend> backend_;
    std::map<std::uint32_t, parse::Shortcut> chords_;
};

class Client {
  public:
    static std::shared_ptr<Client> make();

    std::uint64_t owner() const { return owner_; }
    const std::vector<parse::Shortcut>& registrations() const { return registrations_; }
    bool reply_pending() const { return false; }

    // Simulates a press of a registered chord, from any thread.
    Expected<Done> call(const parse::Shortcut& chord);
    // Runs an operation on the engine: at once on its thread, else queued for the guard's drain
    // and waited for (at most a second).
    Expected<Done> run(std::function<Expected<Done>(Engine&)> op);

  private:
    friend class Guard;
    friend Guard register_app_shortcuts(const std::shared_ptr<Service>&, std::function<void()>, bool, bool,
                                        PostPress);
    explicit Client(std::uint64_t owner) : owner_(owner) {}
    using Request = std::function<void(Engine*)>; // none: released unanswered

    std::uint64_t owner_;
    std::vector<parse::Shortcut> registrations_;
    std::mutex mutex_;
    std::vector<Request> queue_;
    std::optional<std::thread::id> owner_thread_;
    std::function<void()> wake_;
};

// A handler of a chord: run on the UI thread with the state handlers run against and a handler
// context, whose `shortcut_text` holds the press's text (none for real presses).
using Handler = std::function<void(const el::HandlerState&, el_tx::Tx&)>;

// A press waiting for the UI thread.
struct Press {
    std::uint32_t id = 0;
    std::optional<std::string> text;
};

// The presses of one window's chords, from whichever thread saw them, in order.
class Presses {
  public:
    void push(std::uint32_t id, std::optional<std::string> text);
    std::vector<Press> take();

  private:
    std::mutex mutex_;
    std::vector<Press> presses_;
};

// The program's side of the service: its client, the handlers by id, the requests recorded
// before start-up and the errors met registering them.
class Service {
  public:
    Service() : client(Client::make()) {}

    // Records a chord (parsed now) and its handler for start-up.
    void request(std::string_view chord, Handler handler);
    std::vector<ShortcutError> errors() const;
    bool has_handler(std::uint32_t id) const;
    // The handler of a press's id: none once it was refused or the window went away.
    Handler handler_of(std::uint32_t id) const;

    const std::shared_ptr<Client> client;
    std::atomic<bool> bare{false}; // registration skips the modifier requirement

  private:
    friend class Guard;
    friend Guard register_app_shortcuts(const std::shared_ptr<Service>&, std::function<void()>, bool, bool,
                                        PostPress);
    struct Pending {
        Expected<parse::Shortcut> chord;
        Handler handler;
    };
    mutable std::mutex handlers_mutex_;
    std::map<std::uint32_t, Handler> handlers_;
    std::mutex pending_mutex_;
    std::vector<Pending> pending_;
    mutable std::mutex errors_mutex_;
    std::vector<ShortcutError> errors_;
};

class Guard {
  public:
    Guard(Guard&& o) noexcept : client_(std::move(o.client_)), on_drop_(std::move(o.on_drop_)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard();
    // Runs the requests other threads queued.
    void drain();

  private:
    friend Guard register_app_shortcuts(const std::shared_ptr<Service>&, std::function<void()>, bool, bool,
                                        PostPress);
    Guard(std::shared_ptr<Client> client, std::function<void()> on_drop)
        : client_(std::move(client)), on_drop_(std::move(on_drop)) {}
    std::shared_ptr<Client> client_;
    std::function<void()> on_drop_;
};

} // namespace quarn::shortcuts::service
