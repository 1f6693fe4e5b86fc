#pragma once
// What a window's playground starts from outside the program: the QUARN_PLAYGROUND switch, and
// the widths of its two side columns kept in the framework's preferences file between runs.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quarn/quarn/playground_controls/controls.hpp"

namespace quarn::playground {

// True exactly when QUARN_PLAYGROUND is "0": an interactive window then starts without its
// playground ("00", "false" and anything else leave it).
bool hidden_by_env();

namespace widths {

inline constexpr float SIDEBAR_DEFAULT = 200;
inline constexpr float SIDE_DEFAULT = 264;
inline constexpr std::string_view SIDEBAR_KEY = "playground_sidebar_w";
inline constexpr std::string_view SIDE_KEY = "playground_side_w";

// The app's stored widths; a missing or non-numeric value gives its default.
playground_controls::widths::Pair load_from_prefs(std::string_view app_id);
// Stores each width that differs from its default by half a point or more and removes the
// others, writing the file only when something changed. Failures are dropped: the widths in
// memory stay as they are.
void save_to_prefs(std::string_view app_id, float sidebar, float side);

// Where a playground's widths come from and go.
struct Widths {
    std::function<playground_controls::widths::Pair()> loader;      // run once, at build time
    std::shared_ptr<const std::function<void(float, float)>> saver; // kept for the window's life

    // Both backed by the preferences file of `app_id`.
    static Widths prefs(std::string app_id);
};

} // namespace widths

} // namespace quarn::playground
