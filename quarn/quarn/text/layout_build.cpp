// Building a layout: fonts, tabs, tracking, pills and ligature rules over the paragraph engine.
#include <algorithm>
#include <cmath>
#include <queue>

#include "base/check.hpp"
#include "base/secret.hpp"
#include "base/utf8.hpp"
#include "quarn/quarn/text/collect.hpp"
#include "quarn/quarn/text/hash.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::text::text_system {

namespace {

using settings::Feature;
using settings::tag;
using Font = TextStyle::Font;

// True at the end of the text and at a byte that does not continue a UTF-8 sequence; an offset
// past the end is refused. In a text of one two-byte letter, 0 and 2 pass and 1 fails.
bool is_boundary(std::string_view s, std::uint32_t at) {
    return at == s.size() || (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80);
}

// The ranges all lie above 0x7FF, so a letter takes three bytes in UTF-8, or four from 0x10000 on;
// special_runs_over counts on this for its run lengths.
bool is_math_letter(char32_t c) {
    return c == 0x2102 || (c >= 0x210A && c <= 0x2113) || c == 0x2115 || (c >= 0x2119 && c <= 0x211D) ||
           c == 0x2124 || c == 0x2128 || (c >= 0x212C && c <= 0x212D) || (c >= 0x212F && c <= 0x2131) ||
           (c >= 0x2133 && c <= 0x2134) || (c >= 0x2145 && c <= 0x2149) || (c >= 0x1D400 && c <= 0x1D7FF);
}

// Emoji-presentation clusters and mathematical letters, which take their own stacks.
std::vector<SpecialRun> special_runs_over(std::string_view text,
                                          const std::vector<std::uint32_t>& graphemes) {
    // The offsets must end with the text's length, since cluster g runs from one entry to the
    // next. Runs come out in byte order without overlap, and neighbours of the same kind are
    // joined.
    std::vector<SpecialRun> out;
    for (std::size_t g = 0; g + 1 < graphemes.size(); ++g) {
        const std::uint32_t b = graphemes[g], e = graphemes[g + 1];
        const std::string_view cl = text.substr(b, e - b);
        if (cl.find("\xEF\xB8\x8F") != std::string_view::npos) {
            if (!out.empty() && out.back().emoji && out.back().end == b)
                out.back().end = e;
            else
                out.push_back({b, e, true});
            continue;
        }
        // A cluster may hold a letter and combining marks: the letter alone goes into the run, and
        // the marks keep the stack around them.
        for (std::size_t i = 0; i < cl.size();) {
            const std::size_t at = i;
            const char32_t c = base::utf8::next(cl, i);
            if (!is_math_letter(c))
                continue;
            const std::uint32_t s = b + static_cast<std::uint32_t>(at), len = c < 0x10000 ? 3 : 4;
            if (!out.empty() && !out.back().emoji && out.back().end == s)
                out.back().end = s + len;
            else
                out.push_back({s, s + len, false});
        }
    }
    return out;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
float round_away(float x) { return std::round(x); }

// Texts this long are kept after shaping for their edited versions to take over from; shorter
// ones shape quickly enough.
constexpr std::size_t TAKE_OVER_BYTES = 4096;
constexpr std::size_t EARLIER_TEXTS = 2;
// A change list kept for the next build is at most this big; a larger one is freed.
constexpr std::size_t SPARE_CHANGE_BYTES = 32 << 20;

// The letter spacing each run starts with: that of the last span (in the spans' order) with a
// spacing of its own covering the run's first byte, else the default. Runs come in byte order
// (sorted here when not), so the spans are swept once: a long Markdown text has thousands of
// them, and testing each at every run cost the square of their number.
std::vector<float> spacing_at_runs(std::span<const paragraph::Run> runs, std::span<const TextSpan> spans,
                                   const std::vector<std::optional<float>>& span_ls, float default_ls) {
    std::vector<float> out(runs.size(), default_ls);
    std::vector<std::size_t> by_start;
    for (std::size_t i = 0; i < spans.size(); ++i)
        if (span_ls[i] && spans[i].start < spans[i].end)
            by_start.push_back(i);
    if (by_start.empty())
        return out;
    // Indices are sorted, not the runs, because the result must line up with the caller's run
    // order.
    std::vector<std::size_t> run_order(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i)
        run_order[i] = i;
    // Both mostly come in order already (flat spans always do): checking is cheaper than sorting.
    const auto run_before = [&](std::size_t a, std::size_t b) { return runs[a].start < runs[b].start; };
    if (!std::is_sorted(run_order.begin(), run_order.end(), run_before))
        std::stable_sort(run_order.begin(), run_order.end(), run_before);
    const auto span_before = [&](std::size_t a, std::size_t b) { return spans[a].start < spans[b].start; };
    if (!std::is_sorted(by_start.begin(), by_start.end(), span_before))
        std::stable_sort(by_start.begin(), by_start.end(), span_before);
    // The spans begun so far, the latest in order on top; one that has ended is dropped when it
    // comes to the top, since no later run can start inside it again.
    std::priority_queue<std::size_t> active;
    std::size_t next = 0;
    // Take span 0 over bytes 0 to 10 and span 1 over 4 to 6, both with a spacing. A run at 5 sees
    // both and takes span 1's; a run at 6 drops span 1 and falls back to span 0's.
    for (const std::size_t ri : run_order) {
        const std::uint32_t at = runs[ri].start;
        while (next < by_start.size() && spans[by_start[next]].start <= at)
            active.push(by_start[next++]);
        while (!active.empty() && spans[active.top()].end <= at)
            active.pop();
        if (!active.empty())
            out[ri] = *span_ls[active.top()];
    }
    return out;
}

} // namespace

// Grapheme starts of a text, then its length.
static std::vector<std::uint32_t> grapheme_offsets(std::string_view text) {
    std::vector<std::uint32_t> out = run::collect_grapheme_offsets(text);
    out.push_back(static_cast<std::uint32_t>(text.size()));
    return out;
}

// Pure ASCII holds neither kind of special run, so the grapheme pass is skipped for it.
std::vector<SpecialRun> special_runs(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return {};
    return special_runs_over(text, grapheme_offsets(text));
}

// Gathers boxes, tabs, fonts and spacing into one paragraph input and shapes it. The runs then
// show which faces were really used; if their tracking differs from the spacing applied, the text
// is shaped once more with corrections. Lines are broken and aligned last, on the final shaping. A
// long cacheable text also leaves its input behind for its next version.
LayoutRc TextSystem::full_build(const BuildInput& in) {
    const TextStyle& style = *in.style;
    const std::string_view text = in.text;
    const std::uint32_t len = static_cast<std::uint32_t>(text.size());
    const float k = in.scale;

    // A long text's style changes run to megabytes: the list the previous kept shaping let go
    // of is filled again instead of fresh memory every keystroke.
    static thread_local std::vector<paragraph::Change> spare_changes;
    paragraph::Input p;
    // Moved out, not borrowed: a build started inside this one, as for measuring a tab's space,
    // cannot write into the same list. style_input clears it before filling.
    p.changes = std::move(spare_changes);
    p.scale = k;
    p.quantize = true;
    p.break_anywhere = in.break_anywhere;
    p.unbounded_lines = false; // broken below

    // Pills: room before and after, as inline boxes.
    const float pad = std::max(0.12f * style.size, 1.5f) + std::max(0.36f * style.size, 3.0f);
    // At size 16 the pad is 1.92 + 5.76 = 7.68 and the icon adds 15 + 3.52, so a pill with an icon
    // is led by 26.2 points before scaling.
    const float icon_room = round_away(0.95f * style.size) + std::max(0.22f * style.size, 2.0f);
    bool pills_with_room = false;
    for (std::size_t i = 0; i < in.pills.size(); ++i) {
        const PillInput& pill = in.pills[i];
        const std::uint32_t s = std::min(pill.start, len), e = std::min(pill.end, len);
        // A pill gets no room when it is empty after clamping, starts or ends inside a character,
        // or holds a line feed; its text is still laid out.
        if (s >= e || !is_boundary(text, s) || !is_boundary(text, e) ||
            text.substr(s, e - s).find('\n') != std::string_view::npos)
            continue;
        // Scaled first and rounded after, so the boxes are whole pixels wide and do not push the
        // text behind them off by a fraction.
        const float lead = round_away((pill.has_icon ? pad + icon_room : pad) * k);
        const float trail = round_away(pad * k);
        // The id carries the pill's index and side: pill 3 gives 6 for its start and 7 for its
        // end, under PILL_MARK. break_and_align finds the end box as the start's id with the low
        // bit set.
        p.boxes.push_back({PILL_MARK | (2 * i), s, lead, 0.0f, true});
        p.boxes.push_back({PILL_MARK | (2 * i + 1), e, trail, 0.0f, false});
        pills_with_room = true;
    }

    // Mono ranges and tab stops every four columns.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> mono;
    if (style.font == Font::Mono || style.font == Font::SystemMono) {
        mono.push_back({0, len});
    } else {
        // Sorted and merged so that a tab under two overlapping ranges is counted once. Ranges
        // that merely touch are joined as well, which lets the column count run on across them: 0
        // to 5 and 5 to 9 become 0 to 9.
        mono = collect_span_ranges(in.spans, len);
        std::sort(mono.begin(), mono.end());
        std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
        for (const auto& r : mono)
            if (!merged.empty() && r.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, r.second);
            else
                merged.push_back(r);
        mono = std::move(merged);
    }
    struct Tab {
        std::uint32_t start, end;
        float extra;
    };
    std::vector<Tab> tabs;
    const bool has_tab = text.find('\t') != std::string_view::npos;
    if (has_tab) {
        float space = 0.0f;
        // Holds the size, weight and slant the last space was measured in, so a stretch of tabs in
        // one font costs one measurement.
        std::optional<std::tuple<float, float, bool>> measured_for;
        for (const auto& [ms, me] : mono) {
            // Columns are counted in code points, from the start of the range or the last line
            // feed.
            std::uint32_t col = 0;
            for (std::size_t i = ms; i < me;) {
                const std::size_t at = i;
                const char32_t c = base::utf8::next(text, i);
                if (c == '\n') {
                    col = 0;
                    continue;
                }
                if (c != '\t') {
                    ++col;
                    continue;
                }
                // From column 5 the next stop is 8, so w is 3: the space standing in for the tab
                // gives one column and extra gives two. From column 7 w is 1 and the space is
                // enough.
                const std::uint32_t w = 4 - col % 4;
                col += w;
                if (w < 2)
                    continue;
                TextStyle mono_style = style;
                if (mono_style.font != Font::SystemMono)
                    mono_style.font = Font::Mono;
                bool italic = style.italic;
                // Later spans win for size and weight, while italic adds up: one italic span over
                // the tab is enough.
                for (const TextSpan& sp : in.spans)
                    if (sp.start <= at && at < sp.end) {
                        if (sp.size)
                            mono_style.size = *sp.size;
                        if (sp.weight)
                            mono_style.weight = *sp.weight;
                        italic = italic || (sp.italic & 1);
                    }
                mono_style.italic = italic;
                const auto font_key = std::make_tuple(mono_style.size, mono_style.weight, italic);
                // An empty measured_for differs from a key, so the first tab is measured too.
                if (measured_for != font_key) {
                    // The space is measured by laying out a text of its own. That text holds no
                    // tab, so it does not come back here. The advance is in scaled pixels and is
                    // divided by the scale to give points.
                    BuildInput sp_in;
                    sp_in.text = " ";
                    sp_in.style = &mono_style;
                    sp_in.scale = k;
                    const LayoutRc one = build_layout(sp_in);
                    space = 0.0f;
                    if (!one->runs().empty() && !one->runs().front().clusters.empty())
                        space = one->runs().front().clusters.front().advance / k;
                    measured_for = font_key;
                }
                const float extra = static_cast<float>(w - 1) * space;
                const auto b = static_cast<std::uint32_t>(at);
                // Neighbouring tabs of equal width share one entry: two at the start of a line
                // both go four columns and are joined.
                if (!tabs.empty() && tabs.back().end == b && std::fabs(tabs.back().extra - extra) < 1e-4f)
                    tabs.back().end = b + 1;
                else
                    tabs.push_back({b, b + 1, extra});
            }
        }
    }
    // Tabs are laid out as spaces in a copy that is wiped when done (the text may be secret).
    base::SecretString tab_copy;
    if (has_tab) {
        // Tab and space are one byte each, so the offsets of spans, pills and special runs hold
        // for the copy as well.
        tab_copy.assign(text);
        for (std::size_t i = 0; i < tab_copy.size(); ++i)
            if (tab_copy.data()[i] == '\t')
                tab_copy.data()[i] = ' ';
    }
    // This is a view into the copy or the caller's text, so the copy must live through both
    // shapings and until the text is stored for later builds.
    p.text = has_tab ? tab_copy.view() : text;

    const std::vector<SpecialRun> specials = special_runs(text);
    load_fallbacks(text);

    // Features: `trak` is our switch, never the shaper's.
    std::vector<Feature> features = settings::parse_feature_settings(style.features);
    std::erase_if(features, [](const Feature& f) { return f.tag == tag("trak"); });
    std::vector<Feature> no_ligatures = features;
    // Each literal must have exactly four letters: the cast presents it as the array of five chars
    // that tag takes.
    for (const char* t : {"liga", "clig", "calt", "dlig"})
        no_ligatures.push_back({tag(*reinterpret_cast<const char(*)[5]>(t)), 0});

    // Sizes here are in points, before scaling, and so is the spacing returned.
    auto tracking_of = [&](const font_collection::Face* face, float size_pt) {
        return tracking_points(style, face, size_pt, k);
    };
    const auto default_font = resolved_font(style, style.font, style.weight, style.italic);
    // With no font resolved, tracking counts as 0 and the style's own letter spacing is left.
    const float default_ls =
        tracking_of(default_font ? default_font->face : nullptr, style.size) + style.letter_spacing;

    auto variations_at = [&](float size, const std::vector<settings::Variation>& axes) {
        std::vector<settings::Variation> v = settings::variations_with_optical_size(style, size);
        v.insert(v.end(), axes.begin(), axes.end());
        return v;
    };

    // Per-span letter spacing and variations. A long Markdown text has thousands of spans in a
    // handful of styles: what a span's font gives is worked out once per style.
    const auto default_axes = axis_settings(style, style.font, style.weight, style.italic);
    // The parts of a span that decide its font. Two spans equal here share one Worked entry,
    // whatever their colours or ranges.
    struct SpanFont {
        bool mono = false;
        std::optional<float> weight, size;
        bool italic = false;
        bool operator==(const SpanFont&) const = default;
    };
    struct Worked {
        // Empty when the span's spacing equals the default, so that its change leaves the spacing
        // alone.
        std::optional<float> letter_spacing;
        std::shared_ptr<const std::vector<settings::Variation>> variations; // none: the defaults'
    };
    // A span that sets neither mono, weight, size nor italic skips the spacing lookup. Results are
    // compared with the defaults, so a span that changes nothing adds no setting to its change.
    auto work = [&](const SpanFont& f) {
        const Font font = f.mono ? Font::Mono : style.font;
        const float weight = f.weight.value_or(style.weight);
        const bool italic = style.italic || f.italic;
        Worked w;
        if (f.mono || f.weight || f.size || f.italic) {
            const auto resolved = resolved_font(style, font, weight, italic);
            const float ls =
                tracking_points(style, resolved ? resolved->face : nullptr, f.size.value_or(style.size), k) +
                style.letter_spacing;
            if (ls != default_ls)
                w.letter_spacing = ls;
        }
        const auto axes = axis_settings(style, font, weight, italic);
        // A size by itself can call for new variations: with automatic optical size they follow
        // the size, even when the font's axes stay the same.
        if (*axes != *default_axes || (f.size && style.optical_size == TextStyle::OpticalSize::Auto))
            w.variations = std::make_shared<const std::vector<settings::Variation>>(
                variations_at(f.size.value_or(style.size), *axes));
        return w;
    };
    // Fonts past this many are worked out span by span: a text of countless sizes is not
    // searched through a long list at every span.
    constexpr std::size_t FONTS_KEPT = 64;
    std::vector<SpanFont> fonts_seen;
    // For kept fonts the index matches fonts_seen. Past the limit this list grows alone: with 64
    // fonts kept, the 65th goes to worked[64] and has no entry to be found by.
    std::vector<Worked> worked;
    std::vector<std::uint32_t> span_font(in.spans.size());
    std::vector<std::optional<float>> span_ls(in.spans.size());
    bool any_ls = default_ls != 0.0f;
    std::size_t last_hit = 0;
    for (std::size_t i = 0; i < in.spans.size(); ++i) {
        const TextSpan& sp = in.spans[i];
        const SpanFont f{(sp.mono & 1) != 0, sp.weight, sp.size, (sp.italic & 1) != 0};
        // Neighbouring spans often share a font, so the last one found is tried before the search.
        std::size_t at = last_hit;
        if (at >= fonts_seen.size() || !(fonts_seen[at] == f)) {
            at = static_cast<std::size_t>(std::find(fonts_seen.begin(), fonts_seen.end(), f) -
                                          fonts_seen.begin());
            if (at == fonts_seen.size()) {
                // The first fonts are kept (their work at the same index), later ones not.
                if (fonts_seen.size() < FONTS_KEPT)
                    fonts_seen.push_back(f);
                worked.push_back(work(f));
                at = worked.size() - 1;
            }
        }
        // An index past the kept fonts has nothing to compare with, so the last hit stays as it
        // was.
        if (at < fonts_seen.size())
            last_hit = at;
        span_font[i] = static_cast<std::uint32_t>(at);
        span_ls[i] = worked[at].letter_spacing;
        // A spacing other than 0 anywhere in the text counts; style_input reads this when it
        // chooses the ligature features.
        any_ls = any_ls || (span_ls[i] && *span_ls[i] != 0.0f);
    }

    const bool mono_style = style.font == Font::Mono || style.font == Font::SystemMono;
    const std::vector<std::string> primary_names = stack_names(style.font, style.family);
    const std::vector<std::string> mono_names = mono_stack_names();
    const paragraph::Stack primary = stack_ids(primary_names);
    const paragraph::Stack mono_stack = stack_ids(mono_names);
    const auto no_ligatures_shared = std::make_shared<const std::vector<Feature>>(no_ligatures);
    // A line height of 0 or less stands for 1.25 times the size: 16 gives 20.
    const float style_lh = style.line_height > 0.0f ? style.line_height : 1.25f * style.size;

    // Rewrites the defaults and the whole change list, so it can run a second time once
    // corrections are known. Corrections come after the spans because they must override the
    // spans' spacing; spacing_at_runs likewise takes the last covering span as the winner.
    auto style_input =
        [&](const std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, float>>& corrections,
            bool any_correction) {
            paragraph::Style& d = p.defaults;
            d = {};
            d.stack = primary;
            d.size = style.size;
            d.weight = style.weight;
            d.italic = style.italic;
            d.variations = variations_at(style.size, *default_axes);
            d.line_height = style_lh;
            d.line_height_relative = false;
            d.letter_spacing = default_ls;
            if (mono_style)
                d.features = no_ligatures;
            else if (style.letter_spacing == 0.0f && (any_ls || any_correction)) {
                // The spacing here comes from tracking, not from the style's own letter spacing,
                // so the standard ligatures are asked for by name. The style's features follow
                // them in the list.
                d.features = {{tag("liga"), 1}, {tag("clig"), 1}};
                d.features.insert(d.features.end(), features.begin(), features.end());
            } else {
                d.features = features;
            }
            p.changes.clear();
            // Each source adds at most one change per entry, so the list does not grow again while
            // it is filled.
            p.changes.reserve(in.spans.size() + specials.size() + corrections.size() + tabs.size());
            for (std::size_t i = 0; i < in.spans.size(); ++i) {
                const TextSpan& sp = in.spans[i];
                // Spans may reach past the text; they are cut to its length, and one left empty is
                // dropped. Its index is still used up, so brushes keep their numbers.
                const std::uint32_t s = std::min(sp.start, len), e = std::min(sp.end, len);
                if (s >= e)
                    continue;
                paragraph::Change c;
                c.start = s;
                c.end = e;
                // Span i is brush i + 1, the same place glyph_ink_levels gives its level, where 0
                // is the base colour.
                c.brush = static_cast<std::uint32_t>(i + 1);
                if (sp.mono & 1) {
                    c.stack = mono_stack;
                    c.features = no_ligatures_shared;
                }
                c.weight = sp.weight;
                c.italic = sp.italic & 1;
                if (sp.size) {
                    c.size = *sp.size;
                    // A span with its own size gets a line height in proportion: with a style of
                    // 16 and lines of 20 the ratio is 1.25, so a span of 32 takes 40.
                    c.line_height = std::make_pair(style_lh / style.size, true);
                }
                // Null when the span's font has the default variations, which then stay in force.
                c.variations = worked[span_font[i]].variations;
                c.letter_spacing = span_ls[i];
                p.changes.push_back(std::move(c));
            }
            for (const SpecialRun& r : specials) {
                // A special run that touches a mono range is followed by the mono stack, so what
                // the special font lacks still comes from the font used around it.
                const bool over_mono = std::any_of(mono.begin(), mono.end(), [&](const auto& m) {
                    return m.first < r.end && r.start < m.second;
                });
                std::vector<std::string> names;
                if (r.emoji) {
                    // With no emoji family known the run gets no change and keeps the stack around
                    // it; mathematical letters are treated the same way below.
                    if (!emoji_family_)
                        continue;
                    names.push_back(*emoji_family_);
                } else {
                    if (!math_families_ || math_families_->empty())
                        continue;
                    names = *math_families_;
                }
                const auto& rest = over_mono ? mono_names : primary_names;
                names.insert(names.end(), rest.begin(), rest.end());
                paragraph::Change c;
                c.start = r.start;
                c.end = r.end;
                c.stack = stack_ids(names);
                p.changes.push_back(std::move(c));
            }
            for (const auto& [range, ls] : corrections) {
                paragraph::Change c;
                c.start = range.first;
                c.end = range.second;
                c.letter_spacing = ls;
                p.changes.push_back(std::move(c));
            }
            for (const Tab& t : tabs) {
                paragraph::Change c;
                c.start = t.start;
                c.end = t.end;
                // The tab is a space in the shaped copy, so word spacing on that one byte widens
                // it to the tab stop.
                c.word_spacing = t.extra;
                p.changes.push_back(std::move(c));
            }
        };

    paragraph::Context ctx;
    ctx.fonts = &collection_;
    ctx.trak_of = [this](const font_collection::Face& f) { return tracking_table(f); };
    ctx.shaping_counter = &shapings_;
    // Secret text shapes in a buffer of its own, wiped when the build ends.
    std::optional<paragraph::ShapeBuffer> secret_buffer;
    if (!in.cacheable)
        secret_buffer.emplace(true);
    ctx.buffer = in.cacheable ? shape_buffer_.get() : &*secret_buffer;

    // A long text is most likely an edited version of one shaped a moment ago: the earlier
    // shaping closest to it gives its unchanged paragraphs.
    const bool keep = in.cacheable && len >= TAKE_OVER_BYTES;
    Earlier* from = nullptr;
    std::shared_ptr<const Layout> held;
    if (keep) {
        // An earlier text must share more than half of the new one's bytes, counting its common
        // start and end, to be taken. A closer match then raises the bar for the next.
        std::size_t best = len / 2;
        for (Earlier& e : earlier_) {
            const std::string_view t = e.shaped.text;
            // Another scale gives other advances, and a changed number of faces may give other
            // fallbacks, so such a shaping is passed over.
            if (e.faces != collection_.face_count() || e.shaped.scale != k)
                continue;
            const std::size_t n = std::min(t.size(), text.size());
            const std::size_t prefix = static_cast<std::size_t>(
                std::mismatch(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n), text.begin()).first -
                t.begin());
            std::size_t suffix = 0;
            // Bounded by what the prefix left, so the two cannot overlap: for "aaa" and "aaaa" the
            // prefix takes 3 and the suffix 0, not 3 again.
            while (suffix < n - prefix && t[t.size() - 1 - suffix] == text[text.size() - 1 - suffix])
                ++suffix;
            if (prefix + suffix > best) {
                best = prefix + suffix;
                from = &e;
            }
        }
        if (from) {
            // The slot has just a weak hold on its layout. The lock keeps it alive through both
            // shapings; if it is already gone there is nothing to take over, and the build goes on
            // as for a new text.
            held = from->layout.lock();
            from->shaped.paragraph = held;
            if (!held)
                from = nullptr;
        }
    }

    style_input({}, false);
    // The first pass has no corrections in its change list. A kept shaping that was corrected has
    // them in its own, so it is held back for the second pass.
    auto layout =
        std::make_shared<Layout>(Layout::shape(ctx, p, from && !from->corrected ? &from->shaped : nullptr));

    // Tracking correction: fallback fonts track differently from the default font.
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, float>> corrections;
    bool differs = false;
    // The spacing the first shaping really used, worked out run by run to compare with what each
    // run's face asks for.
    const std::vector<float> applied_ls = spacing_at_runs(layout->runs(), in.spans, span_ls, default_ls);
    // Runs mostly share their face and size: the tracking is looked up again only when one changes.
    const font_collection::Face* tracked_face = nullptr;
    float tracked_size = -1.0f, tracked = 0.0f;
    for (std::size_t ri = 0; ri < layout->runs().size(); ++ri) {
        const paragraph::Run& run = layout->runs()[ri];
        if (ri == 0 || run.face != tracked_face || run.size / k != tracked_size) {
            tracked_face = run.face;
            // Run sizes are in scaled pixels, tracking sizes in points: 32 at scale 2 is looked up
            // as 16.
            tracked_size = run.size / k;
            tracked = tracking_of(run.face, tracked_size) + style.letter_spacing;
        }
        const float want = tracked;
        const float applied = applied_ls[ri];
        // The margin keeps float noise from costing a second shaping.
        differs = differs || std::fabs(want - applied) > 1e-4f;
        // Every run is listed, also one that already has the right spacing, so the second pass
        // sets them all. Adjoining runs that want the same spacing share one entry.
        if (!corrections.empty() && corrections.back().first.second == run.start &&
            corrections.back().second == want)
            corrections.back().first.second = run.end;
        else
            corrections.push_back({{run.start, run.end}, want});
    }
    if (differs) {
        // The second shaping replaces the first and is not compared again, so a build shapes the
        // text at most twice.
        style_input(corrections, true);
        layout = std::make_shared<Layout>(Layout::shape(ctx, p, from ? &from->shaped : nullptr));
    }
    break_and_align(*layout, in, !in.hints.empty() || pills_with_room);
    // The strong reference was needed for shaping alone. Left in place, it would keep the old
    // layout alive for as long as the slot exists.
    if (from)
        from->shaped.paragraph.reset();
    if (keep) {
        // A matched slot is written over by its edited version, so typing in one text does not
        // push out the other.
        if (!from) {
            // The least recently used slot makes room.
            if (earlier_.size() < EARLIER_TEXTS)
                from = &earlier_.emplace_back();
            else
                from = &*std::min_element(earlier_.begin(), earlier_.end(),
                                          [](const Earlier& a, const Earlier& b) { return a.used < b.used; });
        }
        from->layout = layout;
        // Stored as shaped, with tabs already turned to spaces and in memory of its own, since
        // p.text may point into the copy that is about to be wiped.
        from->shaped.text.assign(p.text);
        from->shaped.defaults = p.defaults;
        // The list just used goes to the slot, and the slot's previous list comes back to be
        // cleared and kept as the spare. That saves a copy and a fresh allocation.
        std::swap(from->shaped.changes, p.changes);
        from->shaped.scale = k;
        from->shaped.quantize = p.quantize;
        from->shaped.break_anywhere = p.break_anywhere;
        from->shaped.boxes_empty = p.boxes.empty();
        // The stored changes include corrections exactly when this is set; the next build's first
        // pass looks at it.
        from->corrected = differs;
        from->faces = collection_.face_count();
        from->used = frame_;
    }
    p.changes.clear();
    // Capacity is tested, not size, because the list has just been cleared. One over the limit
    // stays in p and is freed with it.
    if (p.changes.capacity() * sizeof(paragraph::Change) <= SPARE_CHANGE_BYTES)
        spare_changes = std::move(p.changes);
    return layout;
}

// Tracking is on unless the style's features switch it off. The last `trak` counts, so a 0
// followed by a 1 leaves it on.
static bool tracking_switch(const TextStyle& style) {
    bool on = true;
    for (const Feature& f : settings::parse_feature_settings(style.features))
        if (f.tag == tag("trak"))
            on = f.value != 0;
    return on;
}

// Gives the tracking in points for a face at a size, or 0 without a face. The table is read at the
// scaled size and the result divided by the scale again, so callers can add it to letter spacing
// in points.
float TextSystem::tracking_points(const TextStyle& style, const font_collection::Face* face, float size,
                                  float k) {
    if (!face)
        return 0.0f;
    float c = size;
    const bool fixed = style.optical_size == TextStyle::OpticalSize::Fixed &&
                       std::isfinite(style.optical_size_value) && style.optical_size_value > 0.0f &&
                       style.size > 0.0f;
    // A fixed optical size belongs to the style's own size, and other sizes keep the proportion:
    // with a style of 16 fixed at 20, text of 32 counts as 40. At the style's own size the value
    // is taken as it is, free of rounding.
    if (fixed)
        c = std::fabs(size - style.size) <= 1e-6f * style.size ? style.optical_size_value
                                                               : size * style.optical_size_value / style.size;
    return trak::tracking(tracking_table(*face), tracking_switch(style), size * k, c) / k;
}

// Lines for a width: the rich breaker (indents by block kind, pills kept whole) when there are
// hints or pills, else plain breaking; then alignment.
void TextSystem::break_and_align(Layout& layout, const BuildInput& in, bool rich) const {
    const float k = in.scale;
    const bool wrap = in.max_width.has_value();
    const float max_width = in.max_width.value_or(paragraph::UNLIMITED);
    if (!rich) {
        layout.break_lines(max_width);
    } else {
        const float s = in.style->size;
        auto indents = [&](std::size_t para) -> std::pair<float, float> {
            // Paragraphs past the end of the hints are not indented, so a build with pills and no
            // hints comes through here with zeros.
            if (para >= in.hints.size())
                return {0.0f, 0.0f};
            const Block b = in.hints[para];
            if (b.kind == BlockKind::Code) {
                // Rounded in points and again in pixels: size 16 gives 12 points, which is 24
                // pixels at scale 2, on both sides.
                const float c = round_away(std::max(round_away(0.75f * s), 10.0f) * k);
                return {c, c};
            }
            if (b.kind == BlockKind::Quote)
                return {round_away(std::max(round_away(1.1f * s), 14.0f) * k), 0.0f};
            // Depth counts from 0 and stops growing at 3. At size 16 a step is 23 points, so depth
            // 1 is indented by 46 and depth 3 or deeper by 92.
            if (b.kind == BlockKind::Bulleted || b.kind == BlockKind::Numbered)
                return {round_away(static_cast<float>(std::min<int>(b.depth, 3) + 1) *
                                   std::max(round_away(1.45f * s), 18.0f) * k),
                        0.0f};
            return {0.0f, 0.0f};
        };
        // A narrower width for one line of one paragraph, which forces the pill that does not fit
        // there onto the next line.
        struct Cap {
            std::size_t para, line;
            float width;
        };
        std::vector<Cap> caps;
        std::size_t boxes = 0;
        for (const auto& b : layout.boxes())
            boxes += (b.id & PILL_MARK) ? 1 : 0;
        // A cap can move later text and split another pill, so breaking is repeated, up to a
        // bound: three pills have six boxes and get at most seven passes.
        const std::size_t passes = (boxes / 2) * 2 + 1;
        for (std::size_t pass = 0; pass < passes; ++pass) {
            std::vector<std::pair<std::size_t, std::size_t>> line_keys;
            layout.break_lines([&](std::size_t para, std::size_t line) {
                // Noted in the order lines are asked for, so that entry li names the paragraph and
                // line of lines[li] when caps are set below.
                line_keys.push_back({para, line});
                const auto [left, right] = indents(para);
                for (const Cap& c : caps)
                    if (c.para == para && c.line == line)
                        return paragraph::LineSlot{left, c.width};
                // Indents wider than the column still leave one pixel, so the width stays
                // positive.
                return paragraph::LineSlot{left, wrap ? std::max(max_width - left - right, 1.0f)
                                                      : paragraph::UNLIMITED};
            });
            // Without a width no pill can be split, and fewer than two boxes make no whole pill,
            // so one pass is enough.
            if (!wrap || boxes < 2)
                break;
            bool added = false;
            const auto lines = layout.lines();
            for (std::size_t li = 0; li < lines.size() && li < line_keys.size(); ++li) {
                const auto& line = lines[li];
                for (const auto& item : line.items) {
                    if (!item.is_box)
                        continue;
                    const auto& box = layout.boxes()[item.index];
                    // An odd id is an end box; the search goes from start boxes alone, so a pill
                    // is looked at once.
                    if (!(box.id & PILL_MARK) || (box.id & 1))
                        continue;
                    // Does the pill's end box sit on this line within its width?
                    bool ends_here = false;
                    for (const auto& other : line.items)
                        if (other.is_box && layout.boxes()[other.index].id == (box.id | 1) &&
                            other.x + other.width - line.x <= line.max_width + 0.5f)
                            ends_here = true;
                    const float start = item.x - line.x;
                    // A pill that already begins its line has nowhere better to go. It is left to
                    // break, since a cap there would leave no width at all.
                    if (ends_here || start <= 0.5f)
                        continue;
                    const auto key = line_keys[li];
                    const bool known = std::any_of(caps.begin(), caps.end(), [&](const Cap& c) {
                        return c.para == key.first && c.line == key.second && c.width == start;
                    });
                    if (!known) {
                        // Capping the line where the pill starts pushes it down: in a line of 300,
                        // a pill that starts at 180 and runs over leaves a line of 180, and the
                        // next pass puts the pill on the line after.
                        caps.push_back({key.first, key.second, start});
                        added = true;
                    }
                }
            }
            // With no new cap another pass would give the same lines.
            if (!added)
                break;
        }
    }
    // Done once the breaks are final, for plain and rich lines alike, because alignment works on
    // the finished lines.
    layout.align(in.align);
}

} // namespace quarn::text::text_system
