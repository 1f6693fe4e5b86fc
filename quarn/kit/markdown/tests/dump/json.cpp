/*
 * Turns the event stream and a document's records into JSON text, with the helpers appending to
 * one string passed by reference. document_json first copies the document into records, then
 * records_json writes blocks, code, tasks, checkpoints, block starts and trees in that order.
 * block_json and blocks_json call each other for lists and quotes, and tree_json calls itself, so
 * the output nests as deep as the data. Separators go by index, so an empty sequence still prints
 * as a valid empty array.
 */
#include "quarn/kit/markdown/tests/dump/json.hpp"

#include <cstdio>

#include "quarn/kit/markdown/events.hpp"
#include "quarn/kit/markdown/tests/dump/records.hpp"
#include "quarn/quarn/testing/json.hpp"

namespace quarn_kit::markdown::dump {

namespace {

// Callers put no quotes around the string, so json_string has to supply them along with the
// escaping.
void str(std::string& out, std::string_view s) { out += quarn::testing::json_string(s); }

std::string num(std::uint64_t v) { return std::to_string(v); }

const char* tag_name(events::Tag t) {
    // Indexed by the enum's value without a bounds check: the names must stand in the order of
    // events::Tag, and a new tag needs its name at the same position.
    static constexpr const char* names[] = {"none",       "paragraph",  "heading",  "quote",  "code_block",
                                            "html_block", "list",       "item",     "table",  "table_head",
                                            "table_row",  "table_cell", "emphasis", "strong", "strike",
                                            "link",       "image"};
    return names[std::size_t(t)];
}

const char* kind_name(events::Kind k) {
    // The same rule as in tag_name: one name for each Kind, in the enum's order.
    static constexpr const char* names[] = {"start",      "end",        "text", "code",
                                            "soft_break", "hard_break", "rule", "task"};
    return names[std::size_t(k)];
}

// Runs print as [start,end,"style"] and links as [start,end,"url"], with offsets into the text. A
// strong b in "a b" gives {"text":"a b","runs":[[2,3,"strong"]],"links":[]}.
void inline_json(std::string& out, const Inline& in) {
    // Indexed by RunStyle, so the order must follow that enum.
    static constexpr const char* styles[] = {"code", "code_pad", "strong", "emphasis", "strike", "link"};
    out += "{\"text\":";
    str(out, in.text);
    out += ",\"runs\":[";
    for (std::size_t i = 0; i < in.runs.size(); ++i) {
        const Run& r = in.runs[i];
        // The bracket literals are plain char pointers; the std::string that num returns is what
        // makes + join text here.
        out +=
            (i ? ",[" : "[") + num(r.start) + "," + num(r.end) + ",\"" + styles[std::size_t(r.style)] + "\"]";
    }
    out += "],\"links\":[";
    for (std::size_t i = 0; i < in.links.size(); ++i) {
        const Link& l = in.links[i];
        out += (i ? ",[" : "[") + num(l.start) + "," + num(l.end) + ",";
        str(out, l.url);
        out += "]";
    }
    out += "]}";
}

// Each span is four numbers: its range in the source, then its range in the text.
void spans_json(std::string& out, const Spans& spans) {
    out += "[";
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const SourceSpan& s = spans[i];
        out += (i ? ",[" : "[") + num(s.source_start) + "," + num(s.source_end) + "," + num(s.text_start) +
               "," + num(s.text_end) + "]";
    }
    out += "]";
}

// Declared ahead because blocks_json and block_json call each other.
void block_json(std::string& out, const Block& b);

void blocks_json(std::string& out, const Blocks& blocks) {
    out += "[";
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i)
            out += ",";
        block_json(out, blocks[i]);
    }
    out += "]";
}

// Each case leaves its object open, and the one brace after the switch closes it. A new kind must
// do the same or the output stops being valid JSON.
void block_json(std::string& out, const Block& b) {
    switch (b.kind()) {
    case BlockKind::Paragraph:
        out += "{\"paragraph\":";
        inline_json(out, std::get<Paragraph>(b.value).content);
        break;
    case BlockKind::Heading:
        out += "{\"heading\":" + num(std::get<Heading>(b.value).level) + ",\"content\":";
        inline_json(out, std::get<Heading>(b.value).content);
        break;
    case BlockKind::Code:
        out += "{\"code\":";
        str(out, std::get<Code>(b.value).text);
        break;
    case BlockKind::Diff:
        out += "{\"diff\":";
        str(out, std::get<Diff>(b.value).text);
        break;
    case BlockKind::Mermaid:
        out += "{\"mermaid\":";
        str(out, std::get<Mermaid>(b.value).text);
        break;
    case BlockKind::List: {
        const List& l = std::get<List>(b.value);
        out += "{\"list\":[";
        for (std::size_t i = 0; i < l.items.size(); ++i) {
            if (i)
                out += ",";
            blocks_json(out, l.items[i]);
        }
        // Tests whether a start is present, not its value: a list numbered from 0 prints 0, and
        // only a list without a start prints null.
        out += "],\"start\":" + (l.start ? num(*l.start) : std::string("null"));
        break;
    }
    case BlockKind::Quote:
        out += "{\"quote\":";
        blocks_json(out, std::get<Quote>(b.value).children);
        break;
    case BlockKind::Rule:
        // A rule has no content; the null only gives the key a value, so every block is an object
        // keyed by its kind.
        out += "{\"rule\":null";
        break;
    case BlockKind::Table: {
        const Table& t = std::get<Table>(b.value);
        out += "{\"table\":{\"aligns\":[";
        // Alignments print as the enum's numbers, so reordering that enum changes the output.
        for (std::size_t i = 0; i < t.aligns.size(); ++i)
            out += (i ? "," : "") + num(std::uint64_t(t.aligns[i]));
        out += "],\"header\":[";
        for (std::size_t i = 0; i < t.header.size(); ++i) {
            if (i)
                out += ",";
            inline_json(out, t.header[i]);
        }
        out += "],\"rows\":[";
        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            out += r ? ",[" : "[";
            for (std::size_t i = 0; i < t.rows[r].size(); ++i) {
                if (i)
                    out += ",";
                inline_json(out, t.rows[r][i]);
            }
            out += "]";
        }
        // This brace closes the inner table object; the outer one is closed after the switch.
        out += std::string("],\"open\":") + (t.open ? "true" : "false") + "}";
        break;
    }
    }
    out += "}";
}

// Mirrors block_json, but holds source spans in place of content. Code, diff and mermaid blocks
// all appear as "code" here, because records.cpp gives the three the same kind of tree.
void tree_json(std::string& out, const SourceTree& t) {
    if (auto* in = std::get_if<SourceTree::InlineSpans>(&t.value)) {
        out += "{\"inline\":";
        spans_json(out, in->spans);
    } else if (auto* c = std::get_if<SourceTree::CodeSpans>(&t.value)) {
        out += "{\"code\":";
        spans_json(out, c->spans);
    } else if (auto* l = std::get_if<SourceTree::ListTrees>(&t.value)) {
        out += "{\"list\":[";
        // Each item is an array of its own, with one tree for each block in the item; an empty
        // item prints as [].
        for (std::size_t i = 0; i < l->items.size(); ++i) {
            out += i ? ",[" : "[";
            for (std::size_t j = 0; j < l->items[i].size(); ++j) {
                if (j)
                    out += ",";
                tree_json(out, l->items[i][j]);
            }
            out += "]";
        }
        out += "]";
    } else if (auto* q = std::get_if<SourceTree::QuoteTrees>(&t.value)) {
        out += "{\"quote\":[";
        for (std::size_t i = 0; i < q->children.size(); ++i) {
            if (i)
                out += ",";
            tree_json(out, q->children[i]);
        }
        out += "]";
    } else if (auto* tb = std::get_if<SourceTree::TableSpans>(&t.value)) {
        out += "{\"table\":{\"header\":[";
        for (std::size_t i = 0; i < tb->header.size(); ++i) {
            if (i)
                out += ",";
            spans_json(out, tb->header[i]);
        }
        out += "],\"rows\":[";
        for (std::size_t r = 0; r < tb->rows.size(); ++r) {
            out += r ? ",[" : "[";
            for (std::size_t i = 0; i < tb->rows[r].size(); ++i) {
                if (i)
                    out += ",";
                spans_json(out, tb->rows[r][i]);
            }
            out += "]";
        }
        out += "]}";
    } else {
        // The last alternative, a rule, has no spans to show. A new alternative of the variant
        // would land here too unless it gets a branch above.
        out += "{\"rule\":null";
    }
    out += "}";
}

} // namespace

std::string events_json(std::string_view source) {
    // Named rather than a temporary in the loop header, so the stream outlives the loop over its
    // events.
    events::Stream stream(source);
    std::string out;
    for (const events::Event& ev : stream.events()) {
        out += std::string("{\"event\":\"") + kind_name(ev.kind) + "\"";
        if (ev.tag != events::Tag::None)
            out += std::string(",\"tag\":\"") + tag_name(ev.tag) + "\"";
        out += ",\"range\":[" + num(ev.start) + "," + num(ev.end) + "]";
        // Text and code events print their text even when it is empty; other kinds print it only
        // when they carry some.
        if (!ev.text.empty() || ev.kind == events::Kind::Text || ev.kind == events::Kind::Code) {
            out += ",\"text\":";
            str(out, ev.text);
        }
        // Level 0 counts as no level and is left out.
        if (ev.level)
            out += ",\"level\":" + num(ev.level);
        if (ev.kind == events::Kind::TaskMarker)
            out += std::string(",\"checked\":") + (ev.checked ? "true" : "false");
        // Written on the start event alone, so false there means an indented block, and the end
        // event says nothing about it.
        if (ev.kind == events::Kind::Start && ev.tag == events::Tag::CodeBlock)
            out += std::string(",\"fenced\":") + (ev.fenced ? "true" : "false");
        // Presence decides here as well, so a start of 0 is printed.
        if (ev.list_start)
            out += ",\"list_start\":" + num(*ev.list_start);
        if (ev.kind == events::Kind::Start && ev.tag == events::Tag::Table) {
            out += ",\"aligns\":[";
            for (std::size_t i = 0; i < ev.aligns.size(); ++i)
                out += (i ? "," : "") + num(std::uint64_t(ev.aligns[i]));
            out += "]";
        }
        out += "}\n";
    }
    return out;
}

// Goes through the records, so the dump shows what the document's views return.
std::string document_json(const Document& doc) { return records_json(records(doc)); }

// Blocks, code and trees take a line for each entry; tasks, checkpoints and block starts each
// share a single line.
std::string records_json(const Records& doc) {
    std::string out = "{\n\"blocks\": [\n";
    for (std::size_t i = 0; i < doc.blocks.size(); ++i) {
        block_json(out, doc.blocks[i]);
        // JSON allows no trailing comma, so the last entry gets only the newline.
        out += i + 1 < doc.blocks.size() ? ",\n" : "\n";
    }
    out += "],\n\"code\": [\n";
    for (std::size_t i = 0; i < doc.code.size(); ++i) {
        const CodeInfo& c = doc.code[i];
        // An absent language prints as null, which keeps it apart from an empty one, printed as
        // "".
        out += "{\"language\":";
        if (c.language)
            str(out, *c.language);
        else
            out += "null";
        out += ",\"text_len\":" + num(c.text_len) + ",\"complete_len\":" + num(c.complete_len) + "}";
        out += i + 1 < doc.code.size() ? ",\n" : "\n";
    }
    out += "],\n\"tasks\": [";
    // A task is [state,offset]; num turns the state into an integer, so it prints as a number
    // whatever its type.
    for (std::size_t i = 0; i < doc.tasks.size(); ++i)
        out += (i ? ",[" : "[") + num(doc.tasks[i].state) + "," + num(doc.tasks[i].offset) + "]";
    out += "],\n\"checkpoints\": [";
    for (std::size_t i = 0; i < doc.checkpoints.size(); ++i) {
        // The order is line start, then the block, code and task values.
        const Checkpoint& c = doc.checkpoints[i];
        out += (i ? ",[" : "[") + num(c.line_start) + "," + num(c.blocks) + "," + num(c.code) + "," +
               num(c.tasks) + "]";
    }
    out += "],\n\"block_starts\": [";
    for (std::size_t i = 0; i < doc.block_starts.size(); ++i)
        out += (i ? "," : "") + num(doc.block_starts[i]);
    out += "],\n\"trees\": [\n";
    for (std::size_t i = 0; i < doc.trees.size(); ++i) {
        // Trees are in step with the blocks above: entry i describes the source of root block i.
        tree_json(out, doc.trees[i]);
        out += i + 1 < doc.trees.size() ? ",\n" : "\n";
    }
    out += "]\n}\n";
    return out;
}

} // namespace quarn_kit::markdown::dump
