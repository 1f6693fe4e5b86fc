#pragma once
// The error of every shortcut operation, here and in the global shortcut service.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "base/check.hpp"

namespace quarn::shortcuts {

class ShortcutError {
  public:
    enum class Kind : std::uint8_t {
        AlreadyRegistered,
        Unsupported,
        InvalidAccelerator,
        AppNotRunning,
        UnknownRegistration,
        PermissionDeclined,
        Backend,
    };

    static ShortcutError invalid_accelerator(std::string text) {
        return {Kind::InvalidAccelerator, std::move(text)};
    }
    static ShortcutError backend(std::string text) { return {Kind::Backend, std::move(text)}; }
    // A kind without payload.
    static ShortcutError of(Kind k) { return {k, {}}; }

    Kind kind() const { return kind_; }
    // The text carried by `InvalidAccelerator` and `Backend`; empty for the others.
    const std::string& payload() const { return payload_; }
    // The display form.
    std::string message() const;

    friend bool operator==(const ShortcutError&, const ShortcutError&) = default;

  private:
    ShortcutError(Kind k, std::string payload) : kind_(k), payload_(std::move(payload)) {}
    Kind kind_;
    std::string payload_;
};

// A value or a ShortcutError.
template <class T>
class [[nodiscard]] Expected {
  public:
    Expected(T v) : v_(std::in_place_index<0>, std::move(v)) {}
    Expected(ShortcutError e) : v_(std::in_place_index<1>, std::move(e)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const {
        KESTRIN_ASSERT(ok(), "value() of a failed shortcut result");
        return std::get<0>(v_);
    }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }
    const ShortcutError& error() const {
        KESTRIN_ASSERT(!ok(), "error() of a successful shortcut result");
        return std::get<1>(v_);
    }

  private:
    std::variant<T, ShortcutError> v_;
};

struct Done {
    friend bool operator==(Done, Done) { return true; }
};

} // namespace quarn::shortcuts
