#pragma once
// The key-cap overlay's record of a scripted run: the keys, chords and text the script typed
// become caps (Ctrl+K, Ctrl+Shift+P, Hello, Return ×3; on a Mac ⌘K, ⇧⌘P, ↩ ×3) that live 1.5 s
// after their last key, the newest three shown; primary presses become ripples that live
// 0.12 s. What a frame shows is the overlay's state; it changes only when what is drawn
// changes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/shortcuts/parse.hpp"
#include "quarn/quarn/tooling/args.hpp"
#include "quarn/quarn/tooling/ev.hpp"

namespace quarn::keycaps {

inline constexpr double CAP_SECONDS = 1.5;
inline constexpr double MERGE_SECONDS = 1.0;
inline constexpr double RIPPLE_SECONDS = 0.12;
inline constexpr std::size_t CAPS_SHOWN = 3;

struct Entry {
    std::string label;
    std::uint64_t id = 0;
    double time = 0; // of the last key merged in
    std::uint32_t count = 1;
    bool text = false; // typed text, which runs on; else a key press

    // What the cap reads: "↩ ×3"; a run of spaces as "␣" each (at most 24); a long text as "…"
    // and its last 23 characters.
    std::string shown() const;
};

struct Ripple {
    std::uint64_t id = 0;
    float x = 0, y = 0; // points in the window
    double time = 0;
    friend bool operator==(const Ripple&, const Ripple&) = default;
};

struct Cap {
    std::uint64_t id = 0;
    std::string label;
    friend bool operator==(const Cap&, const Cap&) = default;
};

// What the overlay draws.
struct OverlayState {
    std::vector<Cap> caps; // oldest first
    std::vector<Ripple> ripples;
    tooling::args::KeysCorner corner = tooling::args::KeysCorner::BottomLeft;
    bool dark = true;
    friend bool operator==(const OverlayState&, const OverlayState&) = default;
};

// The first character upper-cased (unless that form doesn't lower-case back to itself), the
// rest lower-cased.
std::string title_case(std::string_view text);

// Dark caps for the theme: light and dark say so; auto follows the window's root background
// (opaque and darker than a quarter luma: dark; opaque and lighter: light), and without an
// opaque background, dark unless the run's own theme is light.
bool dark_caps(tooling::args::KeysTheme theme, std::optional<std::array<float, 4>> root_background,
               bool run_theme_light);
// The same with the background already judged: dark, light, or none when transparent or unknown.
bool dark_caps(tooling::args::KeysTheme theme, std::optional<bool> background_dark, bool run_theme_light);

class Overlay {
  public:
    // Keys are on with a corner other than Off; ripples with `pointer`. Caps read as on a Mac
    // (⇧⌘K, ↩) with `mac`, else as Linux desktops write keys (Ctrl+Shift+K, Return).
    Overlay(tooling::args::KeysCorner corner, bool pointer, bool mac = false);

    // A key-down of the script (repeats included) with its modifiers. `modifier_alone` names a
    // modifier key pressed on its own ("fn" for the Fn key, else empty for the others).
    void key(const tooling::LogicalKey& key, const tooling::Modifiers& mods, double time);
    void modifier(const tooling::Modifiers& held, bool fn, double time);
    void chord(const shortcuts::parse::Shortcut& shortcut, double time);
    void press(double time, float x, float y);
    // A script event at its time: key-downs (those with a physical code too), chords, and
    // physical presses that make a shortcut with their modifiers become caps; a primary press
    // becomes a ripple at `press_at`, where the event pressed. Others show nothing.
    void event(const tooling::Ev& e, std::array<float, 2> press_at);

    // Drops what has lived its time and makes the frame's state; true when it differs from the
    // last frame's.
    bool frame(bool dark, double now);
    const OverlayState& state() const { return state_; }
    const std::vector<Entry>& entries() const { return entries_; }

  private:
    void push(std::string label, bool text, double time);

    bool keys_on_ = false;
    bool ripples_on_ = false;
    bool mac_ = false;
    std::vector<Entry> entries_;
    std::uint64_t next_entry_ = 0;
    std::vector<Ripple> ripples_;
    std::uint64_t next_ripple_ = 0;
    OverlayState state_;
    bool framed_ = false;
};

} // namespace quarn::keycaps
