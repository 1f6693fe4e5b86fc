#pragma once
// Typed handlers. A view writes a handler against its own state type; the element tree and
// the runtime hold it type-erased and call it with a type-erased view of the window's
// states. The trampoline picks, among the states offered, the one of the handler's type and
// stops the program when there is none: a handler placed in a window of another state type
// is a programming error, not something a user can cause.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/check.hpp"
#include "base/hash.hpp"
#include "quarn/geometry/geometry.hpp"
#include "quarn/quarn/el/drag_phase.hpp"

namespace quarn::el_tx {
struct Tx;
} // namespace quarn::el_tx

namespace quarn::el {

// One value per state type for the life of the program, compared as two 64-bit halves.
struct TypeIdentity {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
    bool operator==(const TypeIdentity&) const = default;
};

namespace detail {
template <class T>
struct TypeTag {
    static constexpr char TAG = 0;
};
template <class T>
constexpr std::string_view type_name() {
    return __PRETTY_FUNCTION__;
}
} // namespace detail

// The address of a per-type object (unique while the program runs) and a hash of the
// type's name, worked out once per type.
template <class T>
inline const TypeIdentity TYPE_IDENTITY_OF{reinterpret_cast<std::uintptr_t>(&detail::TypeTag<T>::TAG),
                                           base::fnv1a64(detail::type_name<T>())};

template <class T>
const TypeIdentity& type_identity() {
    return TYPE_IDENTITY_OF<std::remove_cvref_t<T>>;
}

// The interface table of an erased state, in slot order.
struct StateVTable {
    void (*release)(void*);
    std::size_t size;
    std::size_t align;
    TypeIdentity (*type_id)(const void*);
};

template <class T>
const StateVTable* state_vtable() {
    static constexpr auto release = [](void*) {}; // the runtime owns the state; views borrow it
    static const StateVTable table{+release, sizeof(T), alignof(T),
                                   [](const void*) { return type_identity<T>(); }};
    return &table;
}

// What the runtime passes to every trampoline: the primary state (never null) and an
// optional secondary one (the playground's controls).
struct HandlerState {
    void* primary = nullptr;
    const StateVTable* primary_vt = nullptr;
    void* secondary = nullptr;
    const StateVTable* secondary_vt = nullptr;

    template <class P>
    static HandlerState of(P& primary) {
        return {&primary, state_vtable<P>(), nullptr, nullptr};
    }
    template <class P, class S>
    static HandlerState of(P& primary, S* secondary) {
        return {&primary, state_vtable<P>(), secondary, secondary ? state_vtable<S>() : nullptr};
    }
};

inline constexpr const char* WRONG_STATE = "handler registered for a different state type than the app's";

[[noreturn]] void wrong_state();

// The state of type S among those offered: the primary first, else the secondary; none of
// that type stops the program. Checked on every call, nothing cached.
template <class S>
S& choose_state(const HandlerState& st) {
    const TypeIdentity& want = type_identity<S>();
    void* data = st.primary;
    const StateVTable* vt = st.primary_vt;
    if (vt->type_id(data) != want) {
        if (!st.secondary)
            wrong_state();
        data = st.secondary;
        vt = st.secondary_vt;
    }
    if (vt->type_id(data) != want)
        wrong_state();
    return *static_cast<S*>(data);
}

// A shared callable with a plain count: handlers live on the main thread only.
class HandlerBase {
  public:
    HandlerBase() = default;
    HandlerBase(const HandlerBase&) = delete;
    HandlerBase& operator=(const HandlerBase&) = delete;
    virtual ~HandlerBase() = default;

    void retain() const {
        KESTRIN_ASSERT(count_ < SIZE_MAX / 2, "reference count overflow");
        ++count_;
    }
    void release() const {
        if (--count_ == 0)
            delete this;
    }
    std::size_t count() const { return count_; }

  private:
    mutable std::size_t count_ = 1;
};

// A counted reference to a handler of type H (a HandlerBase).
template <class H>
class HandlerRef {
  public:
    HandlerRef() = default;
    // Adopts a fresh handler's single count.
    static HandlerRef adopt(H* h) {
        HandlerRef r;
        r.h_ = h;
        return r;
    }
    HandlerRef(const HandlerRef& o) : h_(o.h_) {
        if (h_)
            h_->retain();
    }
    HandlerRef(HandlerRef&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    template <class U>
    requires std::is_base_of_v<H, U> HandlerRef(HandlerRef<U> o) : h_(o.leak()) {}
    HandlerRef& operator=(HandlerRef o) noexcept {
        std::swap(h_, o.h_);
        return *this;
    }
    ~HandlerRef() {
        if (h_)
            h_->release();
    }

    explicit operator bool() const { return h_ != nullptr; }
    H* get() const { return h_; }
    H* operator->() const { return h_; }
    H& operator*() const { return *h_; }
    H* leak() { return std::exchange(h_, nullptr); }
    bool operator==(const HandlerRef& o) const { return h_ == o.h_; }

  private:
    H* h_ = nullptr;
};

using AnyHandler = HandlerRef<HandlerBase>;

template <class Sig>
class Handler;

// A handler of one event kind: the runtime calls `call` (the shared call) with the states
// and the event's arguments.
template <class R, class... Args>
class Handler<R(Args...)> : public HandlerBase {
  public:
    virtual R call(const HandlerState& st, Args... args) const = 0;
};

// The adapter one body gets: picks the state of type S, then runs the body with it.
template <class S, class Body, class Sig>
class TypedHandler;

template <class S, class Body, class R, class... Args>
class TypedHandler<S, Body, R(Args...)> final : public Handler<R(Args...)> {
  public:
    explicit TypedHandler(Body body) : body_(std::move(body)) {}
    R call(const HandlerState& st, Args... args) const override {
        return body_(choose_state<S>(st), std::forward<Args>(args)...);
    }

  private:
    Body body_;
};

template <class Sig>
using HandlerFn = HandlerRef<Handler<Sig>>;

// A new shared handler of event kind Sig running `body` on the state of type S.
template <class S, class Sig, class Body>
HandlerFn<Sig> make_handler(Body body) {
    return HandlerFn<Sig>::adopt(new TypedHandler<S, std::decay_t<Body>, Sig>(std::move(body)));
}

using PointF = geometry::Point;

// One drag, as its handler sees it at every step: where the pointer is in the element, the
// element's size, where the drag started and how far it went, the press's click count, the
// phase and whether it was cancelled. `value` is the handler's own for the length of the
// drag: the runtime hands back what the handler left at the previous step, 0 at the start.
struct DragRecord {
    PointF point;
    PointF size;
    PointF start;
    PointF offset;
    float value = 0.0f;
    std::uint32_t clicks = 0;
    DragPhase phase = DragPhase::Start;
    bool cancelled = false;
    float travel = 0.0f; // along the dragged axis since the start (the offset's x)
};

// A rectangle as x, y, width and height, in window points.
using RectF = geometry::Rect;

// Where a scroll container's content stands: its offsets (the vertical one with the growth
// slack of a list pinned to its bottom) and how far each can go, in points.
struct ScrollReport {
    float x = 0.0f;
    float y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;
    bool operator==(const ScrollReport&) const = default;
};

// The answer to an element query: the key path of the element found, and its second path.
struct QueryAnswer {
    std::string path;
    std::optional<std::string> second;
};

// The event kinds of the handler record, each with the handler context last.
using ClickSig = void(el_tx::Tx&);
using DragSig = void(DragRecord&, el_tx::Tx&);
using StateSig = void();
using ResizeSig = void(RectF, el_tx::Tx&);
using RectSig = void(RectF, el_tx::Tx&);
using LayoutReadSig = void(RectF);
using FlagSig = void(bool);
using ActiveSig = void(bool, el_tx::Tx&);
using HoverSig = void(bool, el_tx::Tx&);
using PointSig = void(PointF, PointF, el_tx::Tx&);                 // element point, window point
using RowsSig = bool(std::uint64_t, std::uint64_t);                // true: changed something
using ScrollSig = bool(ScrollReport);                              // true: changed something
using DragEndSig = void(std::uint8_t, el_tx::Tx&);                 // the outcome
using LinkSig = void(const std::string&, el_tx::Tx&);              // the target
using LinkPointSig = void(const std::string&, PointF, el_tx::Tx&); // the target and the point
using SelectionSig = void(std::shared_ptr<const void>, bool, bool, el_tx::Tx&);
using QuerySig = void(std::optional<QueryAnswer>, el_tx::Tx&);

} // namespace quarn::el
