#pragma once
// The desktop's look as the XDG desktop portal's Settings tell it: the colour scheme, the
// accent colour, the contrast and whether animations are on. The portal is asked once, and
// its SettingChanged signal keeps the answer current.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quarn::portal {

class Bus;

// Each field unset while the desktop doesn't say.
struct Appearance {
    std::optional<std::uint32_t> color_scheme;   // 0 no preference, 1 dark, 2 light
    std::optional<std::array<double, 3>> accent; // sRGB red, green, blue in [0, 1]
    std::optional<std::uint32_t> contrast;       // 0 normal, 1 higher
    std::optional<bool> enable_animations;       // GNOME's interface setting
    // What a double click on a title bar does, as the window manager's settings name it
    // ("toggle-maximize", "minimize", "lower", "none", ...).
    std::optional<std::string> titlebar_double_click;
    bool answered = false; // a portal answered at all
    bool operator==(const Appearance&) const = default;
};

// One setting's value as the portal sends it, for `apply`.
using SettingValue = std::variant<std::uint32_t, bool, std::array<double, 3>, std::string, std::monostate>;

// Takes one setting into `a`; settings of other names, or values of another type, change
// nothing. True when `a` changed. An accent outside [0, 1] is the portal's "not set".
bool apply(Appearance& a, std::string_view name_space, std::string_view key, const SettingValue& value);

class SettingsWatch {
  public:
    // Asks the portal on `bus` for the settings and subscribes to their changes. `update`
    // runs on the bus thread with the whole appearance: once when the first answer (or the
    // lack of a portal) is known, then after every change that touched it.
    static std::unique_ptr<SettingsWatch> start(Bus& bus, std::function<void(const Appearance&)> update);
    ~SettingsWatch();
    SettingsWatch(const SettingsWatch&) = delete;
    SettingsWatch& operator=(const SettingsWatch&) = delete;

    struct State;

  private:
    SettingsWatch(Bus& bus, std::shared_ptr<State> state) : bus_(bus), state_(std::move(state)) {}
    Bus& bus_;
    std::shared_ptr<State> state_;
};

} // namespace quarn::portal
