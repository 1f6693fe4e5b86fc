#pragma once
// The caret's blink phase: on for half a second, off for half a second, restarting visible
// whenever the caret moves or its text or selection changes, solid after a minute of no change.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::runtime::caret_blink {

// The selection a caret carries: the key of the selecting element, the form, and for form 1
// its two ends.
struct CaretSelection {
    std::string key;
    std::uint64_t form = 0;
    std::uint64_t start = 0, end = 0;
};

struct Caret {
    std::array<std::uint64_t, 3> position{}; // text position data
    std::optional<CaretSelection> selection;
};

struct Phase {
    bool visible = true;
    std::optional<double> next_change; // seconds from now
};

struct CaretBlink {
    std::uint64_t identity = 0;
    double since = 0;

    Phase phase(std::string_view path, const Caret& caret, bool blinking, double now);
};

} // namespace quarn::runtime::caret_blink
