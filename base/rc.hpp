#pragma once
// Single-thread shared ownership with visible counts. `Rc<T>` is a strong reference,
// `Weak<T>` a weak one; both point at one allocation that holds the strong count, the weak
// count and the value. The weak count holds one extra reference on behalf of all strong
// ones, so a fresh allocation has counts 1 and 1. The value lives while a strong reference
// does; the allocation lives while any reference does.
//
// `make_mut` gives copy on write: a value shared with another strong holder is cloned; a
// value that only weak holders share is moved to a fresh allocation, and those holders see
// the old allocation's strong count fall to 0. Counts are plain integers: never hand these
// to another thread (std::shared_ptr serves that).

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "base/check.hpp"

// GCC 12 reports a use after free where a count is read on a path that, by the count's
// value, never freed the allocation; the checks below are exact, so that warning is off here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif

namespace base {

template <class T>
class Weak;

namespace rc_detail {

template <class T>
struct Box {
    std::size_t strong = 1;
    std::size_t weak = 1;
    alignas(T) unsigned char storage[sizeof(T)];

    T* value() { return std::launder(reinterpret_cast<T*>(storage)); }

    template <class... Args>
    static Box* make(Args&&... args) {
        Box* box = new Box;
        try {
            ::new (static_cast<void*>(box->storage)) T(std::forward<Args>(args)...);
        } catch (...) {
            delete box;
            throw;
        }
        return box;
    }
};

} // namespace rc_detail

template <class T>
class Rc {
  public:
    // Empty: holds nothing.
    Rc() = default;
    Rc(const Rc& o) : box_(o.box_) { retain(); }
    Rc(Rc&& o) noexcept : box_(std::exchange(o.box_, nullptr)) {}
    Rc& operator=(const Rc& o) {
        if (box_ != o.box_) {
            Rc tmp(o);
            swap(tmp);
        }
        return *this;
    }
    Rc& operator=(Rc&& o) noexcept {
        if (this != &o) {
            Rc tmp(std::move(o));
            swap(tmp);
        }
        return *this;
    }
    ~Rc() { reset(); }

    template <class... Args>
    static Rc make(Args&&... args) {
        Rc r;
        r.box_ = rc_detail::Box<T>::make(std::forward<Args>(args)...);
        return r;
    }

    explicit operator bool() const { return box_ != nullptr; }
    T* get() const { return box_ ? box_->value() : nullptr; }
    T& operator*() const { return *get(); }
    T* operator->() const { return get(); }

    std::size_t strong_count() const { return box_ ? box_->strong : 0; }
    // Weak holders, not counting the reference the strong ones share.
    std::size_t weak_count() const { return box_ ? box_->weak - 1 : 0; }
    bool ptr_eq(const Rc& o) const { return box_ == o.box_; }
    const void* identity() const { return box_; }

    void reset() {
        auto* box = std::exchange(box_, nullptr);
        if (!box || --box->strong != 0)
            return;
        box->value()->~T();
        if (--box->weak == 0)
            delete box;
    }

    void swap(Rc& o) noexcept { std::swap(box_, o.box_); }

    // The value, alone in its allocation (see the header comment). Stops on an empty Rc.
    T& make_mut() requires std::is_copy_constructible_v<T> {
        KESTRIN_ASSERT(box_, "make_mut of an empty Rc");
        if (box_->strong > 1) {
            Rc fresh = make(*box_->value());
            swap(fresh);
        } else if (box_->weak > 1) {
            auto* old = box_;
            box_ = rc_detail::Box<T>::make(std::move(*old->value()));
            old->value()->~T();
            old->strong = 0;
            --old->weak;
        }
        return *box_->value();
    }

    // The value when this is its only reference of either kind.
    T* get_mut() const { return box_ && box_->strong == 1 && box_->weak == 1 ? box_->value() : nullptr; }

  private:
    friend class Weak<T>;
    void retain() {
        if (box_) {
            KESTRIN_ASSERT(box_->strong < static_cast<std::size_t>(-1) / 2, "reference count overflow");
            ++box_->strong;
        }
    }

    rc_detail::Box<T>* box_ = nullptr;
};

template <class T>
class Weak {
  public:
    Weak() = default;
    explicit Weak(const Rc<T>& r) : box_(r.box_) {
        if (box_)
            ++box_->weak;
    }
    Weak(const Weak& o) : box_(o.box_) {
        if (box_)
            ++box_->weak;
    }
    Weak(Weak&& o) noexcept : box_(std::exchange(o.box_, nullptr)) {}
    Weak& operator=(Weak o) noexcept {
        std::swap(box_, o.box_);
        return *this;
    }
    ~Weak() {
        if (box_ && --box_->weak == 0)
            delete box_;
    }

    // A strong reference while the value lives, else an empty one.
    Rc<T> upgrade() const {
        Rc<T> r;
        if (box_ && box_->strong > 0) {
            r.box_ = box_;
            r.retain();
        }
        return r;
    }
    std::size_t strong_count() const { return box_ ? box_->strong : 0; }
    std::size_t weak_count() const {
        return box_ && box_->strong > 0 ? box_->weak - 1 : (box_ ? box_->weak : 0);
    }
    const void* identity() const { return box_; }

  private:
    rc_detail::Box<T>* box_ = nullptr;
};

template <class T, class... Args>
Rc<T> make_rc(Args&&... args) {
    return Rc<T>::make(std::forward<Args>(args)...);
}

} // namespace base

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
