#pragma once
// A one-shot callable that may own move-only captures: called once, then empty. What threads
// hand to another thread to run later (posted closures, main-queue work).

#include <memory>
#include <type_traits>
#include <utility>

#include "base/check.hpp"

namespace base {

template <class Sig>
class Once;

template <class R, class... Args>
class Once<R(Args...)> {
  public:
    Once() = default;
    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, Once> && std::is_invocable_r_v<R, std::decay_t<F>&, Args...>)
        Once(F&& f)
        : body_(std::make_unique<Body<std::decay_t<F>>>(std::forward<F>(f))) {}

    explicit operator bool() const { return body_ != nullptr; }

    // Runs the callable and releases it (and its captures) before returning.
    R operator()(Args... args) {
        KESTRIN_ASSERT(body_ != nullptr, "a one-shot closure called twice or empty");
        auto body = std::move(body_);
        return body->call(std::forward<Args>(args)...);
    }

  private:
    struct Base {
        virtual ~Base() = default;
        virtual R call(Args... args) = 0;
    };
    template <class F>
    struct Body final : Base {
        F f;
        explicit Body(F&& fn) : f(std::move(fn)) {}
        explicit Body(const F& fn) : f(fn) {}
        R call(Args... args) override { return f(std::forward<Args>(args)...); }
    };
    std::unique_ptr<Base> body_;
};

} // namespace base
