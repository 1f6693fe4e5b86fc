/*
 * Carries a success or an Error through return values. The general template tells them apart by
 * the variant's active index, the void specialization by whether an optional Error is present.
 * Implicit constructors let a function return either kind directly, the accessors assert the
 * matching state, and TRY uses ok(), error() and value() to pass a failure up or move the value
 * out.
 */
#pragma once
// Result<T>: a value or an Error. Fallible operations return one;
// TRY(expr) unwraps it or returns the error from the enclosing function.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <variant>

#include "base/check.hpp"
#include "base/error.hpp"

namespace base {

template <class T>
class [[nodiscard]] Result {
  public:
    using value_type = T;
    Result(const T& v) : v_(std::in_place_index<0>, v) {}
    Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
    // Lets a function return something T can be built from, such as a string literal for
    // Result<std::string>. Error and Result itself are excluded, so this greedy forwarding
    // overload does not take arguments meant for the other constructors.
    template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, Result>)
        Result(U&& v)
        : v_(std::in_place_index<0>, std::forward<U>(v)) {}
    Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return check(), std::get<0>(v_); }
    const T& value() const& { return check(), std::get<0>(v_); }
    // The reference points into this Result, so when the Result is a temporary the caller must
    // move or copy the value out before the full expression ends.
    T&& value() && { return check(), std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }

    const Error& error() const& {
        KESTRIN_ASSERT(!ok(), "error() of a successful result");
        return std::get<1>(v_);
    }
    // Moving the error out leaves the variant's index at 1, so ok() stays false afterwards.
    Error&& error() && {
        KESTRIN_ASSERT(!ok(), "error() of a successful result");
        return std::get<1>(std::move(v_));
    }

  private:
    void check() const { KESTRIN_ASSERT(ok(), "value() of a failed result"); }
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    using value_type = void;
    // An empty optional means success, so a default-constructed value is already a successful one.
    Result() = default;
    Result(Error e) : e_(std::move(e)) {}

    bool ok() const { return !e_.has_value(); }
    explicit operator bool() const { return ok(); }
    void value() const { KESTRIN_ASSERT(ok(), "value() of a failed result"); }
    const Error& error() const& {
        KESTRIN_ASSERT(!ok(), "error() of a successful result");
        return *e_;
    }
    Error&& error() && {
        KESTRIN_ASSERT(!ok(), "error() of a successful result");
        return std::move(*e_);
    }

  private:
    std::optional<Error> e_;
};

inline Result<void> ok() { return {}; }

} // namespace base

// Unwraps a Result or returns its error from the enclosing function (GCC statement expression).
#define TRY(expr)                                                                                            \
    ({                                                                                                       \
        auto&& kestrin_try_result_ = (expr);                                                                 \
        if (!kestrin_try_result_.ok())                                                                       \
            return std::move(kestrin_try_result_).error();                                                   \
        std::move(kestrin_try_result_).value();                                                              \
    })
