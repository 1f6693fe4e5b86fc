#pragma once
// An optional value kept behind one pointer and copied deep: the element's rarely set owned
// settings cost a pointer when absent, so elements stay small to build and move.

#include <memory>
#include <utility>

namespace quarn::el {

template <class T>
class Owned {
  public:
    Owned() = default;
    Owned(const Owned& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    Owned(Owned&&) noexcept = default;
    Owned& operator=(const Owned& o) {
        if (this != &o)
            p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    Owned& operator=(Owned&&) noexcept = default;
    // Stores a copy, releasing the previous value.
    Owned& operator=(T v) {
        p_ = std::make_unique<T>(std::move(v));
        return *this;
    }

    bool has_value() const { return p_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    T& operator*() const { return *p_; }
    T* operator->() const { return p_.get(); }
    void reset() { p_.reset(); }

  private:
    std::unique_ptr<T> p_;
};

} // namespace quarn::el
