#pragma once
// The text-edit state behind every text field, as far as the element tree reads it: the
// text, selection, composition, flags, marks and paragraph blocks, and the display forms the
// element's text record is filled from. (Stand-in until the rich-text model comes; the
// editing operations live there.)

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/secret.hpp"
#include "quarn/quarn/text/el_text.hpp"

namespace quarn::edit {

using text::el_text::Block;
using text::el_text::RichStyle;
using text::el_text::TextStyle;

struct Mark {
    enum Kind : std::uint8_t {
        Bold = 0,
        Italic = 1,
        Underline = 2,
        Strike = 3,
        Code = 4,
        Link = 5,
        Pill = 6
    };
    std::uint8_t kind = Bold;
    std::string payload; // href of a link, value of a pill
    bool operator==(const Mark&) const = default;
};

struct MarkSpan {
    Mark mark;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const MarkSpan&) const = default;
};

struct Preedit {
    base::SecretString text;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> caret;
};

struct RichSpans {
    std::vector<text::span::TextSpan> spans;
    std::vector<text::el_text::Strike> strikes;
    std::vector<text::el_text::Link> links;
    std::vector<Block> blocks;
};

struct TextEdit {
    base::SecretString text;
    std::uint64_t anchor = 0;
    std::uint64_t focus = 0;
    std::optional<Preedit> preedit;
    std::uint8_t focused = 0;
    std::uint8_t single_line = 2; // 2: not set; bit 0: single line
    std::uint8_t secure = 0;
    std::uint8_t revealed = 0;
    std::uint8_t conceal_mode = 0; // 2: twelve bullets whatever the length; else one per character
    std::vector<MarkSpan> marks;
    std::optional<std::vector<Mark>> pending;
    std::vector<Block> blocks;
    std::vector<std::uint32_t> continuations;
    bool rich = false; // a plain-text edit state has no rich part

    TextEdit() = default;
    explicit TextEdit(std::string_view t) : text(t), anchor(t.size()), focus(t.size()) { sync_invariants(); }

    // One block per paragraph (none when secure), selection on character boundaries.
    void sync_invariants() {
        const std::string_view t = text.view();
        const auto snap = [&](std::uint64_t o) {
            o = std::min<std::uint64_t>(o, t.size());
            while (!text::el_text::is_char_boundary(t, o))
                --o;
            return o;
        };
        anchor = snap(anchor);
        focus = snap(focus);
        if (secure) {
            blocks.clear();
            marks.clear();
            return;
        }
        const std::size_t paragraphs = static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n')) + 1;
        blocks.resize(paragraphs);
    }

    // The model text with the composition spliced in at the caret; a hidden secret shows as
    // bullets instead.
    base::SecretString display() const {
        base::SecretString out;
        if (secure && !(revealed & 1)) {
            std::size_t n = 0;
            for (std::size_t i = 0; i < text.size(); ++i)
                n += (static_cast<unsigned char>(text.view()[i]) & 0xC0) != 0x80;
            if (conceal_mode == 2 && n)
                n = 12;
            for (std::size_t i = 0; i < n; ++i)
                out.append("•");
            return out;
        }
        out.assign(text.view());
        if (preedit)
            out.insert(focus, preedit->text.view());
        return out;
    }

    // A model range in display offsets: two ranges when it spans the composition.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> display_ranges(std::uint64_t start,
                                                                        std::uint64_t end) const {
        const std::uint64_t c = focus, p = preedit ? preedit->text.size() : 0;
        const auto at = [&](std::uint64_t x) { return static_cast<std::uint32_t>(x < c || !p ? x : x + p); };
        if (p && start < c && c < end)
            return {{at(start), static_cast<std::uint32_t>(c)}, {at(c), at(end)}};
        return {{at(start), at(end)}};
    }

    // Marks as style spans, strike-throughs, links and blocks in display offsets.
    RichSpans rich_spans(const TextStyle& style, const RichStyle& rich_style) const {
        RichSpans out;
        for (const MarkSpan& m : marks) {
            for (auto [s, e] : display_ranges(m.start, m.end)) {
                text::span::TextSpan span;
                span.start = s;
                span.end = e;
                switch (m.mark.kind) {
                case Mark::Bold:
                    span.weight = std::clamp(style.weight + 250.0f, 600.0f, 900.0f);
                    break;
                case Mark::Italic:
                    span.italic = 1;
                    break;
                case Mark::Underline:
                    span.underline = text::color::Color{0, 0, 0, 0};
                    break;
                case Mark::Strike:
                    out.strikes.push_back({s, e, std::nullopt});
                    continue;
                case Mark::Code:
                    span.mono = 1;
                    span.background = rich_style.code_background;
                    span.background_pad = 2.0f;
                    break;
                case Mark::Link: {
                    span.color = rich_style.link_color;
                    text::color::Color u = rich_style.link_color;
                    u.a = 0.65f;
                    span.underline = u;
                    text::el_text::Link link;
                    link.url = m.mark.payload;
                    link.start = s;
                    link.end = e;
                    out.links.push_back(std::move(link));
                    break;
                }
                default:
                    continue;
                }
                out.spans.push_back(span);
            }
        }
        out.blocks = blocks;
        return out;
    }
};

} // namespace quarn::edit
