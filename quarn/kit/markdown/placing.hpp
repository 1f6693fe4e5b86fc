#pragma once
// Inside the event source: what the recording pass notes of each md4c event, and the placing
// pass that finds every event's range in the source as soon as the events after it tell.

#include <cstdint>
#include <limits>
#include <memory>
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

// The recorded events not yet handed on: those numbered [first, size()) in the whole stream.
struct Recorded {
    std::vector<Event> events;
    std::vector<Meta> meta;
    std::size_t first = 0;
    std::size_t size() const { return first + events.size(); }
    Raw operator[](std::size_t i) { return {events[i - first], meta[i - first]}; }
    // Forgets the events before `to`.
    void forget(std::size_t to);
};

// Gives recorded events their source ranges, in order, while more are being recorded. An event
// is placed once what follows it that its range depends on has been recorded; until then it
// and everything after it wait.
class Placer {
  public:
    explicit Placer(std::string_view source);
    ~Placer();
    Placer(const Placer&) = delete;
    Placer& operator=(const Placer&) = delete;

    // Places what can be placed of the events recorded so far; with `complete`, no more will
    // be recorded, and every event is placed.
    void place(Recorded& recorded, bool complete);
    // The events before this one are placed and nothing later changes them: a block start may
    // still wait for the line it lies on, and a fenced block's start for its closing fence.
    std::size_t settled() const;

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace quarn_kit::markdown::events::placing
