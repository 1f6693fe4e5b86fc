/*
 * Brings a rendered element tree and a piece of HTML into the same written form, so that the two
 * can be compared as strings. One way in walks the expanded tree, picks a tag for each block by
 * its keys, role and shape, and turns the ranges of a text into one style per byte. The other way
 * in reads HTML tag by tag and notes for each character which inline tags are open around it. Both
 * hand characters and styles to the same nesting writer, so equal styles give equal tags whatever
 * order they came in. Output is appended to a single string all the way through.
 */
#include "quarn/kit/markdown/tests/render/tree_html.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "quarn/kit/markdown/tests/render/tree_json.hpp"
#include "quarn/quarn/html/escape.hpp"

namespace quarn_kit::markdown::tree_html {

namespace {

using quarn::el::El;

// Styles of one byte of a text.
struct Style {
    // Negative means no link, because 0 is the index of a real one.
    int link = -1; // index into the text's links
    bool del = false, strong = false, em = false, code = false;
    bool operator==(const Style&) const = default;
};

// Tags in their one nesting: outermost first.
enum Tag { A, DEL, STRONG, EM, CODE };

// The order of the tests is the nesting, and it must agree with the enum. The int is the link's
// index for A and 0 for the rest, so two neighbouring links with different indexes compare unequal
// and get a tag each. A strong byte in link 2 gives {A, 2}, {STRONG, 0}.
std::vector<std::pair<Tag, int>> tags_of(const Style& s) {
    std::vector<std::pair<Tag, int>> out;
    if (s.link >= 0)
        out.push_back({A, s.link});
    if (s.del)
        out.push_back({DEL, 0});
    if (s.strong)
        out.push_back({STRONG, 0});
    if (s.em)
        out.push_back({EM, 0});
    if (s.code)
        out.push_back({CODE, 0});
    return out;
}

// Writes character units with their styles, opening and closing tags in the one nesting.
class Nester {
  public:
    // Keeps a reference to `out`, which must outlive the object. The hrefs are written as they
    // stand, so they have to be escaped already.
    explicit Nester(std::string& out, std::vector<std::string> hrefs) : out_(out), hrefs_(std::move(hrefs)) {}
    // Keeps the tags that the last unit and this one share from the outside in, closes the others
    // and opens what is missing. With A and STRONG open and A and EM wanted, `keep` is 1: the
    // strong tag is closed, an em tag is opened, and the link stays open across both.
    void unit(std::string_view text, const Style& s) {
        auto want = tags_of(s);
        std::size_t keep = 0;
        while (keep < open_.size() && keep < want.size() && open_[keep] == want[keep])
            ++keep;
        close_to(keep);
        for (std::size_t i = keep; i < want.size(); ++i) {
            open_tag(want[i]);
            open_.push_back(want[i]);
        }
        out_ += text;
    }
    // Has to follow the last unit: nothing else closes the tags that are still open, as there is
    // no destructor to do it.
    void finish() { close_to(0); }

  private:
    void open_tag(std::pair<Tag, int> t) {
        switch (t.first) {
        case A:
            out_ += "<a href=\"";
            out_ += hrefs_[t.second];
            out_ += "\">";
            break;
        case DEL:
            out_ += "<del>";
            break;
        case STRONG:
            out_ += "<strong>";
            break;
        case EM:
            out_ += "<em>";
            break;
        case CODE:
            out_ += "<code>";
            break;
        }
    }
    void close_to(std::size_t n) {
        // Indexed by Tag, so the order must follow the enum.
        static constexpr const char* closes[] = {"</a>", "</del>", "</strong>", "</em>", "</code>"};
        while (open_.size() > n) {
            out_ += closes[open_.back().first];
            open_.pop_back();
        }
    }
    std::string& out_;
    std::vector<std::string> hrefs_;
    // Tags now open in the output, outermost first; after each unit this equals the list that
    // tags_of gave for it.
    std::vector<std::pair<Tag, int>> open_;
};

// Byte length of the UTF-8 character at `i`, read from its first byte alone and cut to what is
// left of the text: 0xE2 gives 3. `i` must lie inside the text. The result is at least 1, which
// keeps the calling loops moving.
std::size_t unit_len(std::string_view s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return std::min(n, s.size() - i);
}

// Needs `e.text` to be set. The half-open byte ranges are first painted onto a table with one
// style per byte, so overlapping ranges add up: strong over 0 to 5 and italic over 3 to 8 leave
// bytes 3 and 4 with both. Range ends past the text are cut off.
void write_text(std::string& out, const El& e, float strong_weight) {
    const auto& t = *e.text;
    std::string_view text = t.source_text();
    std::vector<Style> styles(text.size());
    for (const auto& s : t.spans)
        for (std::uint32_t i = s.start; i < s.end && i < text.size(); ++i) {
            // Only the lowest bit of `mono` and of `italic` decides here.
            if (s.mono & 1)
                styles[i].code = true;
            if (s.italic & 1)
                styles[i].em = true;
            // This is an exact float comparison, so `strong_weight` must be the very value the
            // spans were given; any other weight leaves the text plain.
            if (s.weight && *s.weight == strong_weight)
                styles[i].strong = true;
        }
    for (const auto& s : t.strikes)
        for (std::uint32_t i = s.start; i < s.end && i < text.size(); ++i)
            styles[i].del = true;
    std::vector<std::string> hrefs;
    // The hrefs keep the order of the links, so the index stored in a style finds its target. A
    // byte holds one link only, and where links overlap the later one wins.
    for (std::size_t l = 0; l < t.links.size(); ++l) {
        std::string h;
        quarn::html::escape_href(t.links[l].url, h);
        hrefs.push_back(h);
        for (std::uint32_t i = t.links[l].start; i < t.links[l].end && i < text.size(); ++i)
            styles[i].link = static_cast<int>(l);
    }
    // Bytes left out of copies are not written either. They never reach the nester, so a hidden
    // character neither opens nor closes a tag.
    std::vector<bool> hidden(text.size(), false);
    for (const auto& u : t.uncopied)
        for (std::uint32_t i = u.start; i < u.end && i < text.size(); ++i)
            hidden[i] = true;
    Nester n(out, std::move(hrefs));
    for (std::size_t i = 0; i < text.size();) {
        // Steps by whole characters, so that escaping never sees part of one; the style and the
        // hidden flag are those of the first byte.
        const std::size_t len = unit_len(text, i);
        if (!hidden[i]) {
            std::string piece;
            quarn::html::escape(text.substr(i, len), piece);
            n.unit(piece, styles[i]);
        }
        i += len;
    }
    n.finish();
}

bool has_key(const El& e, std::string_view k) { return e.key_ && *e.key_ == k; }

// Matches one given letter followed by digits alone: for 'r', "r12" matches while "r" and "row1"
// do not. The size test is needed because all_of holds for an empty range, which would let a bare
// letter through.
bool key_starts(const El& e, char c) {
    return e.key_ && e.key_->size() > 1 && (*e.key_)[0] == c &&
           std::all_of(e.key_->begin() + 1, e.key_->end(), [](char d) { return d >= '0' && d <= '9'; });
}

// Looks at direct children only. The pointer leads into `e` and is good only as long as that tree
// is.
const El* child_keyed(const El& e, std::string_view k) {
    for (const El& c : e.children_)
        if (has_key(c, k))
            return &c;
    return nullptr;
}

// The one text element below `e`, depth first.
const El* first_text(const El& e) {
    // An element that holds a text itself is its own answer, so a table cell may be the text or a
    // box around it.
    if (e.text)
        return &e;
    for (const El& c : e.children_)
        if (const El* t = first_text(c))
            return t;
    return nullptr;
}

// Declared ahead because list and block call back into it for nested content.
void blocks(std::string& out, const El& column, float strong_weight);

// Header cells are written during the walk, while body rows are only collected and written after
// it. A table without body rows therefore gets no tbody at all.
void table(std::string& out, const El& t, float strong_weight) {
    // Alignment comes from the first text in the cell, and anything but centre and end gets no
    // attribute. A cell without text still writes its pair of tags, which keeps the columns in
    // step.
    auto cells = [&](const El& row, const char* tag) {
        out += "<tr>\n";
        for (const El& cell : row.children_) {
            const El* text = first_text(cell);
            out += "<";
            out += tag;
            if (text && text->text->align == quarn::text::TextAlign::Centre)
                out += " align=\"center\"";
            else if (text && text->text->align == quarn::text::TextAlign::End)
                out += " align=\"right\"";
            out += ">";
            if (text)
                write_text(out, *text, strong_weight);
            out += "</";
            out += tag;
            out += ">\n";
        }
        out += "</tr>\n";
    };
    out += "<table>\n<thead>\n";
    std::vector<const El*> rows;
    // The lambda takes itself as an argument, since it cannot name itself in its own initialiser.
    // It goes down only through children keyed "tb" or "tbc" and passes over other keys. It must
    // run between the opening and closing thead tags, as it writes the header into the output
    // directly.
    auto gather = [&](const El& parent, auto&& self) -> void {
        for (const El& c : parent.children_) {
            if (has_key(c, "th"))
                cells(c, "th");
            else if (key_starts(c, 'r'))
                rows.push_back(&c);
            else if (has_key(c, "tb") || has_key(c, "tbc"))
                self(c, self);
        }
    };
    gather(t, gather);
    out += "</thead>\n";
    if (!rows.empty()) {
        out += "<tbody>\n";
        for (const El* r : rows)
            cells(*r, "td");
        out += "</tbody>\n";
    }
    out += "</table>\n";
}

// Code comes in two shapes. If the first child is keyed like "l0", each child is one line and the
// lines are joined; otherwise the first text found holds the whole code.
void code_box(std::string& out, const El& box) {
    out += "<pre><code>";
    std::string text;
    if (!box.children_.empty() && key_starts(box.children_[0], 'l')) {
        for (std::size_t i = 0; i < box.children_.size(); ++i) {
            // The break depends on the position and not on the text, so a line element without
            // text still counts as an empty line.
            if (i)
                text += '\n';
            if (const El* t = first_text(box.children_[i]))
                text += t->text->source_text();
        }
    } else if (const El* t = first_text(box)) {
        text = t->text->source_text();
    }
    quarn::html::escape(text, out);
    // Code with content gets a closing line break, while an empty box has nothing between its
    // tags.
    if (!text.empty())
        out += "\n";
    out += "</code></pre>\n";
}

// Expects each child to be an item with its marker first and its body second. The markers are read
// before anything is written, because the opening tag depends on them.
void list(std::string& out, const El& column, float strong_weight) {
    std::optional<long long> start;
    // Searches for the first text marker, passing over checkbox rows, and takes the item's
    // position off its number. If item 0 is a checkbox and item 1 is marked "4.", the list starts
    // at 4 - 1 = 3. A marker without a full stop ends the search and makes the list unordered, as
    // does finding no marker.
    for (std::size_t i = 0; i < column.children_.size() && !start; ++i) {
        const El& item = column.children_[i];
        if (std::string_view(item.role_) == "checkbox" || item.children_.empty() || !item.children_[0].text)
            continue;
        std::string_view marker = item.children_[0].text->source_text();
        // What stands before the full stop has to begin with a number, because std::stoll throws
        // otherwise.
        if (marker.ends_with('.'))
            start = std::stoll(std::string(marker.substr(0, marker.size() - 1))) - static_cast<long long>(i);
        else
            break;
    }
    if (start)
        out += *start == 1 ? "<ol>\n" : "<ol start=\"" + std::to_string(*start) + "\">\n";
    else
        out += "<ul>\n";
    for (const El& item : column.children_) {
        out += "<li>";
        const bool task = std::string_view(item.role_) == "checkbox";
        // A row without focus data counts as not checked.
        if (task)
            out += item.focus && item.focus->focus_selected
                       ? "<input checked=\"\" disabled=\"\" type=\"checkbox\"> "
                       : "<input disabled=\"\" type=\"checkbox\"> ";
        // Only a row of exactly two children has a body to write; a marker alone gives an empty
        // item.
        if (item.children_.size() == 2) {
            // The first block starts on a new line, except after a checkbox, which shares its line
            // with the content, and in an empty body.
            if (!task && !item.children_[1].children_.empty())
                out += "\n";
            blocks(out, item.children_[1], strong_weight);
        }
        out += "</li>\n";
    }
    out += start ? "</ol>\n" : "</ul>\n";
}

// Tells the kinds apart by a chain of tests whose order matters: text, then the empty element,
// then tables, scrolling content, lists and quotes. Each test relies on the earlier ones having
// failed.
void block(std::string& out, const El& b, float strong_weight) {
    if (b.text) {
        const auto level = b.cold().level_;
        // A heading role without a level is written as a paragraph.
        if (std::string_view(b.role_) == "heading" && level) {
            out += "<h" + std::to_string(*level) + ">";
            write_text(out, b, strong_weight);
            out += "</h" + std::to_string(*level) + ">\n";
        } else {
            out += "<p>";
            write_text(out, b, strong_weight);
            out += "</p>\n";
        }
        return;
    }
    // Neither text nor children means a rule. Returning here also guarantees the first child that
    // is read next.
    if (b.children_.empty()) {
        out += "<hr />\n";
        return;
    }
    const El& first = b.children_[0];
    if (has_key(first, "th") || child_keyed(b, "th")) {
        table(out, b, strong_weight);
        return;
    }
    // The scroll element is either the block or its first child, and it may hold a table or code.
    // A header row directly in its content tells which.
    if (has_key(first, "scroll") || has_key(b, "scroll")) {
        const El& scroll = has_key(b, "scroll") ? b : first;
        // An empty scroll element stands in for its own content, so the reference is bound in
        // either case.
        const El& inner = scroll.children_.empty() ? scroll : scroll.children_[0];
        if (child_keyed(inner, "th"))
            table(out, inner, strong_weight);
        else
            code_box(out, b);
        return;
    }
    if (key_starts(first, 'i')) {
        list(out, b, strong_weight);
        return;
    }
    // Quotes are known by shape and not by key: a row of two, where the first child has neither
    // text nor children and the second holds the quoted blocks.
    if (b.style.flex_direction == quarn::layout::FlexDirection::Row && b.children_.size() == 2 &&
        first.children_.empty() && !first.text) {
        out += "<blockquote>\n";
        blocks(out, b.children_[1], strong_weight);
        out += "</blockquote>\n";
        return;
    }
    // Whatever matched nothing above ends up as code, so a new kind of block needs its own test
    // before this line.
    code_box(out, b);
}

void blocks(std::string& out, const El& column, float strong_weight) {
    for (const El& b : column.children_)
        block(out, b, strong_weight);
}

// ---- canonical nesting ----

struct Unit {
    // One character or one entity, spelled as in the input.
    std::string text;
    Style style;
};

} // namespace

// The expanded copy is a temporary that lives until the call to blocks is over, which covers the
// row pointers that table collects from it.
std::string to_html(const El& root, float strong_weight) {
    std::string out;
    blocks(out, tree_json::expanded(root), strong_weight);
    return out;
}

// Reads the input once from left to right. Characters outside pre are buffered with the styles
// open around them, and a tag that is not one of the five inline ones writes the buffer out. For x
// inside strong inside em, the one unit carries both styles and comes out as x inside em inside
// strong, the order of the enum.
std::string canonical_inline(std::string_view html) {
    std::string out;
    // Grows over the whole input and is not emptied by a flush, so the indexes held in `stack` and
    // `units` stay valid.
    std::vector<std::string> hrefs;
    std::vector<std::pair<Tag, int>> stack; // open inline tags as written
    std::vector<Unit> units;
    bool in_pre = false;
    auto flush = [&] {
        if (units.empty())
            return;
        // Takes a copy of the hrefs, because later links are still added to the original.
        Nester n(out, hrefs);
        for (const Unit& u : units)
            n.unit(u.text, u.style);
        n.finish();
        units.clear();
    };
    // Reduces the open tags to one style. A tag opened twice sets its flag once, and of two nested
    // links the inner one counts, as it is visited last.
    auto current = [&] {
        Style s;
        for (const auto& [tag, index] : stack) {
            switch (tag) {
            case A:
                s.link = index;
                break;
            case DEL:
                s.del = true;
                break;
            case STRONG:
                s.strong = true;
                break;
            case EM:
                s.em = true;
                break;
            case CODE:
                s.code = true;
                break;
            }
        }
        return s;
    };
    for (std::size_t p = 0; p < html.size();) {
        if (html[p] == '<') {
            std::size_t e = html.find('>', p);
            // A tag that is never closed runs to the end of the input.
            e = e == std::string_view::npos ? html.size() : e + 1;
            std::string_view tag = html.substr(p, e - p);
            p = e;
            const bool close = tag.size() > 1 && tag[1] == '/';
            // The name is the run of letters and digits after the bracket or the slash, so "</h2>"
            // gives "h2". A comment gives an empty name and is handled like a block tag.
            std::size_t n = close ? 2 : 1, ne = n;
            while (ne < tag.size() && std::isalnum(static_cast<unsigned char>(tag[ne])))
                ++ne;
            std::string_view name = tag.substr(n, ne - n);
            // Both the opening and the closing tag end the inline run. Between them tags and
            // characters go straight to the output, with no styles worked out.
            if (name == "pre") {
                flush();
                stack.clear();
                in_pre = !close;
                out += tag;
                continue;
            }
            if (in_pre) {
                if (name == "code" && !close)
                    out += "<code>"; // the language class aside
                else
                    out += tag;
                continue;
            }
            std::optional<Tag> inline_tag;
            if (name == "a")
                inline_tag = A;
            else if (name == "del")
                inline_tag = DEL;
            else if (name == "strong")
                inline_tag = STRONG;
            else if (name == "em")
                inline_tag = EM;
            else if (name == "code")
                inline_tag = CODE;
            // The buffered characters go out first to keep their place before the tag, and the
            // open inline tags are forgotten.
            if (!inline_tag) {
                flush();
                stack.clear();
                out += tag;
                continue;
            }
            if (close) {
                // Removes the innermost open tag of this kind even if others were opened after it,
                // and ignores a closing tag without a partner. The test `i-- > 0` counts an
                // unsigned index down to 0 without wrapping inside the loop.
                for (std::size_t i = stack.size(); i-- > 0;)
                    if (stack[i].first == *inline_tag) {
                        stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(i));
                        break;
                    }
            } else {
                int index = 0;
                if (*inline_tag == A) {
                    // The target keeps the escaping it has in the input. For <a href="/x"> the
                    // attribute is found at 3, the value starts at 9 and its closing quote is at
                    // 11, so 11 - 3 - 6 = 2 characters are taken. A link without a target still
                    // gets an entry, an empty one.
                    std::size_t h = tag.find("href=\"");
                    std::string href;
                    if (h != std::string_view::npos) {
                        std::size_t q = tag.find('"', h + 6);
                        href = std::string(tag.substr(h + 6, q == std::string_view::npos ? q : q - h - 6));
                    }
                    index = static_cast<int>(hrefs.size());
                    hrefs.push_back(href);
                }
                stack.push_back({*inline_tag, index});
            }
            continue;
        }
        std::size_t len = unit_len(html, p);
        // An entity counts as one character: in "&amp;" the semicolon is 4 bytes on, so the length
        // is 5. The limit keeps a bare ampersand from swallowing text up to some distant
        // semicolon.
        if (html[p] == '&') {
            std::size_t semi = html.find(';', p);
            if (semi != std::string_view::npos && semi - p < 12)
                len = semi + 1 - p;
        }
        if (in_pre) {
            out += html.substr(p, len);
        } else {
            // Links compare by their targets: equal targets are one link to the nesting.
            Style s = current();
            // The lowest index with the same target is used: with targets /x, /y, /x, index 2
            // becomes 0.
            if (s.link >= 0)
                for (std::size_t i = 0; i < hrefs.size(); ++i)
                    if (hrefs[i] == hrefs[static_cast<std::size_t>(s.link)]) {
                        s.link = static_cast<int>(i);
                        break;
                    }
            units.push_back({std::string(html.substr(p, len)), s});
        }
        p += len;
    }
    // Text after the last block tag is still in the buffer at this point.
    flush();
    return out;
}

} // namespace quarn_kit::markdown::tree_html
