#include "quarn/quarn/edit/html_export.hpp"

#include <algorithm>

namespace quarn::edit::html_export {

using model::BlockKind;
using model::MarkKind;
using model::MarkSpan;

namespace {

// Marks are written outermost first in this order, so a link wraps the styles inside it.
int nesting(MarkKind k) {
    switch (k) {
    case MarkKind::Link:
        return 0;
    case MarkKind::Bold:
        return 1;
    case MarkKind::Italic:
        return 2;
    case MarkKind::Underline:
        return 3;
    case MarkKind::Strike:
        return 4;
    default:
        return 5;
    }
}

void start_tag(const MarkSpan& m, base::SecretString& out) {
    switch (m.kind) {
    case MarkKind::Link:
        out.append("<a href=\"");
        escape_html(m.value, out);
        out.append("\">");
        return;
    case MarkKind::Bold:
        return out.append("<strong>");
    case MarkKind::Italic:
        return out.append("<em>");
    case MarkKind::Underline:
        return out.append("<u>");
    case MarkKind::Strike:
        return out.append("<s>");
    default:
        return out.append("<code>");
    }
}

void end_tag(MarkKind k, base::SecretString& out) {
    switch (k) {
    case MarkKind::Link:
        return out.append("</a>");
    case MarkKind::Bold:
        return out.append("</strong>");
    case MarkKind::Italic:
        return out.append("</em>");
    case MarkKind::Underline:
        return out.append("</u>");
    case MarkKind::Strike:
        return out.append("</s>");
    default:
        return out.append("</code>");
    }
}

// The marks indexed for range queries: inline marks sorted by start with the running
// maximum of their ends, and the pills apart.
class Writer {
  public:
    Writer(const TextEdit& e, base::SecretString& out) : text_(e.text()), out_(out) {
        std::uint64_t reach = 0;
        for (const auto& m : e.marks) {
            if (m.kind == MarkKind::Pill) {
                pills_.push_back(&m);
                continue;
            }
            inline_.push_back(&m);
            reach = std::max(reach, m.end);
            reach_.push_back(reach);
        }
    }

    std::vector<const MarkSpan*> overlapping(std::uint64_t a, std::uint64_t b) const {
        std::vector<const MarkSpan*> out;
        auto i = static_cast<std::size_t>(std::upper_bound(reach_.begin(), reach_.end(), a) - reach_.begin());
        for (; i < inline_.size() && inline_[i]->start < b; ++i)
            if (a < inline_[i]->end)
                out.push_back(inline_[i]);
        return out;
    }

    void inline_text(std::uint64_t a, std::uint64_t b) {
        const auto marks = overlapping(a, b);
        if (marks.empty())
            return escape_html(text_.substr(a, b - a), out_);
        std::vector<std::uint64_t> cuts{a, b};
        for (const auto* m : marks) {
            cuts.push_back(std::clamp(m->start, a, b));
            cuts.push_back(std::clamp(m->end, a, b));
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        std::vector<const MarkSpan*> covering;
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            const auto from = cuts[i], to = cuts[i + 1];
            covering.clear();
            for (const auto* m : marks)
                if (m->start <= from && m->end >= to)
                    covering.push_back(m);
            std::stable_sort(covering.begin(), covering.end(), [](const MarkSpan* x, const MarkSpan* y) {
                return nesting(x->kind) < nesting(y->kind);
            });
            for (const auto* m : covering)
                start_tag(*m, out_);
            escape_html(text_.substr(from, to - from), out_);
            for (auto m = covering.rbegin(); m != covering.rend(); ++m)
                end_tag((*m)->kind, out_);
        }
    }

    void with_pills(std::uint64_t a, std::uint64_t b) {
        auto it = std::lower_bound(pills_.begin(), pills_.end(), a,
                                   [](const MarkSpan* p, std::uint64_t x) { return p->start < x; });
        std::uint64_t at = a;
        for (; it != pills_.end() && (*it)->start <= b; ++it) {
            const auto& p = **it;
            if (p.end > b || p.start < at)
                continue;
            inline_text(at, p.start);
            out_.append("<span data-pill=\"");
            escape_html(p.value, out_);
            out_.append("\">");
            inline_text(p.start, p.end);
            out_.append("</span>");
            at = p.end;
        }
        inline_text(at, b);
    }

    struct Piece {
        BlockKind kind;
        std::uint8_t depth;
        bool soft;
        std::uint64_t a, b;
    };

    void blocks(const std::vector<Piece>& ps) {
        std::size_t i = 0;
        auto joined = [&](const char* open, const char* close, BlockKind kind) {
            out_.append(open);
            with_pills(ps[i].a, ps[i].b);
            for (++i; i < ps.size() && ps[i].kind == kind && ps[i].soft; ++i) {
                out_.append("<br>");
                with_pills(ps[i].a, ps[i].b);
            }
            out_.append(close);
        };
        while (i < ps.size()) {
            switch (ps[i].kind) {
            case BlockKind::Paragraph:
                joined("<p>", "</p>", BlockKind::Paragraph);
                break;
            case BlockKind::Quote:
                joined("<blockquote>", "</blockquote>", BlockKind::Quote);
                break;
            case BlockKind::Code:
                out_.append("<pre><code>");
                escape_html(text_.substr(ps[i].a, ps[i].b - ps[i].a), out_);
                for (++i; i < ps.size() && ps[i].kind == BlockKind::Code; ++i) {
                    out_.push_back('\n');
                    escape_html(text_.substr(ps[i].a, ps[i].b - ps[i].a), out_);
                }
                out_.append("</code></pre>");
                break;
            default:
                i = list_run(ps, i);
            }
        }
    }

  private:
    std::string_view text_;
    base::SecretString& out_;
    std::vector<const MarkSpan*> inline_;
    std::vector<std::uint64_t> reach_;
    std::vector<const MarkSpan*> pills_;

    std::size_t list_run(const std::vector<Piece>& ps, std::size_t i) {
        std::vector<BlockKind> levels;
        auto close = [&] {
            out_.append(levels.back() == BlockKind::Bulleted ? "</ul>" : "</ol>");
            levels.pop_back();
        };
        while (i < ps.size() && model::is_list(ps[i].kind)) {
            const auto kind = ps[i].kind;
            const std::size_t depth = std::min<std::uint8_t>(ps[i].depth, 3);
            while (levels.size() > depth + 1)
                close();
            if (levels.size() == depth + 1 && levels.back() != kind)
                close();
            while (levels.size() <= depth) {
                const auto type = levels.empty() || levels.size() == depth ? kind : levels.back();
                out_.append(type == BlockKind::Bulleted ? "<ul>" : "<ol>");
                levels.push_back(type);
            }
            out_.append("<li>");
            with_pills(ps[i].a, ps[i].b);
            for (++i; i < ps.size() && ps[i].kind == kind && ps[i].depth == ps[i - 1].depth && ps[i].soft;
                 ++i) {
                out_.append("<br>");
                with_pills(ps[i].a, ps[i].b);
            }
            out_.append("</li>");
        }
        while (!levels.empty())
            close();
        return i;
    }
};

} // namespace

void escape_html(std::string_view text, base::SecretString& out) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char* esc = c == '&'   ? "&amp;"
                          : c == '<' ? "&lt;"
                          : c == '>' ? "&gt;"
                          : c == '"' ? "&quot;"
                                     : nullptr;
        if (!esc)
            continue;
        out.append(text.substr(from, i - from));
        out.append(esc);
        from = i + 1;
    }
    out.append(text.substr(from));
}

std::vector<const MarkSpan*> marks_overlapping(const TextEdit& edit, std::uint64_t a, std::uint64_t b) {
    base::SecretString unused;
    return Writer(edit, unused).overlapping(a, b);
}

void write_inline(const TextEdit& edit, std::uint64_t a, std::uint64_t b, base::SecretString& out) {
    Writer(edit, out).inline_text(a, b);
}

void write_inline_with_pills(const TextEdit& edit, std::uint64_t a, std::uint64_t b,
                             base::SecretString& out) {
    Writer(edit, out).with_pills(a, b);
}

base::SecretString write_html(const TextEdit& edit, std::uint64_t start, std::uint64_t end) {
    const std::uint64_t len = edit.text().size();
    start = std::min(start, len);
    end = std::min(end, len);
    if (start > end)
        std::swap(start, end);
    base::SecretString out;
    if (start == end && std::all_of(edit.blocks.begin(), edit.blocks.end(),
                                    [](model::Block b) { return b.kind == BlockKind::Paragraph; }))
        return out;
    std::vector<Writer::Piece> pieces;
    for (const auto& p : edit.paragraphs()) {
        const bool empty_here = p.start == p.end && start <= p.start && p.start <= end;
        const bool overlaps = start < end && p.start < end && start < p.end;
        if (!empty_here && !overlaps)
            continue;
        pieces.push_back(
            {p.kind, p.depth, p.soft && start < p.start, std::max(p.start, start), std::min(p.end, end)});
    }
    Writer w(edit, out);
    w.blocks(pieces);
    return out;
}

} // namespace quarn::edit::html_export
