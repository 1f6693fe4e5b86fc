/*
 * Maps byte offsets of a laid-out paragraph to caret and selection geometry, and points back to
 * offsets. Carets, ranges and hit tests share one walk that sums cluster advances along a line, so
 * they use the same x for a cluster. An offset resolves to a cluster, then to its line, then to
 * one of its edges; a pill at that offset may then shift the caret sideways. Moves to a line edge
 * or a neighbouring line first compute the caret and read the line back from its position. No
 * state is kept between calls.
 */
#include "quarn/quarn/text/cursor.hpp"

#include <algorithm>

#include "base/check.hpp"

namespace quarn::text::cursor {

namespace {

using paragraph::Cluster;
using paragraph::InlineBox;
using paragraph::Line;
using paragraph::LineItem;
using paragraph::Run;

// Two bits of a box id matter here: bit 62 marks a pill's box, and bit 0 tells its end box (1)
// from its start box (0). Carets, ranges and hit tests pass over boxes without bit 62.
constexpr std::uint64_t PILL_MARK = std::uint64_t{1} << 62;

double bottom(const Line& l) { return static_cast<double>(l.top) + l.height; }

const Run& run_of(const Layout& layout, const LineItem& item) {
    KESTRIN_ASSERT(item.index < layout.runs().size(), "a line item names a run outside the layout");
    const Run& r = layout.runs()[item.index];
    KESTRIN_ASSERT(item.cluster_start <= item.cluster_end && item.cluster_end <= r.clusters.size(),
                   "a line item names clusters outside its run");
    return r;
}

const InlineBox& box_of(const Layout& layout, const LineItem& item) {
    KESTRIN_ASSERT(item.index < layout.boxes().size(), "a line item names an inline box outside the layout");
    return layout.boxes()[item.index];
}

// Calls `f(run, cluster, x, advance)` for every cluster of a line, left to right. The advance
// includes letter and word spacing and what justification adds to spaces.
template <class F>
void walk(const Layout& layout, const Line& line, F&& f) {
    for (const LineItem& it : line.items) {
        if (it.is_box)
            continue;
        const Run& r = run_of(layout, it);
        // Each item restarts from its own x, so the gap left by a skipped box is kept and summing
        // errors do not carry over.
        double x = it.x;
        paragraph::for_each_visual_cluster(r, it, [&](std::uint32_t c) {
            const Cluster& k = r.clusters[c];
            const double advance = static_cast<double>(k.advance) + (k.space ? line.space_extra : 0.0f);
            f(r, k, x, advance);
            x += advance;
        });
    }
}

// The last line starting at or before `byte`: the line that holds it.
std::size_t line_of_byte(const Layout& layout, std::uint64_t byte) {
    const auto lines = layout.lines();
    const auto it = std::upper_bound(lines.begin(), lines.end(), byte,
                                     [](std::uint64_t b, const Line& l) { return b < l.start; });
    return it == lines.begin() ? 0 : static_cast<std::size_t>(it - lines.begin()) - 1;
}

// The first line whose box holds `y`; the first line above the text, the last below it.
std::size_t line_at_y(const Layout& layout, double y) {
    // The layout must have a line, as the first is read at once. A y on the edge shared by two
    // lines belongs to the lower one.
    const auto lines = layout.lines();
    if (y < lines.front().top)
        return 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].top <= y && y < bottom(lines[i]))
            return i;
    return lines.size() - 1;
}

// Where a cluster stands: its line, its left x and advance there, its direction. Without a
// cluster, nothing stands there.
struct Spot {
    const Cluster* cluster = nullptr;
    std::size_t line = 0;
    double x = 0;
    double advance = 0;
    bool rtl = false;
    explicit operator bool() const { return cluster != nullptr; }
    // Edges follow the reading direction: a right-to-left cluster at x 30 with advance 8 leads at
    // 38 and trails at 30.
    double leading() const { return rtl ? x + advance : x; }
    double trailing() const { return rtl ? x : x + advance; }
};

Spot spot(const Layout& layout, std::uint64_t byte) {
    const auto ref = layout.cluster_at(static_cast<std::uint32_t>(byte));
    if (!ref)
        return {};
    const Run& run = layout.runs()[ref->run];
    const Cluster* target = &run.clusters[ref->cluster];
    const std::size_t line = line_of_byte(layout, run.start_of(*target));
    Spot out;
    walk(layout, layout.lines()[line], [&](const Run& r, const Cluster& c, double x, double advance) {
        // The match is by address, which works because walk hands out references to the run's own
        // clusters. If the line does not hold the cluster, the result stays empty.
        if (&c == target)
            out = {target, line, x, advance, r.rtl()};
    });
    return out;
}

// The byte range of a text item: its clusters are in logical order.
std::pair<std::uint32_t, std::uint32_t> item_bytes(const Layout& layout, const LineItem& it) {
    const Run& r = run_of(layout, it);
    if (it.cluster_start == it.cluster_end)
        return {0, 0};
    return {r.start_of(r.clusters[it.cluster_start]), r.end_of(r.clusters[it.cluster_end - 1])};
}

// A caret standing at a pill's byte sits outside the chip: after an end box, before a start box.
void place_at_pill(const Layout& layout, std::uint64_t offset, CaretRect& rect) {
    const std::vector<std::uint64_t> ids = collect_line_offsets(layout, offset);
    if (ids.empty())
        return;
    const auto lines = layout.lines();
    // The line comes from the caret already computed, not from the offset: at a wrap one offset
    // fits two lines, and the affinity has already chosen between them.
    const double centre = (rect.y0 + rect.y1) / 2;
    std::size_t li = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].top <= centre && centre <= bottom(lines[i])) {
            li = i;
            break;
        }
    if (li == lines.size())
        return;
    const std::vector<const LineItem*> boxes = collect_cluster_boxes(layout, lines[li], ids);
    if (boxes.empty())
        return;
    const double width = rect.x1 - rect.x0;
    // When one pill ends and another starts at the same byte, the end box wins and the caret takes
    // its right edge.
    const auto end_box = std::find_if(boxes.begin(), boxes.end(),
                                      [&](const LineItem* b) { return box_of(layout, *b).id & 1; });
    if (end_box != boxes.end()) {
        rect.x0 = static_cast<double>((*end_box)->x) + (*end_box)->width;
    } else {
        const LineItem& start = *boxes.front();
        const std::uint32_t at = box_of(layout, start).index;
        const LineItem* holder = nullptr;
        // The search goes on into later lines, since the text at the pill's byte may have wrapped
        // away from its start box.
        for (std::size_t i = li; i < lines.size() && !holder; ++i)
            for (const LineItem& it : lines[i].items)
                if (!it.is_box) {
                    const auto [s, e] = item_bytes(layout, it);
                    if (s <= at && at < e) {
                        holder = &it;
                        break;
                    }
                }
        const double right = static_cast<double>(start.x) + start.width;
        // For a start box at x 10 of width 6, text beginning at 16 leaves the caret at 10. Text
        // beginning at 40 is a pixel or more from the box's right edge, so the caret goes one box
        // width before the text, at 34.
        rect.x0 = holder && std::abs(holder->x - right) >= 1.0 ? static_cast<double>(holder->x) - start.width
                                                               : static_cast<double>(start.x);
    }
    rect.x1 = rect.x0 + width;
}

} // namespace

std::vector<std::uint64_t> collect_line_offsets(const Layout& layout, std::uint64_t offset) {
    std::vector<std::uint64_t> out;
    for (const InlineBox& b : layout.boxes())
        if ((b.id & PILL_MARK) && b.index == offset)
            out.push_back(b.id);
    return out;
}

std::vector<const LineItem*> collect_cluster_boxes(const Layout& layout, const Line& line,
                                                   std::span<const std::uint64_t> ids) {
    // The pointers lead into `line.items` and are valid only while those items stay in place.
    std::vector<const LineItem*> out;
    for (const LineItem& it : line.items)
        if (it.is_box && std::find(ids.begin(), ids.end(), box_of(layout, it).id) != ids.end())
            out.push_back(&it);
    return out;
}

std::vector<RangeBox> range_boxes(const Layout& layout, std::uint64_t start, std::uint64_t end,
                                  bool with_inline_boxes) {
    std::vector<RangeBox> out;
    const auto lines = layout.lines();
    if (start >= end || lines.empty())
        return out;
    std::vector<std::pair<double, double>> spans;
    for (std::size_t li = line_of_byte(layout, start); li < lines.size(); ++li) {
        const Line& line = lines[li];
        if (line.start >= end)
            break;
        if (line.end <= start)
            continue;
        // A selected line feed shows as a quarter of its font height past the line's end.
        double allowance = 0;
        // The line feed is the line's last byte. In a line [0, 6) it is byte 5, so a range ending
        // at 6 takes it and one ending at 5 does not. The range's start needs no test, as lines
        // ending at or before it were skipped above.
        if (line.end > line.start && line.hard_break && line.end - 1 < end)
            if (const auto ref = layout.cluster_at(line.end - 1)) {
                const Run& r = layout.runs()[ref->run];
                allowance = (static_cast<double>(r.ascent) + r.descent) * 0.25;
            }
        spans.clear();
        bool sorted = true;
        // Intervals in drawing order mostly arrive left to right: neighbours merge at once, and
        // only a line of mixed directions or with pills needs the sort.
        auto add = [&](double x0, double x1) {
            // After an interval 0 to 10, one from 10.3 to 20 extends it to 20, while one from 30
            // to 40 opens a new entry and keeps the order. An x0 left of the last entry's start
            // clears `sorted`, which leaves the merging to the pass after the sort.
            if (!spans.empty() && x0 >= spans.back().first) {
                if (x0 - spans.back().second <= 0.5) {
                    spans.back().second = std::max(spans.back().second, x1);
                    return;
                }
            } else if (!spans.empty()) {
                sorted = false;
            }
            spans.push_back({x0, x1});
        };
        walk(layout, line, [&](const Run& r, const Cluster& c, double x, double advance) {
            // A cluster counts by its first byte, so one that begins before `start` is left out
            // even if it reaches into the range.
            if (r.start_of(c) >= start && r.start_of(c) < end && advance > 0)
                add(x, x + advance);
        });
        if (with_inline_boxes)
            for (const LineItem& it : line.items) {
                if (!it.is_box)
                    continue;
                const InlineBox& b = box_of(layout, it);
                if (!(b.id & PILL_MARK))
                    continue;
                // An end box belongs to the pill's last byte.
                if ((b.id & 1) && b.index == 0)
                    continue;
                // An end box standing at byte 9 counts as byte 8, so a range ending at 9 covers
                // it. Index 0 was skipped because the subtraction would wrap.
                const std::uint64_t at = (b.id & 1) ? b.index - 1 : b.index;
                if (at >= start && at < end)
                    add(it.x, static_cast<double>(it.x) + it.width);
            }
        if (!sorted) {
            std::stable_sort(spans.begin(), spans.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            // Merging in place works because `kept` never passes `i`: no entry is overwritten
            // before it is read.
            std::size_t kept = 0;
            for (std::size_t i = 0; i < spans.size(); ++i) {
                if (kept > 0 && spans[i].first - spans[kept - 1].second <= 0.5)
                    spans[kept - 1].second = std::max(spans[kept - 1].second, spans[i].second);
                else
                    spans[kept++] = spans[i];
            }
            spans.resize(kept);
        }
        // The line feed's share widens the last entry. If the selected clusters gave no interval,
        // it becomes a narrow box of its own, so a selected empty line still shows.
        if (!spans.empty()) {
            spans.back().second += allowance;
        } else if (allowance > 0) {
            const double x = static_cast<double>(line.x) + line.width;
            spans.push_back({x, x + allowance});
        }
        for (const auto& [x0, x1] : spans)
            if (x0 < x1)
                out.push_back({x0, line.top, x1, bottom(line), li});
    }
    return out;
}

CaretRect cursor_geometry(Cursor cursor, const Layout& layout, float width) {
    const auto lines = layout.lines();
    if (lines.empty())
        return {0, 0, width, 0};
    const std::uint64_t length = layout.text_length();
    std::uint64_t offset = std::min(cursor.offset, length);
    // An offset inside a cluster stands at the cluster's start.
    if (offset < length)
        if (const auto ref = layout.cluster_at(static_cast<std::uint32_t>(offset)))
            offset = layout.runs()[ref->run].start_of(layout.runs()[ref->run].clusters[ref->cluster]);
    // The offset now sits at a cluster start or at the text's end, so `offset - 1` falls in the
    // preceding cluster, however many bytes that has.
    const Spot before = offset > 0 ? spot(layout, offset - 1) : Spot{};
    const Spot after = offset < length ? spot(layout, offset) : Spot{};
    // After a line feed the caret starts the next line whatever its affinity.
    const bool after_break = before && before.cluster->newline;
    std::size_t li = 0;
    double x = 0;
    // At a soft wrap, Downstream takes the leading edge of the cluster that starts the lower line,
    // and Upstream the trailing edge of the cluster that ends the upper one. At offset 0 nothing
    // stands before, so either affinity ends up here.
    if (after && (cursor.affinity == Affinity::Downstream || !before || after_break)) {
        li = after.line;
        x = after.leading();
    } else if (before && !after_break) {
        li = before.line;
        x = before.trailing();
    } else {
        // A line feed ends the text (the empty line after it), or nothing here has a cluster.
        li = before ? std::min(before.line + 1, lines.size() - 1) : line_of_byte(layout, offset);
        x = lines[li].x;
    }
    CaretRect rect{x, lines[li].top, x + width, bottom(lines[li])};
    // This has to come last: it finds the line from the finished rectangle and then replaces its
    // x.
    place_at_pill(layout, offset, rect);
    return rect;
}

Cursor cursor_from_point(const Layout& layout, double x, double y) {
    const auto lines = layout.lines();
    if (lines.empty())
        return {};
    const Line& first = lines.front();
    const Line& last = lines.back();
    if (y <= first.top && x < first.x)
        return {0, Affinity::Downstream};
    if (y >= bottom(last) && x >= static_cast<double>(last.x) + last.width)
        return {last.end, Affinity::Upstream};
    const Line& line = lines[line_at_y(layout, y)];
    if (x < line.x)
        return {line.start, Affinity::Downstream};
    // Boxes need their own test because walk skips them; a point on a pill would otherwise match
    // no cluster.
    for (const LineItem& it : line.items)
        if (it.is_box) {
            const InlineBox& b = box_of(layout, it);
            if ((b.id & PILL_MARK) && x >= it.x && x <= static_cast<double>(it.x) + it.width)
                return {b.index, (b.id & 1) ? Affinity::Upstream : Affinity::Downstream};
        }
    std::optional<Cursor> hit;
    walk(layout, line, [&](const Run& r, const Cluster& c, double cx, double advance) {
        if (hit || !(x >= cx && x < cx + advance))
            return;
        // The half nearer the cluster's logical start gives its start; a line feed is never
        // stepped over.
        const bool left_half = x - cx <= advance / 2;
        // Left to right, a cluster at 20 with advance 10 gives its start for x 24 and its end for
        // x 26; right to left the halves swap. The end carries Upstream so that at a wrap the
        // caret stays on the line that was hit.
        if (left_half != r.rtl() || c.newline)
            hit = Cursor{r.start_of(c), Affinity::Downstream};
        else
            hit = Cursor{r.end_of(c), Affinity::Upstream};
    });
    if (hit)
        return *hit;
    // The answer stops before a line feed, because cursor_geometry draws an offset after one on
    // the next line whatever its affinity.
    if (line.end > line.start && line.hard_break)
        if (const auto ref = layout.cluster_at(line.end - 1))
            return {layout.runs()[ref->run].start_of(layout.runs()[ref->run].clusters[ref->cluster]),
                    Affinity::Downstream};
    return {line.end, Affinity::Upstream};
}

std::uint64_t line_edge(const Layout& layout, std::uint64_t offset, bool end) {
    const auto lines = layout.lines();
    if (lines.empty())
        return offset;
    // With Downstream, an offset at a wrap counts for the line it starts, and the edges returned
    // are those of that line.
    const CaretRect caret = cursor_geometry({offset, Affinity::Downstream}, layout, 0);
    const Line& line = lines[line_at_y(layout, (caret.y0 + caret.y1) / 2)];
    if (!end)
        return line.start;
    if (line.end > line.start && line.hard_break)
        if (const auto ref = layout.cluster_at(line.end - 1))
            return layout.runs()[ref->run].start_of(layout.runs()[ref->run].clusters[ref->cluster]);
    // At a soft wrap this is also the next line's start, so a caret drawn from it with Downstream
    // affinity appears on that next line.
    return line.end;
}

std::optional<std::uint64_t> vertical_move(const Layout& layout, std::uint64_t offset, bool down) {
    const auto lines = layout.lines();
    if (lines.empty())
        return std::nullopt;
    // The x comes from the offset alone. No column is remembered between calls, so after a short
    // line the caret goes on from that line's x.
    const CaretRect caret = cursor_geometry({offset, Affinity::Downstream}, layout, 0);
    const double centre = (caret.y0 + caret.y1) / 2;
    std::size_t target = 0;
    if (down) {
        const std::size_t current = centre < 0 ? 0 : line_at_y(layout, centre);
        if (current + 1 >= lines.size())
            return std::nullopt;
        target = current + 1;
    } else {
        if (centre < 0)
            return 0;
        const std::size_t current = line_at_y(layout, centre);
        if (current == 0)
            return 0;
        target = current - 1;
    }
    const Line& t = lines[target];
    // Aiming at the middle of the target line keeps y off the edges it shares with its neighbours.
    // The affinity of the hit is dropped.
    return cursor_from_point(layout, caret.x0, (static_cast<double>(t.top) + bottom(t)) / 2).offset;
}

} // namespace quarn::text::cursor
