#pragma once
// The mouse cursor an element asks for: one of the named kinds, or a picture of the program's
// own with its hot spot.

#include <bit>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace quarn::cursor {

// An encoded picture (PNG) and its hot spot in points from the top left. The picture is drawn
// for a scale of 2: at scale 1 it shows at half its pixel size.
struct CursorImage {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes; // shared and never changed
    float hot_x = 0;
    float hot_y = 0;

    // Equal hot spots bit for bit, and the same bytes (shared, or equal in length and content).
    bool operator==(const CursorImage& o) const {
        if (std::bit_cast<std::uint32_t>(hot_x) != std::bit_cast<std::uint32_t>(o.hot_x) ||
            std::bit_cast<std::uint32_t>(hot_y) != std::bit_cast<std::uint32_t>(o.hot_y))
            return false;
        if (bytes == o.bytes)
            return true;
        return bytes && o.bytes && *bytes == *o.bytes;
    }
};

struct Cursor {
    enum Tag : std::uint8_t {
        Arrow = 0,
        PointingHand = 1,
        IBeam = 2,
        OpenHand = 3,
        ClosedHand = 4,
        NotAllowed = 5,
        Move = 6,
        ResizeLeftRight = 7,
        ResizeUpDown = 8,
        Crosshair = 9,
        Hidden = 10, // no pointer shown over the window
        Image = 11,
        None = 12, // an element that asks for nothing: its ancestors decide
        // A window's edges and corners, where its border resizes it.
        ResizeTop = 13,
        ResizeBottom = 14,
        ResizeLeft = 15,
        ResizeRight = 16,
        ResizeTopLeft = 17,
        ResizeTopRight = 18,
        ResizeBottomLeft = 19,
        ResizeBottomRight = 20,
    };
    static constexpr std::uint8_t TAG_COUNT = 21;
    std::uint8_t tag = None;
    CursorImage image; // for `Image`

    static Cursor of(std::uint8_t tag) { return {tag, {}}; }
    static Cursor of_image(CursorImage image) { return {Image, std::move(image)}; }
    bool operator==(const Cursor& o) const { return tag == o.tag && (tag != Image || image == o.image); }
};

} // namespace quarn::cursor
