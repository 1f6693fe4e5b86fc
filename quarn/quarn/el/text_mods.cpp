// Builders that change an element's text record (copy on write), and the two steps that keep
// a bound input's record in step with its edit state. A builder never creates a text record.

#include <algorithm>
#include <cmath>

#include "quarn/quarn/edit_rich_display/rich_display.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/el/el_pills.hpp"

namespace quarn::el {

namespace {

// Plain: nothing the rich rendering would add.
bool plain_edit(const edit::TextEdit& e) {
    // One mark, something pending or a single block that is not a paragraph is enough to make the
    // edit rich. No blocks at all counts as plain, since all_of is true for an empty list.
    return e.marks.empty() && !e.pending &&
           std::all_of(e.blocks.begin(), e.blocks.end(), [](const text::el_text::Block& b) {
               return b.kind == text::rich_style::BlockKind::Paragraph;
           });
}

} // namespace

El&& El::align(text::TextAlign a) && {
    if (text)
        text_spec_mut().align = a;
    return self();
}

// For an input the sync must come after the record has its new colour, because underlines that
// stand for the text's own colour are resolved to t.color there.
El&& El::color(Color c) && {
    if (text)
        text_spec_mut().color = c;
    if (visuals) {
        Visuals& v = extras_mut();
        if (v.icon)
            v.icon_tint = c;
    }
    if (input)
        sync_input_rich();
    return self();
}

// rich_display() works from the record's style, so an input's spans have to be rebuilt once the
// new font is written.
El&& El::font(const TextStyle& s) && {
    if (text) {
        text_spec_mut().style = s;
        if (input)
            sync_input_rich();
    }
    return self();
}

El&& El::wrap() && {
    if (text)
        text_spec_mut().wrap = true;
    return self();
}

// A line limit and truncation exclude each other: this turns truncation off, and truncation() sets
// max_lines back to 0, so the later call wins.
El&& El::max_lines(std::uint32_t n) && {
    if (!input && text) {
        TextSpec& t = text_spec_mut();
        t.wrap = true;
        t.max_lines = n;
        t.truncate = false;
        t.truncate_fade = false;
    }
    return self();
}

namespace {
El&& truncation(El& e, text::el_text::Elision how) {
    // An input returns before the layout changes below as well, while an element without text
    // still gets them.
    if (e.input)
        return std::move(e);
    if (e.text) {
        TextSpec& t = e.text_spec_mut();
        t.wrap = false;
        t.break_anywhere = false;
        t.max_lines = 0;
        t.truncate = true;
        t.truncate_fade = false;
        t.elision = how;
    }
    // The element may become narrower than its text inside a row, which elides it.
    e.style.flex_shrink = 1.0f;
    e.style.min_size.width = Dimension::points(0.0f);
    return std::move(e);
}
} // namespace

El&& El::truncate() && { return truncation(*this, text::el_text::Elision::Start); }
El&& El::truncate_middle() && { return truncation(*this, text::el_text::Elision::StartAndEnd); }

// Does nothing until the element has an input, so it has to follow the builder that adds one.
El&& El::single_line() && {
    if (!input)
        return self();
    input->single_line = 1;
    input->edit.line_mode = edit::model::LineMode::SingleLine;
    if (text) {
        TextSpec& t = text_spec_mut();
        t.wrap = false;
        t.break_anywhere = false;
        // While a secure field is not revealed, the record holds what display() yields and not the
        // edited text, so its content is written again from there.
        if (input->edit.secure && !input->edit.revealed) {
            const edit::model::DisplayText shown = input->edit.display();
            t.replace_content(shown.text.view());
        }
    }
    return self();
}

// Only the lower end is limited: -0.5 becomes 0, while 1.5 stays 1.5.
El&& El::reveal(float x) && {
    if (text)
        text_spec_mut().reveal = std::max(x, 0.0f);
    return self();
}

El&& El::selection_color(Color c) && {
    if (input)
        input->selection_color = c;
    if (text)
        text_spec_mut().selection_color = c;
    return self();
}

// Turning selection off leaves the cursor as it is.
El&& El::selectable(bool on) && {
    if (!text || input || text->secure)
        return self();
    text_spec_mut().selectable = on;
    if (on) {
        // The I-beam replaces a missing cursor, or the hand on text that has links; another cursor
        // stays. link() sets the hand only where there is no cursor, so with none set before,
        // either order of the two calls ends with the I-beam.
        const std::uint8_t now = handlers ? handlers->cursor.tag : std::uint8_t{cursor::Cursor::None};
        if (now == cursor::Cursor::None || (now == cursor::Cursor::PointingHand && !text->links.empty()))
            handlers_mut().cursor = cursor::Cursor::of(cursor::Cursor::IBeam);
    }
    return self();
}

El&& El::link(text::el_text::Link l) && {
    if (!text)
        return self();
    text_spec_mut().links.push_back(std::move(l));
    focus_mut().focusable = true;
    if (!handlers || handlers->cursor.tag == cursor::Cursor::None)
        handlers_mut().cursor = cursor::Cursor::of(cursor::Cursor::PointingHand);
    return self();
}

// An empty or reversed range, such as 3 to 3 or 5 to 2, adds nothing, and as the test comes first
// the text record is not copied for it.
El&& El::strike(std::uint32_t start, std::uint32_t end, std::optional<Color> c) && {
    if (start < end && text)
        text_spec_mut().strikes.push_back({start, end, c});
    return self();
}

// Keeps the list sorted by start, which lower_bound needs on the next call. With starts 2, 5 and
// 9, a new 5 goes in before the old one. Overlapping ranges are not joined.
El&& El::uncopied(std::uint32_t start, std::uint32_t end) && {
    if (start < end && text) {
        auto& list = text_spec_mut().uncopied;
        // Before the first range whose start is not below the new one.
        auto at =
            std::lower_bound(list.begin(), list.end(), start,
                             [](const text::el_text::Range& r, std::uint32_t s) { return r.start < s; });
        list.insert(at, {start, end});
    }
    return self();
}

// NaN already fails the first test; isfinite is needed for infinity.
El&& El::span_ring(std::uint32_t start, std::uint32_t end, Color c, float width) && {
    if (width > 0.0f && std::isfinite(width) && start < end && text)
        text_spec_mut().rings.push_back({c, start, end, width});
    return self();
}

El&& El::text_highlight(TextHighlight h) && {
    if (text && h.start < h.end)
        text_spec_mut().highlights.push_back(std::move(h));
    return self();
}

El&& El::text_highlights(std::vector<TextHighlight> hs) && {
    // std::move(*this) is just the cast that the &&-qualified builder requires; the element stays
    // in place for the next highlight.
    for (TextHighlight& h : hs)
        std::move(*this).text_highlight(std::move(h));
    return self();
}

// With an input the style is stored there, because the sync overwrites the record's rich_style
// from it; set on the record alone, it would be lost at the next sync.
El&& El::rich_style(const text::el_text::RichStyle& s) && {
    if (input) {
        input->rich_style = s;
        sync_input_rich();
    } else if (text) {
        text_spec_mut().rich_style = s;
    }
    return self();
}

El&& El::advance_in(std::shared_ptr<const std::string> shared, std::uint64_t text_key,
                    std::uint64_t offset) && {
    if (text)
        text_spec_mut().advance_in = text::el_text::AdvanceIn{std::move(shared), text_key, offset};
    return self();
}

El&& El::placeholder(std::string_view t, Color c) && {
    if (input) {
        input->placeholder = std::string(t);
        input->placeholder_color = c;
    }
    return self();
}

El&& El::bind_input_state(AnyHandler accessor) && {
    if (input)
        input->state_accessor = std::move(accessor);
    return self();
}

// Pill colours are read from the record's pills, so sync_input_pills() has to run first when those
// may have changed.
void El::sync_input_rich() {
    if (!input || !text)
        return;
    TextSpec& t = text_spec_mut();
    t.rich_style = input->rich_style;
    const edit::TextEdit& ed = input->edit;
    // Extra spans need the long way even when the edit itself is plain.
    if (plain_edit(ed) && input->extra_spans.empty()) {
        t.spans.clear();
        t.strikes.clear();
        t.blocks.clear();
        t.continuations.clear();
        t.pills.clear();
        return;
    }
    edit_rich_display::RichDisplay rich = edit_rich_display::rich_display(ed, t.style, input->rich_style);
    rich.spans.reserve(rich.spans.size() + input->extra_spans.size() + t.pills.size());
    for (const TextSpan& extra : input->extra_spans) {
        // Extra spans are given in the edit's own offsets. One of them may map to several display
        // ranges, and each piece gets a copy of the same styling.
        for (auto [s, e] : ed.display_ranges(extra.start, extra.end)) {
            TextSpan piece = extra;
            piece.start = s;
            piece.end = e;
            rich.spans.push_back(piece);
        }
    }
    // A pill's own text colour comes first, then the record's common pill colour; with neither, no
    // span is added.
    for (const text::el_text::Pill& p : t.pills) {
        std::optional<Color> c = p.text_color;
        if (!c && t.pill_colors)
            c = t.pill_colors->text;
        if (c) {
            TextSpan only;
            only.start = p.start;
            only.end = p.end;
            only.color = *c;
            rich.spans.push_back(only);
        }
    }
    std::vector<TextSpan> flat = text::span::flatten_spans(rich.spans);
    // The rich model's all-zero underline stands for the text's own colour.
    const Color zero{0, 0, 0, 0};
    // Runs on the flattened list, where s.color is that of the final piece: a red span with a zero
    // underline gets a red one, and a span without a colour gets t.color.
    for (TextSpan& s : flat) {
        if (s.underline && *s.underline == zero)
            s.underline = s.color ? *s.color : t.color;
    }
    t.spans = std::move(flat);
    t.strikes = std::move(rich.strikes);
    t.blocks = std::move(rich.blocks);
    t.continuations = ed.line_breaks;
    t.links = std::move(rich.links);
}

void El::sync_input_pills() {
    if (!input || !text)
        return;
    const edit::TextEdit& ed = input->edit;
    if (plain_edit(ed)) {
        text_spec_mut().pills.clear();
        return;
    }
    std::vector<el_pills::PillSegment> segments;
    // For a secure edit the segments stay empty, so no pill is derived from its text.
    if (!ed.secure)
        segments = ed.rich ? el_pills::collect_rich_pills(ed) : el_pills::collect_pills(ed);
    text_spec_mut().pills = el_pills::pill_spans(segments, input->pill_style.get(), input->pill_fill.get());
}

} // namespace quarn::el
