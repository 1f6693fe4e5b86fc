/*
 * Registers chords as hot keys and carries their presses back to the program. Engines live in a
 * thread-local map under their client's owner number, so they are reached only from the thread
 * that set them up; calls from other threads wait in the client's queue until that thread drains
 * it. A backend factory must be installed before a non-headless engine registers its first chord.
 * Chords then pass from the service's pending list through the client to the engine, and releasing
 * the guard undoes this in turn: queue, engine, handlers.
 */
#include "quarn/quarn/shortcuts/service.hpp"

#include <cstdio>
#include <future>
#include <unordered_map>

namespace quarn::shortcuts::service {

namespace {

struct Held {
    std::uint32_t id;
    parse::Shortcut chord;
};

// The chords some engine of this process registered with its backend.
std::mutex g_held_mutex;
// Shared by the engines of all threads, so two windows can't hold the same chord. An entry is
// added once the backend has accepted the chord and removed by id, which works because ids are
// unique in the process. Headless engines add none.
std::vector<Held> g_held;

std::mutex g_factory_mutex;
BackendFactory g_factory;

// The engines of this thread's clients, by owner number.
thread_local std::unordered_map<std::uint64_t, std::shared_ptr<Engine>> t_engines;

// Gives null on a thread that didn't register the owner, or after its guard is gone. The returned
// share keeps the engine alive while an operation runs.
std::shared_ptr<Engine> engine_of(std::uint64_t owner) {
    auto it = t_engines.find(owner);
    return it == t_engines.end() ? nullptr : it->second;
}

} // namespace

void set_backend_factory(BackendFactory factory) {
    std::lock_guard lock(g_factory_mutex);
    g_factory = std::move(factory);
}

// The backend goes first, because its release is what unregisters the chords; only then may g_held
// offer them to other engines. chords_ is cleared last, as the erase looks ids up in it.
Engine::~Engine() {
    backend_.reset();
    std::lock_guard lock(g_held_mutex);
    std::erase_if(g_held, [&](const Held& h) { return chords_.contains(h.id); });
    chords_.clear();
}

Expected<Done> Engine::register_chord(std::uint32_t id, const parse::Shortcut& chord) {
    // Needed besides the g_held check below, as a headless engine's chords appear only here.
    for (const auto& [_, c] : chords_)
        if (c == chord)
            return ShortcutError::of(ShortcutError::Kind::AlreadyRegistered);
    if (!headless_) {
        {
            std::lock_guard lock(g_held_mutex);
            for (const Held& h : g_held)
                if (h.chord == chord)
                    return ShortcutError::of(ShortcutError::Kind::AlreadyRegistered);
        }
        if (!backend_) {
            // Copied out so that the factory runs without the lock held.
            BackendFactory factory;
            {
                std::lock_guard lock(g_factory_mutex);
                factory = g_factory;
            }
            if (!factory)
                return ShortcutError::of(ShortcutError::Kind::Unsupported);
            Expected<std::unique_ptr<Backend>> made = factory(on_press_, backend_flag_);
            if (!made)
                return made.error();
            backend_ = std::move(const_cast<std::unique_ptr<Backend>&>(made.value()));
        }
        if (Expected<Done> done = backend_->register_chord(id, chord); !done) {
            // A backend that holds nothing goes: the next registration makes a new one.
            if (chords_.empty())
                backend_.reset();
            return done.error();
        }
        std::lock_guard lock(g_held_mutex);
        g_held.push_back({id, chord});
    }
    chords_.emplace(id, chord);
    return Done{};
}

// Uses the same callback the backend was given and needs no backend, so it works on a headless
// engine too.
Expected<Done> Engine::press(const parse::Shortcut& chord) {
    for (const auto& [id, c] : chords_)
        if (c == chord) {
            if (on_press_)
                on_press_(id, std::nullopt);
            return Done{};
        }
    return ShortcutError::of(ShortcutError::Kind::UnknownRegistration);
}

std::shared_ptr<Client> Client::make() {
    return std::shared_ptr<Client>(new Client(NEXT_OWNER.fetch_add(1)));
}

Expected<Done> Client::call(const parse::Shortcut& chord) {
    return run([chord](Engine& e) { return e.press(chord); });
}

Expected<Done> Client::run(std::function<Expected<Done>(Engine&)> op) {
    std::unique_lock lock(mutex_);
    if (!owner_thread_)
        return ShortcutError::of(ShortcutError::Kind::AppNotRunning);
    std::function<void()> wake = wake_;
    // Queuing from the owner thread would make it wait for a drain only it can run. The lock is
    // released first so that the operation may itself use the client.
    if (*owner_thread_ == std::this_thread::get_id()) {
        lock.unlock();
        std::shared_ptr<Engine> engine = engine_of(owner_);
        if (!engine)
            return ShortcutError::of(ShortcutError::Kind::AppNotRunning);
        Expected<Done> done = op(*engine);
        if (wake)
            wake();
        return done;
    }
    // Shared with the queued request, which can outlive this call: after the one-second wait the
    // caller leaves, but the request stays queued and a later drain still runs it. An operation
    // must therefore own what it captures, as call does by copying the chord.
    auto reply = std::make_shared<std::promise<Expected<Done>>>();
    std::future<Expected<Done>> answer = reply->get_future();
    queue_.push_back([reply, op = std::move(op)](Engine* engine) {
        reply->set_value(engine ? op(*engine)
                                : Expected<Done>(ShortcutError::of(ShortcutError::Kind::AppNotRunning)));
    });
    // Released before waiting, since drain needs this mutex to take the queue.
    lock.unlock();
    if (wake)
        wake();
    if (answer.wait_for(std::chrono::seconds(1)) != std::future_status::ready)
        return ShortcutError::of(ShortcutError::Kind::AppNotRunning);
    return answer.get();
}

// A chord that doesn't parse is kept as its error and reported at registration, not here.
void Service::request(std::string_view chord, Handler handler) {
    std::lock_guard lock(pending_mutex_);
    pending_.push_back({parse::Shortcut::from_str(chord), std::move(handler)});
}

std::vector<ShortcutError> Service::errors() const {
    std::lock_guard lock(errors_mutex_);
    return errors_;
}

bool Service::has_handler(std::uint32_t id) const {
    std::lock_guard lock(handlers_mutex_);
    return handlers_.contains(id);
}

// Returns a copy, so the handler can run without the lock; an unknown id gives an empty function.
Handler Service::handler_of(std::uint32_t id) const {
    std::lock_guard lock(handlers_mutex_);
    auto it = handlers_.find(id);
    return it == handlers_.end() ? Handler() : it->second;
}

void Presses::push(std::uint32_t id, std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    presses_.push_back({id, std::move(text)});
}

std::vector<Press> Presses::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(presses_, {});
}

Guard register_app_shortcuts(const std::shared_ptr<Service>& service, std::function<void()> wake,
                             bool headless, bool backend_flag, PostPress post) {
    // Held weakly so that the engine's callback doesn't keep the service alive; presses after its
    // release are dropped.
    std::weak_ptr<Service> weak = service;
    OnPress on_press = [weak, post](std::uint32_t id, std::optional<std::string> text) {
        if (weak.lock() && post)
            post(id, std::move(text));
    };
    const std::shared_ptr<Client>& client = service->client;
    // Stored before owner_thread_ is set, so that run finds an engine as soon as it sees the
    // thread. The registrations below then run directly, without the queue.
    t_engines[client->owner_] = std::make_shared<Engine>(on_press, headless, backend_flag);
    {
        std::lock_guard lock(client->mutex_);
        client->owner_thread_ = std::this_thread::get_id();
        client->wake_ = std::move(wake);
    }
    const auto report = [&](const ShortcutError& e) {
        std::fprintf(stderr, "quarn: %s\n", e.message().c_str());
        std::lock_guard lock(service->errors_mutex_);
        service->errors_.push_back(e);
    };
    // Held through the whole loop, so nothing called from it, wake included, may call request on
    // this service.
    std::lock_guard pending_lock(service->pending_mutex_);
    for (Service::Pending& p : std::exchange(service->pending_, {})) {
        if (!p.chord) {
            report(p.chord.error());
            continue;
        }
        const parse::Shortcut chord = *p.chord;
        if (!service->bare)
            if (Expected<Done> ok = chord.require_modifier(); !ok) {
                report(ok.error());
                continue;
            }
        // A failed exchange reloads id and tries again. Stopping at 0xFFFFFFFF keeps the counter
        // from wrapping and reusing ids; the last one given out is 0xFFFFFFFE.
        std::uint32_t id = NEXT_ID.load();
        do {
            if (id == 0xFFFFFFFFu)
                break;
        } while (!NEXT_ID.compare_exchange_weak(id, id + 1));
        if (id == 0xFFFFFFFFu) {
            report(ShortcutError::backend("shortcut id space exhausted"));
            continue;
        }
        {
            // Stored before registering, so a press that arrives at once finds its handler; a
            // refusal takes it out again.
            std::lock_guard lock(service->handlers_mutex_);
            service->handlers_[id] = std::move(p.handler);
        }
        if (Expected<Done> done = client->run([id, chord](Engine& e) { return e.register_chord(id, chord); });
            !done) {
            {
                std::lock_guard lock(service->handlers_mutex_);
                service->handlers_.erase(id);
            }
            report(done.error());
        }
    }
    std::weak_ptr<Service> for_drop = service;
    return Guard(client, [for_drop] {
        if (auto s = for_drop.lock()) {
            std::lock_guard lock(s->handlers_mutex_);
            s->handlers_.clear();
        }
    });
}

// Must run on the thread that registered, or the engine comes back null and the requests are
// answered as not running. They run outside the lock, so new ones can be queued meanwhile for the
// next drain.
void Guard::drain() {
    if (!client_)
        return;
    std::vector<Client::Request> queue;
    {
        std::lock_guard lock(client_->mutex_);
        queue = std::exchange(client_->queue_, {});
    }
    std::shared_ptr<Engine> engine = engine_of(client_->owner_);
    for (auto& request : queue)
        request(engine.get());
}

Guard::~Guard() {
    // A moved-from guard has no client and nothing to take down.
    if (!client_)
        return;
    std::vector<Client::Request> dropped;
    {
        // Emptying the queue and clearing the thread under one lock means no request can slip in
        // between and stay unanswered; later calls to run fail at once.
        std::lock_guard lock(client_->mutex_);
        dropped = std::exchange(client_->queue_, {});
        client_->owner_thread_.reset();
        client_->wake_ = nullptr;
    }
    // Requests released unanswered: their callers hear that the app isn't running.
    for (auto& request : dropped)
        request(nullptr);
    t_engines.erase(client_->owner_);
    if (on_drop_)
        on_drop_();
}

} // namespace quarn::shortcuts::service
