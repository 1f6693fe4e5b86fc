/*
 * Builds a fixed set of displays from a JSON script and answers window geometry questions from it.
 * from_script starts with a default display, swaps it for the script's list when there is one, and
 * hands a non-empty vector to the constructor. The queries are const and read only that vector and
 * the optional pointer. When nothing matches a point or a number they fall back to primary(), so
 * they have a display to answer with. Pixel points go through display_at, while the script's
 * pointer is compared with frames in points.
 */
#include "quarn/quarn/virtual_desktop/virtual_desktop.hpp"

#include <cmath>

namespace quarn::virtual_desktop {

namespace {

base::Error fail(std::string message) { return base::Error::invalid_params(std::move(message)); }

// Half away from zero, saturating, as the pixel side of a display.
template <class I>
I round_to(double v) {
    // std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
    const double r = std::round(v);
    constexpr double lo = double(std::numeric_limits<I>::min()), hi = double(std::numeric_limits<I>::max());
    // Written as a negated comparison so that NaN also ends here; converting NaN or an
    // out-of-range double to an integer is undefined.
    if (!(r >= lo))
        return std::numeric_limits<I>::min();
    if (!(r <= hi))
        return std::numeric_limits<I>::max();
    return I(r);
}

// Half-open on both axes: a point on the edge shared by two adjoining displays belongs to the
// right or lower one, not to both.
bool holds(double x0, double y0, double x1, double y1, double x, double y) {
    return x0 <= x && x < x1 && y0 <= y && y < y1;
}

// The kind is checked before the conversion, so a value of another kind counts as missing and the
// callers report it.
std::optional<double> number(const base::json::Value& v) {
    if (v.kind() != base::json::Value::Kind::Integer && v.kind() != base::json::Value::Kind::Number)
        return std::nullopt;
    return v.as_f64();
}

} // namespace

std::array<double, 4> VirtualDisplay::pixel_rect() const {
    return {x * scale, y * scale, (x + width) * scale, (y + height) * scale};
}

VirtualDesktop::VirtualDesktop() : displays_{{0, 0, 1920.0 / 2, 1080.0 / 2, 2, 1, true}} {}

VirtualDesktop::VirtualDesktop(std::vector<VirtualDisplay> displays,
                               std::optional<std::pair<double, double>> pointer)
    : displays_(std::move(displays)), pointer_(pointer) {
    // primary() falls back on front(), which needs an element. The check reads the member because
    // the parameter has already been moved from.
    KESTRIN_ASSERT(!displays_.empty(), "a virtual desktop has at least one display");
}

base::Result<VirtualDesktop> VirtualDesktop::from_script(const base::json::Value* script,
                                                         std::optional<std::pair<double, double>> size,
                                                         double scale) {
    // The default size is in points, so the pixels are divided by the scale: at scale 2, 1920 ×
    // 1080 becomes 960 × 540.
    VirtualDisplay first{0, 0, 1920 / scale, 1080 / scale, scale, 1, true};
    if (size) {
        first.width = size->first;
        first.height = size->second;
    }
    std::vector<VirtualDisplay> displays{first};
    std::optional<std::pair<double, double>> pointer;
    if (!script || !script->as_object())
        return VirtualDesktop(std::move(displays));
    if (const base::json::Value* list = script->find("displays")) {
        if (!list->as_array())
            return fail("script: \"displays\" must be an array");
        // A script's list replaces the default display, and `size` goes with it; `scale` lives on
        // as the fallback for members without their own.
        displays.clear();
        for (std::size_t i = 0; i < list->as_array()->size(); ++i) {
            auto d = read_display((*list->as_array())[i], i, scale);
            if (!d)
                return std::move(d).error();
            displays.push_back(*d);
        }
        // Reported as an error here, before the constructor's assertion could stop the run.
        if (displays.empty())
            return fail("script: \"displays\" is empty");
    }
    // A pointer that is present must be two numbers; leaving the key out is the way to have none.
    if (const base::json::Value* p = script->find("pointer")) {
        const base::json::Array* pair = p->as_array();
        std::optional<double> x, y;
        if (pair && pair->size() == 2) {
            x = number((*pair)[0]);
            y = number((*pair)[1]);
        }
        if (!x || !y)
            return fail("script: \"pointer\" must be [x, y]");
        pointer = std::pair{*x, *y};
    }
    return VirtualDesktop(std::move(displays), pointer);
}

base::Result<VirtualDisplay> read_display(const base::json::Value& member, std::size_t index, double scale) {
    const std::string at = std::to_string(index);
    VirtualDisplay d;
    const base::json::Value* frame = member.find("frame");
    const base::json::Array* four = frame ? frame->as_array() : nullptr;
    std::array<std::optional<double>, 4> f;
    if (four && four->size() == 4)
        for (std::size_t k = 0; k < 4; ++k)
            f[k] = number((*four)[k]);
    // A missing frame, a wrong length and a non-number all leave an empty slot, so one test covers
    // them. The negated comparisons refuse a NaN size as well as zero and negative ones.
    if (!f[0] || !f[1] || !f[2] || !f[3] || !(*f[2] > 0) || !(*f[3] > 0))
        return fail("script: display " + at + " needs \"frame\": [x, y, width, height]");
    d.x = *f[0];
    d.y = *f[1];
    d.width = *f[2];
    d.height = *f[3];

    d.scale = scale;
    // An explicit null counts as missing and keeps the run's scale.
    if (const base::json::Value* s = member.find("scale"); s && !s->is_null()) {
        const std::optional<double> v = number(*s);
        if (!v || !std::isfinite(*v) || !(*v > 0))
            return fail("script: display " + at + " \"scale\" must be a number above 0");
        d.scale = *v;
    }
    // Ids count from 1 by default: the member at index 0 gets id 1. An "id" that is not an
    // unsigned integer leaves this default in place.
    d.id = std::uint32_t(index + 1);
    if (const base::json::Value* id = member.find("id"))
        if (const auto n = id->as_u64(); n && id->is_integer())
            d.id = std::uint32_t(*n); // its low 32 bits
    const base::json::Value* primary = member.find("primary");
    d.primary = primary && primary->as_bool().value_or(false);
    return d;
}

const VirtualDisplay& VirtualDesktop::primary() const {
    for (const VirtualDisplay& d : displays_)
        if (d.primary)
            return d;
    return displays_.front();
}

const VirtualDisplay& VirtualDesktop::display_at(std::optional<PixelPoint> px) const {
    if (!px)
        return primary();
    const double x = px->first, y = px->second;
    // Pixel rectangles of displays with different scales can overlap, so a match in both spaces
    // wins first. Take A at x 0 and B at x 960, both 960 × 540 points, with scales 2 and 1. Pixel
    // (1000, 100) lies in the pixels of both, but only B's frame holds it, so B is chosen even
    // when A is listed first.
    for (const VirtualDisplay& d : displays_) {
        const auto r = d.pixel_rect();
        if (holds(d.x, d.y, d.x + d.width, d.y + d.height, x, y) && holds(r[0], r[1], r[2], r[3], x, y))
            return d;
    }
    for (const VirtualDisplay& d : displays_) {
        const auto r = d.pixel_rect();
        if (holds(r[0], r[1], r[2], r[3], x, y))
            return d;
    }
    return primary();
}

window::Point VirtualDesktop::to_points(PixelPoint px) const {
    const VirtualDisplay& d = display_at(px);
    // The distance from the display's pixel origin is scaled down and added to its origin in
    // points. With x 960 and scale 2 the pixel origin is 1920, so pixel 2120 gives 960 + 200 / 2 =
    // 1060.
    const double x = d.x + (double(px.first) - d.x * d.scale) / d.scale;
    const double y = d.y + (double(px.second) - d.y * d.scale) / d.scale;
    return {float(x), float(y)};
}

window::Rect VirtualDesktop::open_at(std::optional<PixelPoint> px, std::pair<float, float> size) const {
    if (px) {
        const window::Point p = to_points(*px);
        return {p.x, p.y, size.first, size.second};
    }
    const VirtualDisplay& d = primary();
    // Only the offset inside the display is rounded; the display's own origin is added as it is. A
    // 401-wide window on a 960-wide display gets 279.5, rounded to 280.
    const float x = float(d.x), y = float(d.y), w = float(d.width), h = float(d.height);
    return {x + std::round((w - size.first) * 0.5f), y + std::round((h - size.second) * 0.5f), size.first,
            size.second};
}

std::pair<std::uint32_t, window::Rect> VirtualDesktop::place(const window::Placement& placement, float width,
                                                             float height) const {
    using Kind = window::ScreenChoice::Kind;
    // Stays null when no id matches, the pointer is absent or outside every frame, or the first
    // screen is asked for; the primary display is then used. Among equal ids the first listed
    // wins.
    const VirtualDisplay* chosen = nullptr;
    switch (placement.screen.kind) {
    case Kind::Monitor:
    case Kind::Numbered:
        for (const VirtualDisplay& d : displays_)
            if (d.id == placement.screen.number) {
                chosen = &d;
                break;
            }
        break;
    case Kind::Pointer:
        if (pointer_)
            for (const VirtualDisplay& d : displays_)
                if (holds(d.x, d.y, d.x + d.width, d.y + d.height, pointer_->first, pointer_->second)) {
                    chosen = &d;
                    break;
                }
        break;
    case Kind::First:
        break;
    }
    const VirtualDisplay& d = chosen ? *chosen : primary();
    const float dw = float(d.width), dh = float(d.height);
    // Window sizes are raised to at least 1 before any alignment arithmetic uses them.
    const float w = std::max(width, 1.0f), h = std::max(height, 1.0f);
    const window::Anchor& a = placement.anchor;
    window::Rect f{0, 0, w, h};
    // Each case works relative to the display's top-left corner. Aligned to the end with margin
    // 20, a 400-wide window on a 960-wide display gets x = 960 - 400 - 20 = 540.
    switch (a.kind) {
    case window::Anchor::Kind::Aligned:
        // a: the vertical margin, b: the horizontal one.
        f.x = a.horizontal == window::Anchor::Align::Start    ? a.b
              : a.horizontal == window::Anchor::Align::Centre ? (dw - w) * 0.5f
                                                              : dw - w - a.b;
        f.y = a.from_bottom ? dh - h - a.a : a.a;
        break;
    case window::Anchor::Kind::At:
        // This rule carries its own size, which replaces the requested one.
        f = {a.a, a.b, std::max(a.width, 1.0f), std::max(a.height, 1.0f)};
        break;
    case window::Anchor::Kind::Fill:
        f = {0, 0, dw, dh};
        break;
    case window::Anchor::Kind::Default:
        // Centred across the display, with y left at 0, the top edge.
        f.x = (dw - w) * 0.5f;
        break;
    }
    // Turns the display-relative frame into global points, once for all the rules above.
    f.x += float(d.x);
    f.y += float(d.y);
    return {d.id, f};
}

// Keeps the order of list(), which lets a caller match an entry to its id by index, since
// DisplayInfo carries none.
std::vector<DisplayInfo> VirtualDesktop::displays() const {
    std::vector<DisplayInfo> out;
    out.reserve(displays_.size());
    for (const VirtualDisplay& d : displays_) {
        DisplayInfo info;
        info.position = {round_to<std::int32_t>(d.x * d.scale), round_to<std::int32_t>(d.y * d.scale)};
        info.size = {round_to<std::uint32_t>(d.width * d.scale), round_to<std::uint32_t>(d.height * d.scale)};
        info.scale = d.scale;
        info.primary = d.primary;
        out.push_back(std::move(info));
    }
    return out;
}

} // namespace quarn::virtual_desktop
