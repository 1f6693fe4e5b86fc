#pragma once
// The window's key callback over the application state. The runtime offers a press to the
// focused element, its ancestors and a focused text field (its own keys, then its editor)
// first; the program's keys (`App::on_key`) get what they leave, so a field keeps the keys it
// types with while the shortcuts still reach the program.
//
// Before any of that, the key gate: a press reaches only the screen that was on show when it
// was made. Presses queued while the window was busy (a long frame) are otherwise replayed
// after the first of them has changed the screen, and land on a screen the user never saw.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "quarn/quarn/runtime/core/key_state.hpp"
#include "quarn/quarn/runtime/input/input_time.hpp"

namespace kestrin_desktop::state {
class App;
}

namespace kestrin_desktop::view {

quarn::runtime::KeyCallback key_callback();

// What a press lands on: the screen the state shows and the dialogs open over it.
struct KeyTarget {
    enum class Screen : std::uint8_t { Starting, FirstRun, Cards, Review, History, Settings };
    Screen screen = Screen::Starting;
    bool editor = false;
    std::optional<std::string> editor_card; // none: a new card
    bool shortcuts = false;
    bool update = false;
    bool operator==(const KeyTarget&) const = default;
};

KeyTarget key_target(const state::App& app);

// What the window last showed, and since when.
class KeyGate {
  public:
    // A frame of `app` was presented at `at`.
    void presented(const state::App& app, quarn::input_time::Instant at);
    // A press made at `pressed` (none: unknown) may reach the state as it is now: the state
    // still shows what the window showed, and showed it already when the key went down.
    bool admits(const state::App& app, std::optional<quarn::input_time::Instant> pressed) const;

  private:
    std::optional<KeyTarget> shown_;
    quarn::input_time::Instant since_{};
};

// The runtime's gate over `gate`, asked with the press's input time.
quarn::runtime::KeyGate key_gate(std::shared_ptr<const KeyGate> gate);

// A steady-clock instant on the input-time clock.
quarn::input_time::Instant input_instant(std::chrono::steady_clock::time_point t);

} // namespace kestrin_desktop::view
