#pragma once
// The mouse cursor an element asks for. (Stand-in until the platform layer brings the
// cursor images; the tags and the "none" value are fixed.)

#include <cstdint>
#include <memory>
#include <vector>

namespace quarn::cursor {

struct Cursor {
    enum Tag : std::uint8_t {
        Arrow = 0,
        PointingHand = 1,
        IBeam = 2,
        OpenHand = 3,
        ClosedHand = 4,
        NotAllowed = 5,
        ResizeLeftRight = 7,
        ResizeUpDown = 8,
        Crosshair = 9,
        Image = 11,
        None = 12,
    };
    std::uint8_t tag = None;
    std::shared_ptr<const std::vector<std::uint8_t>> image; // for `Image`

    static Cursor of(std::uint8_t tag) { return {tag, nullptr}; }
    bool operator==(const Cursor&) const = default;
};

} // namespace quarn::cursor
