/*
 * Lets the event-loop handler drive unrelated host classes that share no base class and need no
 * virtual functions. A call on an `AnyHost` goes through `ops_` to a captureless lambda in
 * `TABLE<H>`, which casts the pointer back to `H` and calls the matching member. One `AnyHost`
 * owns each host: `of` takes it from its `unique_ptr`, moves hand it on, and the `destroy` entry
 * frees it. The forwarding calls do not test for an empty `AnyHost`, so check `operator bool`
 * first.
 */
#pragma once
// Every window the event-loop handler runs is reached through one table of operations behind
// a type-erased pointer; `AnyHost::of` builds the table from a host type's member functions.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "quarn/quarn/window/event_loop.hpp"
#include "quarn/quarn/window/wake_event.hpp"

namespace quarn::window {

// What a driver reports when the application is reopened.
struct HostStatus {
    std::optional<std::uint64_t> last_activation; // the hide counter when last hidden
    bool app_window = false;                      // counts as an application window
    bool shown = false;                           // shown and not miniaturised
    bool miniaturised = false;
    bool keeps_alive = false;
    friend bool operator==(const HostStatus&, const HostStatus&) = default;
};

// The handler's shared counter cell, cloned into every driver; its words are the drivers'.
struct Counter {
    std::int64_t value = 0;
    std::int64_t second = -1;
};
using SharedCounter = std::shared_ptr<Counter>;

// `TABLE` fills these entries by position, so adding or moving one means the same change there.
// Neighbours with equal signatures, such as `close_at_exit` and `shutdown`, would swap without a
// compile error.
struct HostOps {
    void (*turn)(void*, EventLoop&, const StartCause&);
    std::optional<Instant> (*next_deadline)(void*);
    void (*resume)(void*, EventLoop&);
    void (*wake)(void*, EventLoop&, WakeEvent);
    bool (*owns)(void*, WindowId);
    void (*window_event)(void*, EventLoop&, WindowId, const WindowEvent&);
    bool (*step)(void*, EventLoop&);
    bool (*closed)(void*);
    void (*close_at_exit)(void*);
    void (*shutdown)(void*);
    bool (*keeps_alive)(void*);
    HostStatus (*status)(void*);
    bool (*reopen_hook)(void*, EventLoop&, bool);
    void (*poll_requests)(void*, EventLoop&);
    void (*reopen)(void*, EventLoop&);
    // Companion drivers only: the two wake callbacks and a counter clone.
    void (*attach)(void*, std::function<void()>, std::function<void()>, SharedCounter);
    // Deletes the host as its real type, which a `void*` alone cannot do.
    void (*destroy)(void*);
};

class AnyHost {
  public:
    AnyHost() = default;
    // Only `data_` is cleared in the source: that alone makes it empty, so its destructor destroys
    // nothing.
    AnyHost(AnyHost&& o) noexcept : data_(std::exchange(o.data_, nullptr)), ops_(o.ops_) {}
    AnyHost& operator=(AnyHost&& o) noexcept {
        // Without this test a self-move would delete the host it is meant to keep.
        if (this != &o) {
            reset();
            data_ = std::exchange(o.data_, nullptr);
            ops_ = o.ops_;
        }
        return *this;
    }
    ~AnyHost() { reset(); }

    template <class H>
    static AnyHost of(std::unique_ptr<H> host) {
        AnyHost h;
        h.ops_ = &TABLE<H>;
        // From here on only `destroy` frees the host. A null `host` gives an `AnyHost` that tests
        // false although its table is set.
        h.data_ = host.release();
        return h;
    }

    explicit operator bool() const { return data_ != nullptr; }

    void turn(EventLoop& l, const StartCause& c) { ops_->turn(data_, l, c); }
    std::optional<Instant> next_deadline() { return ops_->next_deadline(data_); }
    void resume(EventLoop& l) { ops_->resume(data_, l); }
    void wake(EventLoop& l, WakeEvent e) { ops_->wake(data_, l, std::move(e)); }
    bool owns(WindowId id) { return ops_->owns(data_, id); }
    void window_event(EventLoop& l, WindowId id, const WindowEvent& e) {
        ops_->window_event(data_, l, id, e);
    }
    bool step(EventLoop& l) { return ops_->step(data_, l); }
    bool closed() { return ops_->closed(data_); }
    void close_at_exit() { ops_->close_at_exit(data_); }
    void shutdown() { ops_->shutdown(data_); }
    bool keeps_alive() { return ops_->keeps_alive(data_); }
    HostStatus status() { return ops_->status(data_); }
    bool reopen_hook(EventLoop& l, bool some_shown) { return ops_->reopen_hook(data_, l, some_shown); }
    void poll_requests(EventLoop& l) { ops_->poll_requests(data_, l); }
    void reopen(EventLoop& l) { ops_->reopen(data_, l); }
    bool can_attach() const { return ops_->attach != nullptr; }
    // Drops the arguments and does nothing when the host type has no matching `attach`;
    // `can_attach` tells the two cases apart beforehand.
    void attach(std::function<void()> a, std::function<void()> b, SharedCounter c) {
        if (ops_->attach)
            ops_->attach(data_, std::move(a), std::move(b), std::move(c));
    }

  private:
    void reset() {
        if (data_)
            ops_->destroy(data_);
        data_ = nullptr;
    }

    // The cast holds because `of` stores the `H*` and `TABLE<H>` together, so `p` came from
    // exactly that type.
    template <class H>
    static H& self(void* p) {
        return *static_cast<H*>(p);
    }

    template <class H>
    static void attach_of(void* p, std::function<void()> a, std::function<void()> b, SharedCounter c) {
        self<H>(p).attach(std::move(a), std::move(b), std::move(c));
    }

    // `attach` is the one optional member. Its wrapper is named only in the branch taken when the
    // call would compile, so a host without it still builds and gets a null entry.
    template <class H>
    static constexpr auto attach_slot() {
        if constexpr (requires(H & h) {
                          h.attach(std::function<void()>{}, std::function<void()>{}, SharedCounter{});
                      })
            return &attach_of<H>;
        else
            return static_cast<void (*)(void*, std::function<void()>, std::function<void()>, SharedCounter)>(
                nullptr);
    }

    // One constant table per host type, with static lifetime, so `ops_` can be copied freely and
    // is never freed.
    template <class H>
    static constexpr HostOps TABLE{
        // A lambda converts to its entry only if the return types match exactly, so a host's
        // `step` or `closed` must return `bool` itself. `next_deadline` spells out its type and so
        // accepts anything convertible to it.
        [](void* p, EventLoop& l, const StartCause& c) { self<H>(p).turn(l, c); },
        [](void* p) -> std::optional<Instant> { return self<H>(p).next_deadline(); },
        [](void* p, EventLoop& l) { self<H>(p).resume(l); },
        [](void* p, EventLoop& l, WakeEvent e) { self<H>(p).wake(l, std::move(e)); },
        [](void* p, WindowId id) { return self<H>(p).owns(id); },
        [](void* p, EventLoop& l, WindowId id, const WindowEvent& e) { self<H>(p).window_event(l, id, e); },
        [](void* p, EventLoop& l) { return self<H>(p).step(l); },
        [](void* p) { return self<H>(p).closed(); },
        [](void* p) { self<H>(p).close_at_exit(); },
        [](void* p) { self<H>(p).shutdown(); },
        [](void* p) { return self<H>(p).keeps_alive(); },
        [](void* p) { return self<H>(p).status(); },
        [](void* p, EventLoop& l, bool shown) { return self<H>(p).reopen_hook(l, shown); },
        [](void* p, EventLoop& l) { self<H>(p).poll_requests(l); },
        [](void* p, EventLoop& l) { self<H>(p).reopen(l); },
        attach_slot<H>(),
        [](void* p) { delete static_cast<H*>(p); },
    };

    // Owned; null means empty, whatever `ops_` holds.
    void* data_ = nullptr;
    const HostOps* ops_ = nullptr;
};

} // namespace quarn::window
