#pragma once
// The desktop's settings a window follows: light or dark, the accent colour, reduced motion
// and contrast, read from the desktop portal on the session bus and kept current for the
// whole process while any window listens.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "quarn/quarn/accent/accent.hpp"

namespace quarn::portal {
struct Appearance;
}

namespace quarn::preferences {

// What a double click on a window's title bar does.
enum class TitleBarAction : std::uint8_t { ToggleMaximize, Minimize, Lower, Nothing };

struct Desktop {
    std::optional<bool> dark; // none: the desktop states no preference
    std::optional<accent::Accent> accent;
    bool reduced_motion = false; // the desktop turned animations off
    bool higher_contrast = false;
    bool answered = false; // a portal said so (rather than nobody saying anything)
    TitleBarAction title_bar = TitleBarAction::ToggleMaximize;
    bool operator==(const Desktop&) const = default;
};

// The portal's settings in a window's terms: colour scheme 1 dark, 2 light, anything else no
// preference; the title bar's double click as the window manager's setting says (the
// maximising ones maximise or restore; a window menu or shading, which a window can't ask
// for, does nothing).
Desktop from_portal(const portal::Appearance& a);

// Whether a window is dark: a forced look of exactly "dark" or "light" decides; otherwise the
// desktop's preference, and `unstated` (dark unless the program says) when it has none.
bool window_dark(std::optional<std::string_view> forced, std::optional<bool> desktop, bool unstated = true);

// Tab reaches every control on desktops here, not only text fields and lists.
inline bool full_keyboard_access() { return true; }

// A listener's hold: while it lives, `changed` runs (on the session bus's thread) after the
// desktop's first answer and after each change of its settings.
class Listening {
  public:
    Listening() = default;
    explicit Listening(std::uint64_t id) : id_(id) {}
    ~Listening();
    Listening(Listening&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
    Listening& operator=(Listening&& o) noexcept;
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

  private:
    std::uint64_t id_ = 0;
};

// Starts following the desktop (the first listener asks the portal) and adds `changed`.
// Without a session bus nothing is asked and nothing ever changes.
Listening listen(std::function<void()> changed);

// The desktop's settings as last told: all unset until the first answer.
Desktop current();

// Waits at most `wait` for the portal's first answer while a listener follows it; true when
// it is known (or when there is nothing to wait for).
bool wait_for_answer(std::chrono::milliseconds wait);

} // namespace quarn::preferences
