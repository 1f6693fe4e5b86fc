/*
 * Works out where the window's three round buttons sit, paints them into an RGBA buffer, and
 * reports elements that lie under them. paint_traffic_lights is handed the rectangles and
 * multiplies them by a scale to reach pixels; chrome_report gets them from traffic_light_rects()
 * and stays in unscaled units. Both use the same box, from the first button to the last and
 * widened by Chrome::MARGIN: one outlines it, the other tests elements against it.
 */
#include "quarn/quarn/tooling/chrome.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/quarn/tooling/json.hpp"

namespace quarn::tooling {

// An explicit button position wins over custom_titlebar: buttons at x = 20 give 20 + 46 + 14 = 80.
float Chrome::titlebar_inset() const {
    if (traffic_lights)
        return traffic_lights->first + 46 + 14;
    if (custom_titlebar)
        return 67;
    return 0;
}

std::optional<std::array<ButtonRect, 3>> Chrome::traffic_light_rects() const {
    if (!traffic_lights && !custom_titlebar)
        return std::nullopt;
    float x = traffic_lights ? traffic_lights->first : STANDARD_X;
    float y = traffic_lights ? traffic_lights->second : STANDARD_Y;
    return std::array<ButtonRect, 3>{ButtonRect{x, y, BUTTON, BUTTON},
                                     ButtonRect{x + PITCH, y, BUTTON, BUTTON},
                                     ButtonRect{x + 2 * PITCH, y, BUTTON, BUTTON}};
}

namespace {

struct Frame {
    std::span<std::uint8_t> rgba;
    // Signed, so that positions left of or above the image compare as below 0 and at() returns
    // null for them.
    std::int64_t w, h;
    std::uint8_t* at(std::int64_t col, std::int64_t row) const {
        if (col < 0 || row < 0 || col >= w || row >= h)
            return nullptr;
        return rgba.data() + (row * w + col) * 4;
    }
};

// v must not be negative; the callers add up terms of 0 or more, so the upper end is the one to
// cap.
std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::fmin(std::round(v), 255.0f)); }

void disc(const Frame& f, const ButtonRect& b, const std::uint8_t colour[3], float s) {
    float r = b.w * 0.5f;
    float d = s * r;
    float cx = s * (b.x + r);
    float cy = s * (b.y + b.h * 0.5f);
    auto from = [](float v) { return static_cast<std::int64_t>(std::trunc(v)); };
    for (std::int64_t row = from(cy - d - 1); row <= from(cy + d + 1); ++row) {
        for (std::int64_t col = from(cx - d - 1); col <= from(cx + d + 1); ++col) {
            std::uint8_t* p = f.at(col, row);
            if (!p)
                continue;
            float dy = float(row) + 0.5f - cy;
            float dx = float(col) + 0.5f - cx;
            // Coverage from the distance between the pixel's centre and the disc's. With a radius
            // of 6 pixels, a centre 5.5 or less away is fully painted, one 6 away is half blended,
            // and one from 6.5 on is left alone.
            float t = std::clamp(d - std::sqrt(dy * dy + dx * dx) + 0.5f, 0.0f, 1.0f);
            if (!(t > 0))
                continue;
            for (int c = 0; c < 3; ++c)
                p[c] = channel(float(colour[c]) * t + (1 - t) * float(p[c]));
        }
    }
}

void outline_pixel(const Frame& f, std::int64_t col, std::int64_t row) {
    std::uint8_t* p = f.at(col, row);
    if (!p)
        return;
    // Blends 80% of (0, 200, 255) over the pixel: 0.8 * 200 = 160 and 0.8 * 255 = 204. White
    // becomes (51, 211, 255), and alpha stays as it was.
    const float keep = 1 - 0.8f;
    p[0] = channel(float(p[0]) * keep);
    p[1] = channel(float(p[1]) * keep + 160);
    p[2] = channel(float(p[2]) * keep + 204);
}

std::string rect_list(float x, float y, float w, float h) {
    std::string s = "[";
    const float v[4] = {x, y, w, h};
    for (int i = 0; i < 4; ++i) {
        if (i)
            s += ", ";
        s += json::shortest(std::round(double(v[i]) * 100) / 100);
    }
    return s + "]";
}

} // namespace

void paint_traffic_lights(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                          const std::array<ButtonRect, 3>& rects, float scale) {
    Frame f{rgba.first(std::min<std::size_t>(rgba.size(), std::size_t(width) * height * 4)), width, height};
    static constexpr std::uint8_t colours[3][3] = {{255, 95, 87}, {254, 188, 46}, {40, 200, 64}};
    for (int i = 0; i < 3; ++i)
        disc(f, rects[i], colours[i], scale);

    const ButtonRect& close = rects[0];
    const ButtonRect& zoom = rects[2];
    auto px = [&](float v) { return static_cast<std::int64_t>(std::trunc(scale * v)); };
    std::int64_t left = px(close.x - Chrome::MARGIN), top = px(close.y - Chrome::MARGIN);
    std::int64_t right = px(zoom.x + zoom.w + Chrome::MARGIN), bottom = px(zoom.y + zoom.h + Chrome::MARGIN);
    // Rows first, then columns: the four corners are blended twice.
    for (std::int64_t col = left; col <= right; ++col) {
        outline_pixel(f, col, top);
        outline_pixel(f, col, bottom);
    }
    // Over white, red drops from 255 to 51 along the sides and to 10 at a corner.
    for (std::int64_t row = top; row <= bottom; ++row) {
        outline_pixel(f, left, row);
        outline_pixel(f, right, row);
    }
}

std::vector<std::string> chrome_report(const Chrome& chrome, std::span<const ChromeElement> elements) {
    auto rects = chrome.traffic_light_rects();
    if (!rects)
        return {};
    const ButtonRect& close = (*rects)[0];
    const ButtonRect& zoom = (*rects)[2];
    float L = close.x - Chrome::MARGIN, T = close.y - Chrome::MARGIN;
    float R = zoom.x + zoom.w + Chrome::MARGIN, B = zoom.y + zoom.h + Chrome::MARGIN;
    std::vector<std::string> lines;
    for (const ChromeElement& e : elements) {
        // Plain containers are passed over, as are elements that are all but clear.
        bool counts = (e.has_text || e.role == "textbox" || e.role == "button" || e.role == "icon") &&
                      e.opacity > 0.01f;
        if (!counts)
            continue;
        // The comparisons are strict, so an element that merely touches the box, say with x equal
        // to R, is no overlap.
        if (e.w > 0 && e.h > 0 && e.x + e.w > L && e.y + e.h > T && e.x < R && e.y < B)
            lines.push_back("quarn: chrome: " + e.path + " overlaps the traffic lights at " +
                            rect_list(e.x, e.y, e.w, e.h));
    }
    // Taken before the summary is added, so the summary does not count itself; it is written for 0
    // overlaps as well.
    std::size_t count = lines.size();
    lines.push_back("quarn: chrome: traffic lights at " + rect_list(close.x, close.y, close.w, close.h) +
                    ", " + std::to_string(count) + " overlapping elements");
    return lines;
}

} // namespace quarn::tooling
