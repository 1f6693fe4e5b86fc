/*
 * Lays out a node's text and, where it doesn't fit, finds by binary search the longest cut that
 * does. lay_out_node_text first lays out the whole text, then hands over to truncated for a width
 * limit or to elide_to_width for line and height limits. Both turn a number of kept graphemes into
 * an Elision, lay out each candidate in full and measure it, then build the winner again. Widths
 * and heights are in pixels below lay_out_node_text, and comparisons allow half a pixel for
 * rounding.
 */
#include "quarn/quarn/runtime/text_layout/truncate.hpp"

#include <algorithm>

namespace quarn::runtime::text_layout {

namespace {

using text::text_system::BuildInput;

// Lays out one candidate: `content` with the elision applied, spans following it.
class Candidates {
  public:
    // Keeps references to the system and the spec, so both must outlive this object.
    Candidates(TextSystem& system, const TextSpec& spec, float scale, std::optional<float> max_width,
               text::TextAlign align)
        : system_(system), spec_(spec), scale_(scale), max_width_(max_width), align_(align) {}

    LayoutRc lay_out(const Elision& elision) {
        // Overwrites the text of the previous candidate, so one buffer serves the whole search.
        elision.drawn(spec_.content.view(), text_);
        const std::vector<text::el_text::TextSpan> spans = elision.collect_spans(spec_.spans);
        BuildInput in;
        in.text = text_.view();
        in.spans = spans;
        in.hints = spec_.blocks;
        in.style = &spec_.style;
        in.scale = scale_;
        in.max_width = max_width_;
        in.align = align_;
        in.break_anywhere = spec_.break_anywhere;
        // A search lays out many pieces of the content, and those of a secure text must not stay
        // behind in the cache.
        in.cacheable = !spec_.secure;
        return system_.build_layout(in);
    }

  private:
    TextSystem& system_;
    const TextSpec& spec_;
    float scale_;
    std::optional<float> max_width_;
    text::TextAlign align_;
    base::SecretString text_; // may hold a secret: wiped when released
};

// Reads the offset after `grapheme` too, so `grapheme` must be below o.size() - 1.
bool blank(std::string_view content, const std::vector<std::uint32_t>& o, std::size_t grapheme) {
    return is_blank(content.substr(o[grapheme], o[grapheme + 1] - o[grapheme]));
}

// The largest k in [0, n] for which `fits(k)`, assuming fitting is monotone.
template <class Fits>
std::size_t largest_fitting(std::size_t n, Fits&& fits) {
    std::size_t lo = 0, hi = n;
    while (lo < hi) {
        // Rounds up so that the range shrinks: with lo = 0 and hi = 1, rounding down would try 0
        // and leave lo where it was, forever. It also keeps mid at 1 or more, so mid - 1 can't
        // wrap.
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    // 0 is never tried, so it comes back both when nothing fits and when n is 0.
    return lo;
}

} // namespace

Elided truncated(TextSystem& system, const TextSpec& spec, float scale, float width) {
    const std::string_view content = spec.content.view();
    const std::vector<std::uint32_t> o = collect_truncation_offsets(content);
    const std::size_t n = o.size() - 1;
    // No maximum width, so a candidate isn't wrapped to the room and its width can be compared
    // with it.
    Candidates candidates(system, spec, scale, std::nullopt, text::TextAlign::Start);
    // Turns k kept graphemes into a cut. In "The quick brown fox", k = 10 ends after a space, so
    // the head shrinks to 9 and the result is {9, 19}.
    auto elision_for = [&](std::size_t k) {
        std::size_t head = k, tail = 0;
        if (spec.elision == text::el_text::Elision::End) {
            head = 0;
            tail = k;
        } else if (spec.elision == text::el_text::Elision::StartAndEnd) {
            // An odd grapheme goes to the head: 5 kept are 3 at the head and 2 at the tail.
            tail = k / 2;
            head = k - tail;
        }
        // White space next to the ellipsis would only push it away from the text.
        while (head > 0 && blank(content, o, head - 1))
            --head;
        while (tail > 0 && blank(content, o, n - tail))
            --tail;
        // With no tail, o[n] is the content's length, so nothing follows the ellipsis.
        return Elision{o[head], o[n - tail]};
    };
    const std::size_t k = n == 0 ? 0 : largest_fitting(n, [&](std::size_t mid) {
        return candidates.lay_out(elision_for(mid))->width() <= width + 0.5f;
    });
    // The last candidate tried may be one that didn't fit, so the winner is laid out again. With k
    // = 0 only the ellipsis is drawn, even if that is wider than the room.
    const Elision elision = elision_for(k);
    return {candidates.lay_out(elision), elision};
}

std::optional<Elided> elide_to_width(TextSystem& system, const TextSpec& spec,
                                     const text::paragraph::Paragraph& full, float scale, float width,
                                     float height) {
    const auto lines = full.lines();
    // A line limit of 0 means no limit, and the height isn't checked then either.
    if (spec.max_lines == 0 || lines.empty())
        return std::nullopt;
    const auto fits = [&](const text::paragraph::Paragraph& l) {
        return l.lines().size() <= spec.max_lines &&
               l.lines().back().top + l.lines().back().height <= height + 0.5f;
    };
    if (fits(full))
        return std::nullopt;
    const std::string_view content = spec.content.view();
    // The last allowed line: within the line limit and the height (at least the first line).
    std::size_t allowed = std::min<std::size_t>(lines.size(), spec.max_lines);
    // Drops lines whose bottom passes the height but stops at one, so a room lower than a single
    // line still shows the first.
    while (allowed > 1 && lines[allowed - 1].top + lines[allowed - 1].height > height + 0.5f)
        --allowed;
    const std::size_t last = allowed - 1;
    const std::uint32_t from = lines[last].start;
    // The search runs no further than the end of the line after the last allowed one.
    const std::uint32_t to =
        last + 1 < lines.size() ? lines[last + 1].end : static_cast<std::uint32_t>(content.size());
    const std::vector<std::uint32_t> o = collect_truncation_offsets(content);
    // Narrows the cuts to those from the last allowed line's start up to `to`. `base` is the index
    // of the first, and n counts the cuts after it.
    const auto first = std::lower_bound(o.begin(), o.end(), from);
    const auto limit = std::upper_bound(first, o.end(), to);
    const std::size_t base = static_cast<std::size_t>(first - o.begin());
    const std::size_t n = static_cast<std::size_t>(limit - first) - 1;
    // Candidates wrap at the same width as the full layout, so their line counts are comparable.
    Candidates candidates(system, spec, scale, spec.wrap ? std::optional{width} : std::nullopt, spec.align);
    auto elision_for = [&](std::size_t k) {
        // The cut never leaves white space before the ellipsis, even across the line's start.
        std::size_t g = base + k;
        // For "one\ntwo\nthree" with two lines, the longest fit cuts at 8, after the newline;
        // stepping back to 7 gives "two…" on the second line instead of an ellipsis on a third.
        while (g > 0 && blank(content, o, g - 1))
            --g;
        return Elision{o[g], static_cast<std::uint32_t>(content.size())};
    };
    const std::size_t k =
        largest_fitting(n, [&](std::size_t mid) { return fits(*candidates.lay_out(elision_for(mid))); });
    const Elision elision = elision_for(k);
    return Elided{candidates.lay_out(elision), elision};
}

// Width and height come in points and are scaled here, once, before they meet any layout.
NodeText lay_out_node_text(TextSystem& system, TextSpec& spec, float width, float height, float scale) {
    const float room = width * scale;
    LayoutRc layout =
        system.layout_for_spec(spec, spec.wrap ? std::optional{room} : std::nullopt, spec.align, scale);
    // A text cut to the width returns at once, so the line and height limits apply only to text
    // that wasn't truncated here.
    if (spec.truncate && layout->width() > room + 0.5f) {
        Elided e = truncated(system, spec, scale, room);
        return {std::move(e.layout), e.elision};
    }
    if (auto e = elide_to_width(system, spec, *layout, scale, room, height * scale))
        return {std::move(e->layout), e->elision};
    return {std::move(layout), std::nullopt};
}

} // namespace quarn::runtime::text_layout
