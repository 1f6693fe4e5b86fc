#pragma once
// Inside the event source: what the recording pass notes of each md4c event, and the placing
// pass that finds every event's range in the source once the whole stream is known.

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "quarn/kit/markdown/events.hpp"

namespace quarn_kit::markdown::events::placing {

// How a recorded event finds its source range once the whole stream is known.
enum class Anchor : std::uint8_t {
    None,    // no text of its own: placed by the blocks around it
    Exact,   // points into the source
    Newline, // md4c's own "\n" in code: the next line end
    Spaces,  // md4c's own indentation in code: the spaces before the next text
    Break,   // soft or hard break: through the line end
    Nul,     // a NUL byte, which md4c hands over as its own string: the next NUL
};

// What the placing pass needs to know of a recorded event besides the event itself.
struct Meta {
    Anchor anchor = Anchor::None;
    bool dropped = false;         // raw HTML: placed, then left out of the stream
    std::uint64_t info_at = NPOS; // Start CodeBlock: where the info string lies in the source
    static constexpr std::uint64_t NPOS = std::numeric_limits<std::uint64_t>::max();
};

// One recorded event: the event and its placing facts, side by side in two arrays so the
// events need no second copy.
struct Raw {
    Event& ev;
    Meta& meta;
};

struct Recorded {
    std::vector<Event>& events;
    std::vector<Meta> meta;
    std::size_t size() const { return events.size(); }
    Raw operator[](std::size_t i) { return {events[i], meta[i]}; }
};

// Gives every recorded event its source range.
void place(std::string_view source, Recorded& recorded);

} // namespace quarn_kit::markdown::events::placing
