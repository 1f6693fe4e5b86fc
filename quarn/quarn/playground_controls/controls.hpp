#pragma once
// The playground's per-window controls and its requests, as far as the element tree's
// handlers use them. (Stand-in until the playground comes.)

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quarn::playground_controls {

// A request to the playground. Kinds: 1 open (optional story), 2 close, 3 toggle; the others
// carry texts and small values copied as they are.
struct PlaygroundRequest {
    std::uint8_t kind = 0;
    std::optional<std::string> text;
    std::optional<std::string> text2;
    std::uint64_t value = 0;
    std::uint8_t byte = 0;

    static PlaygroundRequest of(std::uint8_t kind) {
        PlaygroundRequest r;
        r.kind = kind;
        return r;
    }
    static PlaygroundRequest open(std::optional<std::string> story = std::nullopt) {
        PlaygroundRequest r = of(1);
        r.text = std::move(story);
        return r;
    }
    static PlaygroundRequest close() { return of(2); }
    static PlaygroundRequest toggle() { return of(3); }
    bool operator==(const PlaygroundRequest&) const = default;
};

struct Controls {
    bool open = false;
    float sidebar_width = 200.0f; // kept within 150..520
    float side_width = 264.0f;    // kept within 180..560
    std::function<void(float, float)> on_save_widths;

    // Each width is taken only when positive and finite, kept within its range and rounded to
    // a whole point (halves away from zero); any other value leaves that width as it is.
    void set_widths(float sidebar, float side) {
        if (sidebar > 0 && std::isfinite(sidebar))
            sidebar_width = std::round(std::clamp(sidebar, 150.0f, 520.0f));
        if (side > 0 && std::isfinite(side))
            side_width = std::round(std::clamp(side, 180.0f, 560.0f));
    }
    void save_widths() const {
        if (on_save_widths)
            on_save_widths(sidebar_width, side_width);
    }
};

namespace widths {

struct Pair {
    float sidebar = 0.0f;
    float side = 0.0f;
};

// The pair that fits `available` points with the stage keeping 200 and the two 1-point edges.
// The side column is fitted first, against the narrowest navigator, so it keeps its width while
// the navigator gives way; in a window too narrow for both at their least, they overflow.
inline Pair clamp_pair(float sidebar, float side, float available) {
    const float side_max = std::clamp(available - 150.0f - 200.0f - 2.0f, 180.0f, 560.0f);
    Pair p;
    p.side = std::clamp(side, 180.0f, side_max);
    const float sidebar_max = std::clamp(available - p.side - 200.0f - 2.0f, 150.0f, 520.0f);
    p.sidebar = std::clamp(sidebar, 150.0f, sidebar_max);
    return p;
}

} // namespace widths

} // namespace quarn::playground_controls
