/*
 * Turns the JSON text of a layout document into a node tree, lays it out, and writes the result
 * back as JSON. read_document parses the text and lets a Reader fill the Document: styles are
 * checked key by key, children are created before their parent, and the words of measured leaves
 * go into Document::leaves. compute then runs the tree's layout with a callback that looks up
 * those words by index and sizes them with measure_words. dump is meant to follow compute and
 * prints the boxes. Unknown keys and bad values end the reading with an error.
 */
#include "quarn/layout/tests/probe/fixture.hpp"

#include <charconv>
#include <cmath>

#include "base/json/read.hpp"

namespace quarn::layout::probe {

using Json = base::json::Value;

// Sizes a leaf in two steps: first choose the width, then fill lines greedily at that width to get
// the height. With no words both come out as 0 unless known sizes say otherwise.
Size<float> measure_words(const std::vector<Word>& words, MeasureFunction::Known known,
                          MeasureFunction::Available available) {
    // The narrowest useful width is the widest single word, and the widest is all words on one
    // line. Words of 30, 50 and 20 give 50 and 100.
    float min_content = 0, max_content = 0;
    for (const Word& w : words) {
        min_content = std::max(min_content, w.width);
        max_content += w.width;
    }
    float width;
    if (known.width) {
        // A known width is taken as it is, even below the widest word; such a word then overflows
        // its line, as words are not split.
        width = *known.width;
    } else if (available.width.kind == AvailableSpace::Kind::MinContent) {
        width = min_content;
    } else if (available.width.kind == AvailableSpace::Kind::MaxContent) {
        width = max_content;
    } else {
        // Fits the available width between the two content widths. With 50 and 100 as above, 40
        // available gives 50, 80 gives 80 and 200 gives 100.
        width = std::min(std::max(min_content, available.width.value), max_content);
    }
    float height = 0, line_width = 0, line_height = 0;
    bool line_open = false;
    for (const Word& w : words) {
        // The small slack keeps float rounding from wrapping a word that just fits. At width 80,
        // the words 30 and 50 share a line and 20 moves to a second one.
        if (line_open && line_width + w.width > width + 1e-3f) {
            height += line_height;
            line_width = 0;
            line_height = 0;
        }
        line_open = true;
        line_width += w.width;
        // A line is as tall as its tallest word.
        line_height = std::max(line_height, w.height);
    }
    // The loop adds a line's height only when the next word wraps, so the last line is added here.
    height += line_height;
    // Returns the chosen width, not that of the longest line, and a known height replaces the one
    // summed from the lines.
    return {width, known.height.value_or(height)};
}

void Document::compute() {
    // The context number is the one node() stored with set_measure, an index into leaves. Leaves
    // must therefore keep their order once the tree refers to them.
    auto measure = [this](MeasureFunction::Known k, MeasureFunction::Available a, std::uint64_t ctx) {
        return measure_words(leaves[ctx], k, a);
    };
    tree.compute(root, width, height, MeasureFunction(measure));
}

namespace {

// Writes the shortest decimal text that reads back as the same float, whatever the locale. Two
// dumps with the same text therefore hold equal numbers, which the relayout test relies on. The 32
// bytes are ample for that form.
void append_number(std::string& out, float v) {
    if (v == 0)
        v = 0; // no "-0"
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Appends one node and, by recursion, its subtree. Keys come in a fixed order and without spaces,
// so equal layouts give equal text.
void dump_node(const Tree& tree, NodeId id, bool rounded, std::string& out) {
    const Layout& l = rounded ? tree.rounded_layout(id) : tree.unrounded_layout(id);
    out += "{\"x\":";
    append_number(out, l.x);
    out += ",\"y\":";
    append_number(out, l.y);
    out += ",\"width\":";
    append_number(out, l.size.width);
    out += ",\"height\":";
    append_number(out, l.size.height);
    out += ",\"children\":[";
    bool first = true;
    for (NodeId c : tree.children(id)) {
        // The comma goes before each child but the first, so a node without children prints an
        // empty array.
        if (!first)
            out += ",";
        first = false;
        dump_node(tree, c, rounded, out);
    }
    out += "]}";
}

// Gives reading errors one shared kind, invalid_params, so that callers need only tell them apart
// by message.
base::Error bad(std::string message) { return base::Error::invalid_params(std::move(message)); }

// Style keys that take a length, where it is stored, and whether it may be negative.
struct LengthKey {
    std::string_view name;
    Dimension& (*field)(Style&);
    bool may_be_negative;
};
// Builds one table row. The lambda captures nothing, so it converts to a plain function pointer
// and the table can be constexpr. It also reaches nested members such as size.width, which a
// pointer to a member of Style could not.
#define LENGTH_KEY(name, member, negative)                                                                   \
    {                                                                                                        \
        name, [](Style& s) -> Dimension& { return s.member; }, negative                                      \
    }
// Only margins and insets may be negative. Gaps cross over in naming: row-gap is the vertical
// distance and goes to gap.height, column-gap goes to gap.width.
constexpr LengthKey LENGTH_KEYS[] = {
    LENGTH_KEY("flex-basis", flex_basis, false),
    LENGTH_KEY("width", size.width, false),
    LENGTH_KEY("height", size.height, false),
    LENGTH_KEY("min-width", min_size.width, false),
    LENGTH_KEY("min-height", min_size.height, false),
    LENGTH_KEY("max-width", max_size.width, false),
    LENGTH_KEY("max-height", max_size.height, false),
    LENGTH_KEY("margin-top", margin.top, true),
    LENGTH_KEY("margin-right", margin.right, true),
    LENGTH_KEY("margin-bottom", margin.bottom, true),
    LENGTH_KEY("margin-left", margin.left, true),
    LENGTH_KEY("padding-top", padding.top, false),
    LENGTH_KEY("padding-right", padding.right, false),
    LENGTH_KEY("padding-bottom", padding.bottom, false),
    LENGTH_KEY("padding-left", padding.left, false),
    LENGTH_KEY("border-top-width", border.top, false),
    LENGTH_KEY("border-right-width", border.right, false),
    LENGTH_KEY("border-bottom-width", border.bottom, false),
    LENGTH_KEY("border-left-width", border.left, false),
    LENGTH_KEY("row-gap", gap.height, false),
    LENGTH_KEY("column-gap", gap.width, false),
    LENGTH_KEY("top", inset.top, true),
    LENGTH_KEY("right", inset.right, true),
    LENGTH_KEY("bottom", inset.bottom, true),
    LENGTH_KEY("left", inset.left, true),
};
#undef LENGTH_KEY

// Converts parsed JSON into the Document it refers to, which must outlive it. A failed read can
// leave nodes already created in the tree, so the Document is not to be used after an error.
struct Reader {
    Document& doc;

    // Accepts a number as points, "auto", or a percentage string. The key serves only for the
    // error message.
    base::Result<Dimension> length(std::string_view key, const Json& v, bool may_be_negative) {
        Dimension d;
        if (v.as_f64()) {
            d = Dimension::points(static_cast<float>(*v.as_f64()));
        } else if (v.as_string() && *v.as_string() == "auto") {
            // An automatic length keeps the value 0, so it passes the range and sign checks below.
            d = Dimension::automatic();
        } else if (v.as_string() && v.as_string()->size() > 1 && v.as_string()->back() == '%') {
            const std::string& s = *v.as_string();
            double pct = 0;
            // Parses all but the percent sign and requires that every character was used. "50%"
            // gives 50 and is stored as 0.5, while "5x%" stops at the x and fails.
            auto r = std::from_chars(s.data(), s.data() + s.size() - 1, pct);
            if (r.ec != std::errc() || r.ptr != s.data() + s.size() - 1)
                return bad("bad percentage for " + std::string(key) + ": " + s);
            d = Dimension::percent(static_cast<float>(pct / 100.0));
        } else {
            return bad("bad length for " + std::string(key));
        }
        // Checked after the conversion to float, because a finite double such as 1e39 is beyond
        // the float range. It also stops percentages written as "inf%" or "nan%".
        if (!std::isfinite(d.value))
            return bad("length out of range for " + std::string(key));
        if (!may_be_negative && d.value < 0)
            return bad("negative size for " + std::string(key));
        return d;
    }

    // Reads a plain number that must be finite and not negative. Flex factors, the aspect ratio,
    // word sizes, the column count and the available space all pass through here.
    base::Result<float> number(std::string_view key, const Json& v) {
        if (!v.as_f64())
            return bad("expected a number for " + std::string(key));
        // Checked as the engine will hold it: a finite double past the float range becomes an
        // infinity, and an infinite flex factor or size turns the layout into NaNs.
        const auto n = static_cast<float>(*v.as_f64());
        if (!std::isfinite(n))
            return bad("number out of range for " + std::string(key));
        if (n < 0)
            return bad("negative value for " + std::string(key));
        return n;
    }

    // Looks the string up in a table of names and values, with the array size deduced from the
    // argument. The match is exact, including case, and a value that is not a string gets the same
    // error as an unknown word.
    template <class E, std::size_t N>
    base::Result<E> keyword(std::string_view key, const Json& v,
                            const std::pair<std::string_view, E> (&table)[N]) {
        if (v.as_string())
            for (const auto& [name, value] : table)
                if (*v.as_string() == name)
                    return value;
        return bad("bad value for " + std::string(key));
    }

    base::Result<Style> style(const Json& j) {
        if (!j.as_object())
            return bad("style must be an object");
        // Serves both justify-content and align-content, since AlignContent is an alias of
        // JustifyContent.
        static constexpr std::pair<std::string_view, JustifyContent> justify[] = {
            {"flex-start", JustifyContent::FlexStart},
            {"flex-end", JustifyContent::FlexEnd},
            {"start", JustifyContent::Start},
            {"end", JustifyContent::End},
            {"center", JustifyContent::Center},
            {"stretch", JustifyContent::Stretch},
            {"space-between", JustifyContent::SpaceBetween},
            {"space-around", JustifyContent::SpaceAround},
            {"space-evenly", JustifyContent::SpaceEvenly}};
        static constexpr std::pair<std::string_view, AlignItems> align[] = {
            {"flex-start", AlignItems::FlexStart}, {"flex-end", AlignItems::FlexEnd},
            {"start", AlignItems::Start},          {"end", AlignItems::End},
            {"center", AlignItems::Center},        {"stretch", AlignItems::Stretch}};
        static constexpr std::pair<std::string_view, Overflow> overflow[] = {{"visible", Overflow::Visible},
                                                                             {"clip", Overflow::Clip},
                                                                             {"hidden", Overflow::Hidden},
                                                                             {"scroll", Overflow::Scroll}};
        // Starts from the defaults of Style, so a key left out keeps the engine's default and not
        // the CSS one: without flex-shrink, a box does not shrink.
        Style s;
        for (const auto& [key, v] : *j.as_object()) {
            const LengthKey* lk = nullptr;
            for (const LengthKey& k : LENGTH_KEYS)
                if (k.name == key)
                    lk = &k;
            // Length keys are settled by the table, so the chain below handles only keywords,
            // plain numbers and the special cases. A new length property needs just a table row.
            if (lk) {
                lk->field(s) = TRY(length(key, v, lk->may_be_negative));
            } else if (key == "display") {
                static constexpr std::pair<std::string_view, Display> t[] = {{"flex", Display::Flex},
                                                                             {"grid", Display::Grid}};
                s.display = TRY(keyword(key, v, t));
            } else if (key == "flex-direction") {
                static constexpr std::pair<std::string_view, FlexDirection> t[] = {
                    {"row", FlexDirection::Row},
                    {"column", FlexDirection::Column},
                    {"row-reverse", FlexDirection::RowReverse},
                    {"column-reverse", FlexDirection::ColumnReverse}};
                s.flex_direction = TRY(keyword(key, v, t));
            } else if (key == "flex-wrap") {
                static constexpr std::pair<std::string_view, FlexWrap> t[] = {
                    {"nowrap", FlexWrap::Nowrap},
                    {"wrap", FlexWrap::Wrap},
                    {"wrap-reverse", FlexWrap::WrapReverse}};
                s.flex_wrap = TRY(keyword(key, v, t));
            } else if (key == "justify-content") {
                s.justify_content = TRY(keyword(key, v, justify));
            } else if (key == "align-content") {
                s.align_content = TRY(keyword(key, v, justify));
            } else if (key == "align-items") {
                s.align_items = TRY(keyword(key, v, align));
            } else if (key == "align-self") {
                // "auto" is not in the align table because it means no value of its own: the
                // optional is cleared and the parent's align_items applies.
                if (v.as_string() && *v.as_string() == "auto")
                    s.align_self.reset();
                else
                    s.align_self = TRY(keyword(key, v, align));
            } else if (key == "flex-grow") {
                s.flex_grow = TRY(number(key, v));
            } else if (key == "flex-shrink") {
                s.flex_shrink = TRY(number(key, v));
            } else if (key == "position") {
                static constexpr std::pair<std::string_view, Position> t[] = {
                    {"relative", Position::Relative}, {"absolute", Position::Absolute}};
                s.position = TRY(keyword(key, v, t));
            } else if (key == "overflow-x") {
                s.overflow_x = TRY(keyword(key, v, overflow));
            } else if (key == "overflow-y") {
                s.overflow_y = TRY(keyword(key, v, overflow));
            } else if (key == "box-sizing") {
                static constexpr std::pair<std::string_view, BoxSizing> t[] = {
                    {"border-box", BoxSizing::BorderBox}, {"content-box", BoxSizing::ContentBox}};
                s.box_sizing = TRY(keyword(key, v, t));
            } else if (key == "aspect-ratio") {
                const float r = TRY(number(key, v));
                // number() has already refused negative values, so this is what rejects 0, which
                // could not serve as width divided by height.
                if (r <= 0)
                    return bad("aspect-ratio must be positive");
                s.aspect_ratio = r;
            } else if (key == "grid-columns") {
                const float n = TRY(number(key, v));
                // A value such as 2.5 differs from its floor and is refused. The upper limit also
                // ensures that the cast below fits; 0 passes and means no column template.
                if (n != std::floor(n) || n > 1000)
                    return bad("grid-columns must be a whole number up to 1000");
                s.grid_columns = static_cast<std::uint32_t>(n);
                // Holds only until a later display key in the same style, so {"grid-columns": 3,
                // "display": "flex"} leaves here as flex and is turned back into a grid by node().
                s.display = Display::Grid;
            } else {
                return bad("unknown style key " + key);
            }
        }
        return s;
    }

    // Reads a node and its subtree and returns the id of the new tree node. The root comes in at
    // depth 0, so 101 levels are accepted; the limit bounds the recursion.
    base::Result<NodeId> node(const Json& j, int depth) {
        if (depth > 100)
            return bad("nodes nested too deeply");
        if (!j.as_object())
            return bad("a node must be an object");
        Style s;
        std::vector<NodeId> children;
        const Json* measure = nullptr;
        for (const auto& [key, v] : *j.as_object()) {
            if (key == "style") {
                s = TRY(style(v));
            } else if (key == "children") {
                if (!v.as_array())
                    return bad("children must be an array");
                // Children are created first and in document order, because create() takes their
                // ids when the parent is made.
                for (const Json& c : *v.as_array())
                    children.push_back(TRY(node(c, depth + 1)));
            } else if (key == "measure") {
                // Only remembered here: the words are attached to a node id, which does not exist
                // until the keys have been read, and whether there are children is known only then
                // too.
                measure = &v;
            } else {
                return bad("unknown node key " + key);
            }
        }
        // Grid columns imply a grid even when a display key came after them.
        if (const Json* st = j.find("style"); st && st->find("grid-columns"))
            s.display = Display::Grid;
        const NodeId id = doc.tree.create(s, children);
        if (measure) {
            if (!children.empty())
                return bad("a measured node can't have children");
            const Json* words = measure->find("words");
            // The size check makes "words" the only key allowed, so a misspelt extra key is
            // reported instead of ignored.
            if (!measure->as_object() || !words || !words->as_array() || measure->as_object()->size() != 1)
                return bad("measure must be {\"words\": [[w, h], ...]}");
            std::vector<Word> leaf;
            for (const Json& w : *words->as_array()) {
                if (!w.as_array() || w.as_array()->size() != 2)
                    return bad("a word is [width, height]");
                leaf.push_back(
                    {TRY(number("word", (*w.as_array())[0])), TRY(number("word", (*w.as_array())[1]))});
            }
            // The size before the push is the index the new leaf is about to get, so these two
            // lines must stay in this order. They run only after each word has been read without
            // error.
            doc.tree.set_measure(id, doc.leaves.size());
            doc.leaves.push_back(std::move(leaf));
        }
        return id;
    }

    // Reads one side of the available space. The caller decides whether "max-content" is allowed;
    // where it is not, the string falls through to number() and is refused.
    base::Result<AvailableSpace> space(std::string_view key, const Json& v, bool may_be_max_content) {
        if (may_be_max_content && v.as_string() && *v.as_string() == "max-content")
            return AvailableSpace::max_content();
        const float n = TRY(number(key, v));
        return AvailableSpace::definite(n);
    }
};

} // namespace

std::string Document::dump(bool rounded) const {
    std::string out;
    dump_node(tree, root, rounded, out);
    return out;
}

base::Result<std::unique_ptr<Document>> read_document(std::string_view text) {
    const Json j = TRY(base::json::parse(text));
    if (!j.as_object())
        return bad("the document must be an object");
    // Created with its default space of 800 by 600, so a document that gives only a width keeps
    // the height of 600.
    auto doc = std::make_unique<Document>();
    Reader r{*doc};
    bool has_root = false;
    // The top-level keys may come in any order, since building the nodes does not depend on the
    // available space.
    for (const auto& [key, v] : *j.as_object()) {
        if (key == "root") {
            doc->root = TRY(r.node(v, 0));
            has_root = true;
        } else if (key == "available") {
            if (!v.as_object())
                return bad("available must be an object");
            for (const auto& [k, a] : *v.as_object()) {
                if (k == "width")
                    doc->width = TRY(r.space(k, a, false));
                else if (k == "height")
                    doc->height = TRY(r.space(k, a, true));
                else
                    return bad("unknown available key " + k);
            }
        } else if (key == "name" || key == "note") {
            // Fixtures carry a name and a note for people; the layout ignores them.
        } else {
            return bad("unknown document key " + key);
        }
    }
    // Without this check, compute and dump would run on a root id that was never assigned.
    if (!has_root)
        return bad("the document has no root");
    return doc;
}

} // namespace quarn::layout::probe
