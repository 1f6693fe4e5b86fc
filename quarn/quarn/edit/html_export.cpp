/*
 * Turns a byte range of an editor into HTML in three layers. write_html clips the paragraphs to
 * the range, Writer::blocks gathers neighbouring pieces into block elements, and with_pills and
 * inline_text write the text of each piece with its marks. The Writer holds a view of the text and
 * pointers into the editor's marks, so the editor must stay unchanged while one is in use. Its
 * sweep over the marks relies on their being sorted by start and is cheapest when ranges come in
 * ascending order.
 */
#include "quarn/quarn/edit/html_export.hpp"

#include <algorithm>
#include <set>

#include "quarn/quarn/html/escape.hpp"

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
        // The address stands inside a quoted attribute, so a quote in it must be escaped or it
        // would end the value early.
        html::escape(m.value, out);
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
    // Pills don't arrive here: the constructor sorts them into their own list and with_pills
    // writes them.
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

// Writes ranges in text order. The inline marks (model order, so sorted by start) are swept
// once: a cursor takes in each mark when a range first reaches its start, and a mark leaves
// the live list once a range starts past its end, so each range only touches the marks that
// overlap it and a paragraph of many marks costs no more than its output.
class Writer {
  public:
    // Splitting keeps the model's order in both lists, so each stays sorted by start, as the sweep
    // and the binary search in with_pills need.
    Writer(const TextEdit& e, base::SecretString& out) : text_(e.text()), out_(out) {
        for (const auto& m : e.marks)
            (m.kind == MarkKind::Pill ? pills_ : inline_).push_back(&m);
    }

    // Cuts the range at each mark edge and closes and reopens the tags around each piece, so
    // overlapping marks still nest properly. "abcdef" with Bold over [0, 4) and Italic over [2, 6)
    // gives <strong>ab</strong><strong><em>cd</em></strong><em>ef</em>.
    void inline_text(std::uint64_t a, std::uint64_t b) {
        if (a >= b)
            return;
        const auto& marks = overlapping(a, b);
        if (marks.empty())
            return html::escape(text_.substr(a, b - a), out_);
        // Each mark opens at its start and closes at its end, clamped into the range; the
        // pieces lie between neighbouring edges.
        edges_.clear();
        for (const auto i : marks) {
            edges_.push_back({std::max(inline_[i]->start, a), true, i});
            edges_.push_back({std::min(inline_[i]->end, b), false, i});
        }
        // Edges at the same position may come in any order: a non-empty mark never opens and
        // closes at one position, and the whole group is applied before text is written.
        std::sort(edges_.begin(), edges_.end(), [](const Edge& x, const Edge& y) { return x.at < y.at; });
        // Covering marks in writing order: by nesting, equal kinds in the model's order.
        std::set<std::pair<int, std::size_t>> open;
        std::size_t e = 0;
        for (std::uint64_t at = a; at < b;) {
            for (; e < edges_.size() && edges_[e].at == at; ++e) {
                // The index makes the key unique, so two open marks of one kind are kept apart and
                // each closing edge removes its own.
                const std::pair key{nesting(inline_[edges_[e].mark]->kind), edges_[e].mark};
                if (edges_[e].opens)
                    open.insert(key);
                else
                    open.erase(key);
            }
            // All edges at this position are used up, so the next one lies further on and each
            // round moves ahead.
            const std::uint64_t to = e < edges_.size() ? edges_[e].at : b;
            for (const auto& [nest, i] : open)
                start_tag(*inline_[i], out_);
            html::escape(text_.substr(at, to - at), out_);
            for (auto it = open.rbegin(); it != open.rend(); ++it)
                end_tag(inline_[it->second]->kind, out_);
            at = to;
        }
    }

    // Only a pill lying wholly inside the range becomes an element; the text of a cut one is
    // written without it. For [5, 20), a pill over [8, 12) is written as one, while those over [3,
    // 7) and [18, 22) are not.
    void with_pills(std::uint64_t a, std::uint64_t b) {
        auto it = std::lower_bound(pills_.begin(), pills_.end(), a,
                                   [](const MarkSpan* p, std::uint64_t x) { return p->start < x; });
        std::uint64_t at = a;
        for (; it != pills_.end() && (*it)->start <= b; ++it) {
            const auto& p = **it;
            // The second test skips a pill that overlaps the one just written, whose text is
            // already out.
            if (p.end > b || p.start < at)
                continue;
            inline_text(at, p.start);
            out_.append("<span data-pill=\"");
            html::escape(p.value, out_);
            out_.append("\">");
            inline_text(p.start, p.end);
            out_.append("</span>");
            at = p.end;
        }
        inline_text(at, b);
    }

    // The part of one paragraph inside the exported range, as byte offsets into the editor's text.
    // A soft piece continues the line before it after a <br>.
    struct Piece {
        BlockKind kind;
        std::uint8_t depth;
        bool soft;
        std::uint64_t a, b;
    };

    void blocks(const std::vector<Piece>& ps) {
        std::size_t i = 0;
        // Writes the piece at i and the soft ones of its kind that follow, leaving i at the first
        // piece not written. Three paragraphs of which the second is soft give
        // <p>one<br>two</p><p>three</p>.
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
                // Neighbouring code paragraphs share one element, soft or not, with a newline
                // between them. Their text is escaped directly, so no marks or pills are written.
                out_.append("<pre><code>");
                html::escape(text_.substr(ps[i].a, ps[i].b - ps[i].a), out_);
                for (++i; i < ps.size() && ps[i].kind == BlockKind::Code; ++i) {
                    out_.push_back('\n');
                    html::escape(text_.substr(ps[i].a, ps[i].b - ps[i].a), out_);
                }
                out_.append("</code></pre>");
                break;
            // list_run must advance i or this loop would not end, and it does so only for list
            // kinds. Another kind of block needs its own case above.
            default:
                i = list_run(ps, i);
            }
        }
    }

  private:
    struct Edge {
        std::uint64_t at;
        bool opens;
        std::size_t mark;
    };

    std::string_view text_;
    base::SecretString& out_;
    std::vector<const MarkSpan*> inline_;
    std::vector<const MarkSpan*> pills_;
    std::size_t next_ = 0;          // the first inline mark no range has reached yet
    std::vector<std::size_t> live_; // reached marks not yet passed, in model order
    std::uint64_t last_a_ = 0, last_b_ = 0;
    std::vector<Edge> edges_;

    // The inline marks overlapping [a, b), as indices in model order.
    const std::vector<std::size_t>& overlapping(std::uint64_t a, std::uint64_t b) {
        if (a < last_a_ || b < last_b_) { // a range out of order starts the sweep again
            next_ = 0;
            live_.clear();
        }
        last_a_ = a;
        last_b_ = b;
        // Marks are appended by rising index and erasing keeps the order, so live_ stays in model
        // order. The returned reference holds until the next call changes it.
        for (; next_ < inline_.size() && inline_[next_]->start < b; ++next_)
            live_.push_back(next_);
        std::erase_if(live_, [&](std::size_t i) { return inline_[i]->end <= a; });
        return live_;
    }

    // levels is the stack of open lists, the outermost first, so an item at depth d needs d + 1 of
    // them. Inner lists are written between items, directly inside the outer list; the importer
    // counts open lists, so it reads the same depth back.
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
                // A skipped level copies the list around it and the item's own level takes its
                // kind. After a Bulleted item at depth 0, a Numbered one at depth 2 opens <ul> and
                // then <ol>.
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

std::vector<const MarkSpan*> marks_overlapping(const TextEdit& edit, std::uint64_t a, std::uint64_t b) {
    std::vector<const MarkSpan*> out;
    for (const auto& m : edit.marks)
        if (m.kind != MarkKind::Pill && m.start < b && a < m.end)
            out.push_back(&m);
    return out;
}

void write_inline(const TextEdit& edit, std::uint64_t a, std::uint64_t b, base::SecretString& out) {
    Writer(edit, out).inline_text(a, b);
}

void write_inline_with_pills(const TextEdit& edit, std::uint64_t a, std::uint64_t b,
                             base::SecretString& out) {
    Writer(edit, out).with_pills(a, b);
}

// Accepts the ends in either order and past the text's end. An empty range gives nothing in an
// editor of plain paragraphs, but in an empty list item it still gives <ul><li></li></ul>.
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
        // An empty paragraph has no byte to overlap, so it counts when its position lies within
        // the range, both ends included.
        const bool empty_here = p.start == p.end && start <= p.start && p.start <= end;
        const bool overlaps = start < end && p.start < end && start < p.end;
        if (!empty_here && !overlaps)
            continue;
        // A paragraph in which the range starts loses its soft flag, as no earlier line is written
        // for it to continue.
        pieces.push_back(
            {p.kind, p.depth, p.soft && start < p.start, std::max(p.start, start), std::min(p.end, end)});
    }
    Writer w(edit, out);
    w.blocks(pieces);
    return out;
}

} // namespace quarn::edit::html_export
