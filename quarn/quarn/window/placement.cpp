/*
 * Computes a window's frame in two steps: it picks a screen, then lays the anchor out relative to
 * that screen's top-left corner and adds the screen's origin at the end. Screens are searched in
 * the order given, so where they overlap the earlier one wins.
 */
#include "quarn/quarn/window/placement.hpp"

#include <algorithm>

namespace quarn::window {

bool screen_holds(const Screen& s, Point p) {
    return p.x >= s.frame.x && p.x < s.frame.x + s.frame.width && p.y >= s.frame.y &&
           p.y < s.frame.y + s.frame.height;
}

std::optional<std::uint32_t> screen_at(std::span<const Screen> screens, Point p) {
    for (const Screen& s : screens)
        if (screen_holds(s, p))
            return s.number;
    return std::nullopt;
}

std::optional<Rect> place_frame(std::span<const Screen> screens, Point pointer, const Placement& placement,
                                float content_width, float content_height) {
    // Past this check `front()` is valid, which the fallback below relies on.
    if (screens.empty())
        return std::nullopt;
    const Screen* chosen = nullptr;
    for (const Screen& s : screens) {
        bool match = false;
        switch (placement.screen.kind) {
        case ScreenChoice::Kind::Monitor:
        case ScreenChoice::Kind::Numbered:
            match = s.number == placement.screen.number;
            break;
        case ScreenChoice::Kind::Pointer:
            match = screen_holds(s, pointer);
            break;
        case ScreenChoice::Kind::First:
            match = true;
            break;
        }
        if (match) {
            chosen = &s;
            break;
        }
    }
    // Reached when the numbered screen is gone or the pointer lies on none of them.
    if (!chosen)
        chosen = &screens.front();
    const Rect& sf = chosen->frame;

    const Anchor& an = placement.anchor;
    float left = 0, top = 0, w = 0, h = 0;
    switch (an.kind) {
    case Anchor::Kind::At:
        left = an.a;
        top = an.b;
        // At least one point each way, so an anchor left at its zero size still gives a usable
        // frame.
        w = std::max(an.width, 1.0f);
        h = std::max(an.height, 1.0f);
        break;
    case Anchor::Kind::Fill:
        w = sf.width;
        h = sf.height;
        break;
    default: {
        // The default is the caller's own anchor: centred at the top, no margins.
        Anchor eff = an.kind == Anchor::Kind::Aligned ? an : Anchor{};
        w = std::max(content_width, 1.0f);
        h = std::max(content_height, 1.0f);
        // The room left beside the content. It is negative when the content is larger than the
        // screen, and a centred window then overhangs both sides equally.
        float free_w = sf.width - w;
        float free_h = sf.height - h;
        float vertical = eff.a, horizontal = eff.b;
        switch (eff.horizontal) {
        case Anchor::Align::Start:
            left = horizontal;
            break;
        case Anchor::Align::Centre:
            left = free_w / 2;
            break;
        default:
            // On a 1920-point-wide screen, content 400 wide with a margin of 20 gives 1520 - 20 =
            // 1500, leaving 20 points at the right.
            left = free_w - horizontal;
            break;
        }
        // The margin counts from the chosen edge: on a screen 1080 high, content 100 high with a
        // margin of 10 from the bottom has its top at 970.
        top = eff.from_bottom ? free_h - vertical : vertical;
        break;
    }
    }
    return Rect{sf.x + left, sf.y + top, w, h};
}

} // namespace quarn::window
