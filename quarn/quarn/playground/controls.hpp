#pragma once
// The playground's per-window controls and its requests, as far as the element tree's
// handlers use them. (Stand-in until the playground comes.)

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quarn::playground {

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

    void set_widths(float sidebar, float side) {
        sidebar_width = std::clamp(sidebar, 150.0f, 520.0f);
        side_width = std::clamp(side, 180.0f, 560.0f);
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

// Both widths within their ranges, then the side and the sidebar given up, in that order,
// so the stage keeps 200 points and the two 1-point edges of the available width.
inline Pair clamp_pair(float sidebar, float side, float available) {
    Pair p{std::clamp(sidebar, 150.0f, 520.0f), std::clamp(side, 180.0f, 560.0f)};
    p.side = std::max(180.0f, std::min(p.side, available - p.sidebar - 202.0f));
    p.sidebar = std::max(150.0f, std::min(p.sidebar, available - p.side - 202.0f));
    return p;
}

} // namespace widths

} // namespace quarn::playground
