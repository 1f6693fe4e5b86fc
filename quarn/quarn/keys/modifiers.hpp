#pragma once
// The set of modifier flags a key, a wheel turn or a chord carries, from the window layer to
// widgets. Command is the chord modifier (the Ctrl keys on this platform, once the window layer
// has converted the platform's keys); Logo mirrors it in every event the platform gives, while a
// script may set either alone.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace quarn::keys {

// The value is the flag's bit, in the key event's order.
enum class Modifier : std::uint8_t {
    Shift = 1,
    Command = 2,
    Alt = 4,
    Control = 8,
    Logo = 16,
};

inline constexpr Modifier ALL_MODIFIERS[] = {Modifier::Shift, Modifier::Command, Modifier::Alt,
                                             Modifier::Control, Modifier::Logo};

// "shift", "command", "alt", "control", "logo".
std::string_view modifier_name(Modifier m);

class Modifiers {
  public:
    static constexpr std::uint8_t MASK = 31;

    constexpr Modifiers() = default;
    // Implicit, so one flag reads as a set: `Modifier::Shift | Modifier::Alt`.
    constexpr Modifiers(Modifier m) : bits_(static_cast<std::uint8_t>(m)) {}
    // Bits outside the five flags are dropped.
    static constexpr Modifiers from_bits(std::uint32_t bits) {
        Modifiers m;
        m.bits_ = static_cast<std::uint8_t>(bits & MASK);
        return m;
    }

    constexpr std::uint8_t bits() const { return bits_; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr bool has(Modifier m) const { return (bits_ & static_cast<std::uint8_t>(m)) != 0; }
    // True when any flag of `m` is set.
    constexpr bool any_of(Modifiers m) const { return (bits_ & m.bits_) != 0; }
    // The set with `m` turned on or off.
    constexpr Modifiers with(Modifier m, bool on = true) const {
        return from_bits(on ? bits_ | static_cast<std::uint8_t>(m) : bits_ & ~static_cast<std::uint8_t>(m));
    }
    constexpr void set(Modifier m, bool on = true) { *this = with(m, on); }

    constexpr bool shift() const { return has(Modifier::Shift); }
    constexpr bool command() const { return has(Modifier::Command); }
    constexpr bool alt() const { return has(Modifier::Alt); }
    constexpr bool control() const { return has(Modifier::Control); }
    constexpr bool logo() const { return has(Modifier::Logo); }

    friend constexpr Modifiers operator|(Modifiers a, Modifiers b) { return from_bits(a.bits_ | b.bits_); }
    friend constexpr Modifiers operator&(Modifiers a, Modifiers b) { return from_bits(a.bits_ & b.bits_); }
    // The flags of `a` that `b` lacks.
    friend constexpr Modifiers operator-(Modifiers a, Modifiers b) { return from_bits(a.bits_ & ~b.bits_); }
    constexpr Modifiers& operator|=(Modifiers m) { return *this = *this | m; }
    constexpr Modifiers& operator&=(Modifiers m) { return *this = *this & m; }
    friend constexpr bool operator==(Modifiers, Modifiers) = default;

  private:
    std::uint8_t bits_ = 0;
};

constexpr Modifiers operator|(Modifier a, Modifier b) { return Modifiers(a) | Modifiers(b); }

// The set flags' names joined by '+', in the flags' order ("shift+command"); "none" for none.
std::string to_string(Modifiers m);
std::ostream& operator<<(std::ostream& os, Modifiers m);
std::ostream& operator<<(std::ostream& os, Modifier m);

} // namespace quarn::keys
