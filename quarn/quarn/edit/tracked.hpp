#pragma once
// A value that carries a stamp naming its content, so the editor can tell in one comparison
// that a part of its model is what it was when the invariants were last restored. Reading is
// free; every way to change the value (assignment, `edit`, being moved from) takes a fresh
// stamp. Stamps come from one counter, so two values with one stamp hold equal contents:
// a copy keeps its source's stamp, a moved-from value gets a new one.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace quarn::edit {

// A stamp no value has held before; 0 is the stamp of every default value.
inline std::uint64_t next_stamp() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// A bare stamp for content kept elsewhere (the editor's private text).
class Stamp {
  public:
    Stamp() = default;
    Stamp(const Stamp&) = default;
    Stamp& operator=(const Stamp&) = default;
    Stamp(Stamp&& other) noexcept : value_(other.value_) { other.renew(); }
    Stamp& operator=(Stamp&& other) noexcept {
        value_ = other.value_;
        other.renew();
        return *this;
    }
    void renew() { value_ = next_stamp(); }
    std::uint64_t value() const { return value_; }

  private:
    std::uint64_t value_ = 0;
};

template <class T>
class Tracked {
  public:
    Tracked() = default;
    Tracked(T value) : value_(std::move(value)) { stamp_.renew(); }
    Tracked(const Tracked&) = default;
    Tracked(Tracked&& other) noexcept : value_(std::move(other.value_)), stamp_(std::move(other.stamp_)) {}
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&& other) noexcept {
        value_ = std::move(other.value_);
        stamp_ = std::move(other.stamp_);
        return *this;
    }
    Tracked& operator=(T value) {
        value_ = std::move(value);
        stamp_.renew();
        return *this;
    }

    // The value to change in place. The stamp is taken now: finish the change before anything
    // reads the stamp again.
    T& edit() {
        stamp_.renew();
        return value_;
    }
    std::uint64_t stamp() const { return stamp_.value(); }

    const T& get() const { return value_; }
    operator const T&() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    // Reading a container or an optional in place.
    auto begin() const { return value_.begin(); }
    auto end() const { return value_.end(); }
    auto size() const { return value_.size(); }
    bool empty() const { return value_.empty(); }
    decltype(auto) operator[](std::size_t i) const { return value_[i]; }
    decltype(auto) front() const { return value_.front(); }
    decltype(auto) back() const { return value_.back(); }
    explicit operator bool() const { return static_cast<bool>(value_); }
    bool has_value() const { return value_.has_value(); }

    // Common changes, each with a fresh stamp.
    void clear() { edit().clear(); }
    void reset() { edit().reset(); }

    friend bool operator==(const Tracked& a, const Tracked& b) { return a.value_ == b.value_; }
    friend bool operator==(const Tracked& a, const T& b) { return a.value_ == b; }

  private:
    T value_{};
    Stamp stamp_;
};

} // namespace quarn::edit
