/*
 * Lays out one menu level in points, then paints it into an RGBA picture in pixels. `paint` runs
 * `lay_out` first, sizes its canvas from the result and returns that layout with the pixels, so
 * `row_at` can map a point back to an item of the same picture. Measuring and drawing share one
 * text style and one shortcut label, which keeps the reserved widths in step with what is drawn.
 */
#include "quarn/quarn/popup_menu/paint.hpp"

#include "quarn/quarn/popup_menu/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "quarn/quarn/text/text_system.hpp"

namespace quarn::popup_menu {

namespace {

using Item = PopupMenu::Item;

// Both tables below fill this by position, so reordering the fields means reordering them too.
// `disabled` also inks the shortcuts of enabled rows that aren't highlighted.
struct Palette {
    Rgb background, border, text, disabled, highlight, highlighted_text, separator;
};

constexpr Palette LIGHT{{246, 246, 246}, {196, 196, 200}, {28, 28, 30},   {150, 150, 155},
                        {47, 111, 235},  {255, 255, 255}, {218, 218, 222}};
constexpr Palette DARK{{43, 43, 46},   {78, 78, 84},    {236, 236, 238}, {125, 125, 130},
                       {58, 114, 224}, {255, 255, 255}, {70, 70, 76}};

constexpr float SHORTCUT_GAP = 28; // between the longest title and the longest shortcut
constexpr float RIGHT_INSET = 14;
// Added once to the level's width when at least one row is a submenu.
constexpr float ARROW_COLUMN = 18;

text::el_text::TextStyle style() {
    text::el_text::TextStyle s;
    s.size = TEXT_SIZE;
    return s;
}

float text_width(ts_ns::TextSystem& ts, std::string_view text) {
    if (text.empty())
        return 0;
    return ts.layout_live(text, style(), 1.0f)->width();
}

std::string shortcut_text(const Item& i) { return i.shortcut ? i.shortcut->label(false) : std::string(); }

} // namespace

// `items` must be the list the layout was made from, as rows and items share an index. A row owns
// its top edge but not its bottom one: a first row from 5 to 27 leaves y = 27 to the next.
// Disabled rows are still returned.
std::optional<std::size_t> LevelLayout::row_at(float x, float y, const std::vector<Item>& items) const {
    if (x < 0 || x >= width)
        return std::nullopt;
    for (std::size_t i = 0; i < row_top.size(); ++i)
        if (y >= row_top[i] && y < row_top[i] + row_height[i])
            return items[i].separator ? std::nullopt : std::optional<std::size_t>(i);
    return std::nullopt;
}

// An action, a separator and an action get tops 5, 27 and 36, and a height of 58 + 5 = 63.
LevelLayout lay_out(ts_ns::TextSystem& ts, const std::vector<Item>& items, float min_width) {
    LevelLayout l;
    float title = 0, keys = 0;
    bool arrows = false;
    float y = PADDING;
    for (const Item& i : items) {
        l.row_top.push_back(y);
        const float h = i.separator ? SEPARATOR_HEIGHT : ROW_HEIGHT;
        l.row_height.push_back(h);
        y += h;
        if (i.separator)
            continue;
        title = std::max(title, text_width(ts, i.title));
        keys = std::max(keys, text_width(ts, shortcut_text(i)));
        arrows = arrows || i.is_submenu();
    }
    l.height = y + PADDING;
    // The widest title and widest shortcut may come from different rows, so no shortcut runs into
    // a title. With 50 and 40 points and no submenu: 22 + 50 + 28 + 40 + 14 = 154.
    const float width = CHECK_COLUMN + title + (keys > 0 ? SHORTCUT_GAP + keys : 0) +
                        (arrows ? ARROW_COLUMN : 0) + RIGHT_INSET;
    l.width = std::ceil(std::max({width, min_width, 120.0f}));
    return l;
}

Picture paint(ts_ns::TextSystem& ts, const std::vector<Item>& items, std::optional<std::size_t> highlighted,
              bool dark, float scale, float min_width) {
    const Palette& p = dark ? DARK : LIGHT;
    Picture pic;
    pic.layout = lay_out(ts, items, min_width);
    pic.width = std::uint32_t(std::lround(pic.layout.width * scale));
    pic.height = std::uint32_t(std::lround(pic.layout.height * scale));
    Canvas c(pic.width, pic.height);
    // The next fill covers all but the outermost pixel of this one, leaving a border one pixel
    // wide at any scale.
    c.fill(0, 0, float(pic.width), float(pic.height), p.border);
    c.fill(1, 1, float(pic.width) - 1, float(pic.height) - 1, p.background);
    const float w = pic.layout.width;
    // The text's line box is 1.25 × its size; centred in the row.
    const float text_top = (ROW_HEIGHT - TEXT_SIZE * 1.25f) / 2;
    for (std::size_t n = 0; n < items.size(); ++n) {
        const Item& i = items[n];
        const float top = pic.layout.row_top[n];
        if (i.separator) {
            // Position and thickness are whole pixels, so the line stays sharp: 1 pixel thick at
            // scale 1.5, 2 at scale 2.
            const float mid = std::floor((top + SEPARATOR_HEIGHT / 2) * scale);
            c.fill(8 * scale, mid, (w - 8) * scale, mid + std::max(1.0f, std::floor(scale)), p.separator);
            continue;
        }
        // An empty `highlighted` equals no index, and a disabled row is never lit.
        const bool lit = highlighted == n && i.enabled;
        if (lit)
            c.fill(4 * scale, top * scale, (w - 4) * scale, (top + ROW_HEIGHT) * scale, p.highlight);
        const Rgb ink = !i.enabled ? p.disabled : lit ? p.highlighted_text : p.text;
        if (i.checked) {
            const float cx = 11 * scale, cy = (top + ROW_HEIGHT / 2) * scale;
            c.line(cx - 4 * scale, cy, cx - 1.5f * scale, cy + 3 * scale, 1.6f * scale, ink);
            c.line(cx - 1.5f * scale, cy + 3 * scale, cx + 4 * scale, cy - 3.5f * scale, 1.6f * scale, ink);
        }
        c.text(ts, i.title, style(), CHECK_COLUMN * scale, (top + text_top) * scale, scale, ink);
        const std::string keys = shortcut_text(i);
        if (!keys.empty()) {
            const float kx = w - RIGHT_INSET - text_width(ts, keys);
            c.text(ts, keys, style(), kx * scale, (top + text_top) * scale, scale, lit ? ink : p.disabled);
        }
        if (i.is_submenu()) {
            const float ax = (w - RIGHT_INSET - 2) * scale, ay = (top + ROW_HEIGHT / 2) * scale;
            c.line(ax - 3 * scale, ay - 4 * scale, ax, ay, 1.4f * scale, ink);
            c.line(ax, ay, ax - 3 * scale, ay + 4 * scale, 1.4f * scale, ink);
        }
    }
    pic.rgba = c.take();
    return pic;
}

} // namespace quarn::popup_menu
