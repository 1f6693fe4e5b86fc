#pragma once
// The error of every native menu operation, and the value-or-error the operations return.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "base/check.hpp"

namespace quarn::native_menu {

class MenuError {
  public:
    enum class Kind : std::uint8_t {
        Unsupported,
        NotRunning,
        Owned,
        Invalid,
        UnknownItem,
        AmbiguousTitle,
        Disabled,
        Native,
    };

    static MenuError of(Kind k) { return {k, {}}; }
    static MenuError invalid(std::string text) { return {Kind::Invalid, std::move(text)}; }
    static MenuError unknown_item(std::string key) { return {Kind::UnknownItem, std::move(key)}; }
    static MenuError ambiguous_title(std::string key) { return {Kind::AmbiguousTitle, std::move(key)}; }
    static MenuError disabled(std::string key) { return {Kind::Disabled, std::move(key)}; }
    static MenuError native(std::string text) { return {Kind::Native, std::move(text)}; }

    Kind kind() const { return kind_; }
    // The text or key the error carries; empty for the kinds without one.
    const std::string& payload() const { return payload_; }
    // The display form: "unknown menu item: Open".
    std::string message() const;

    friend bool operator==(const MenuError&, const MenuError&) = default;

  private:
    MenuError(Kind k, std::string payload) : kind_(k), payload_(std::move(payload)) {}
    Kind kind_;
    std::string payload_;
};

struct Done {
    friend bool operator==(Done, Done) { return true; }
};

// A value or a MenuError.
template <class T>
class [[nodiscard]] Expected {
  public:
    Expected(T v) : v_(std::in_place_index<0>, std::move(v)) {}
    Expected(MenuError e) : v_(std::in_place_index<1>, std::move(e)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const {
        KESTRIN_ASSERT(ok(), "value() of a failed menu result");
        return std::get<0>(v_);
    }
    const T& operator*() const { return value(); }
    // Moves the value out.
    T take() {
        KESTRIN_ASSERT(ok(), "take() of a failed menu result");
        return std::move(std::get<0>(v_));
    }
    const MenuError& error() const {
        KESTRIN_ASSERT(!ok(), "error() of a successful menu result");
        return std::get<1>(v_);
    }

  private:
    std::variant<T, MenuError> v_;
};

} // namespace quarn::native_menu
