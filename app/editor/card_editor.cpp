/*
 * Holds the card being edited as a row of text fields and turns it back into Markdown. Sides are
 * found by id, because splitting and merging insert into and erase from the vector, which shifts
 * indexes and can leave pointers dangling. Edits that move text between sides finish through
 * focus_side when the caret has to follow the text. The tag half works on its own field:
 * commit_tag_draft turns finished words into tags and picks the highlighted suggestion, and
 * add_typed_tag later reads that pick as an index into a freshly computed tag_draft.
 */
#include "app/editor/card_editor.hpp"

#include <algorithm>

#include "core/model/content.hpp"

namespace kestrin_desktop::editor {

namespace {

using kestrin_core::model::trim_whitespace;

// Exact apart from trailing carriage returns: "----" or an indented "---" is ordinary text.
bool is_rule(std::string_view line) {
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line == "---";
}

bool is_blank(std::string_view s) { return trim_whitespace(s).empty(); }

// Must name the same characters as the find_last_of call in commit_tag_draft; a character known
// only there would let words be cut from the field without becoming tags.
bool is_separator(char c) { return c == ' ' || c == ',' || c == '\n'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What Return continues: the marker of the next item, and where the item's content begins
// (from the line start). None when the line is no list item.
struct ListItem {
    // Has no trailing space; newline_in_side adds it.
    std::string next_marker;
    // At most the line's length, so taking the rest of the line from here cannot throw.
    std::size_t content = 0;
    bool task = false;
};

// `indent` is the count of leading blanks. For "  9) [x] a" and indent 2 the next marker is "10)",
// the task flag is set and the content starts at 9, the "a".
std::optional<ListItem> list_item(std::string_view line, std::size_t indent) {
    std::size_t i = indent;
    ListItem item;
    if (i < line.size() && (line[i] == '-' || line[i] == '*' || line[i] == '+')) {
        item.next_marker = std::string(1, line[i]);
        ++i;
    } else {
        std::size_t digits = 0;
        while (i + digits < line.size() && is_digit(line[i + digits]))
            ++digits;
        // Ten digits could overflow a list number; such a line is no item.
        if (digits == 0 || digits > 9 || i + digits >= line.size())
            return std::nullopt;
        const char close = line[i + digits];
        if (close != '.' && close != ')')
            return std::nullopt;
        std::uint64_t n = 0;
        for (std::size_t k = 0; k < digits; ++k)
            n = n * 10 + static_cast<std::uint64_t>(line[i + k] - '0');
        item.next_marker = std::to_string(n + 1) + close;
        i += digits + 1;
    }
    // A marker that ends the line is an empty item. Otherwise a space must follow, which keeps
    // "-5", "**bold**" and the rule "---" from being read as items.
    if (i < line.size()) {
        if (line[i] != ' ')
            return std::nullopt;
        ++i;
    }
    const std::string_view rest = line.substr(i);
    // The box must end the line or be followed by a space, so a link such as "[x](url)" stays
    // ordinary content.
    if (rest.size() >= 3 && (rest.starts_with("[ ]") || rest.starts_with("[x]") || rest.starts_with("[X]")) &&
        (rest.size() == 3 || rest[3] == ' ')) {
        item.task = true;
        i += rest.size() == 3 ? 3 : 4;
    }
    item.content = i;
    return item;
}

std::size_t stars_before(std::string_view text, std::size_t at) {
    std::size_t n = 0;
    while (n < at && text[at - 1 - n] == '*')
        ++n;
    return n;
}

std::size_t stars_after(std::string_view text, std::size_t at) {
    std::size_t n = 0;
    while (at + n < text.size() && text[at + n] == '*')
        ++n;
    return n;
}

} // namespace

CardEditor::CardEditor() {
    insert_side(0, "");
    focus_side(sides.front().id, 0);
}

CardEditor CardEditor::from_card(std::optional<std::string> card_id, std::string_view content,
                                 const std::vector<std::string>& tags, std::string deck_id) {
    CardEditor e;
    // The constructor's blank side goes and its id is used again; `e` has not left this function,
    // so no handler can hold that id.
    e.sides.clear();
    e.next_side_id = 0;
    for (const auto& text : kestrin_core::model::sides(content))
        e.insert_side(e.sides.size(), text);
    for (const auto& t : tags)
        add_tag(e.tags, t);
    e.deck_id = std::move(deck_id);
    e.card_id = std::move(card_id);
    // Needs at least one side, so the content must have yielded one even when empty.
    const Side& first = e.sides.front();
    e.focus_side(first.id, first.edit.text().size());
    return e;
}

Side* CardEditor::side(std::uint32_t id) {
    for (auto& s : sides)
        if (s.id == id)
            return &s;
    return nullptr;
}

// The other overload only searches, so casting const away modifies nothing.
const Side* CardEditor::side(std::uint32_t id) const { return const_cast<CardEditor*>(this)->side(id); }

// Returns the new side's id. Pointers and references into `sides` taken before the call may dangle
// after it.
std::uint32_t CardEditor::insert_side(std::size_t index, std::string_view text) {
    Side s{quarn::edit::TextEdit(text), next_side_id++};
    s.edit.set_caret(0);
    s.edit.focused = false;
    sides.insert(sides.begin() + static_cast<std::ptrdiff_t>(std::min(index, sides.size())), std::move(s));
    return next_side_id - 1;
}

std::string CardEditor::markdown() const {
    std::string out;
    for (const auto& s : sides) {
        std::string text = kestrin_core::model::trim_blank_lines(s.edit.text());
        if (text.empty())
            continue;
        // Text added here is never empty, so an empty `out` means no side was written yet: "a", ""
        // and "b" give "a\n---\nb".
        if (!out.empty())
            out += "\n---\n";
        out += text;
    }
    return out;
}

// Each pass cuts a side at one rule and puts the remainder at i + 1, where the loop goes next, so
// "a\n---\nb\n---\nc" ends as three sides.
void CardEditor::split_at_rules() {
    for (std::size_t i = 0; i < sides.size(); ++i) {
        // A copy, because set_text and insert_side below change the field and may move it.
        const std::string text(sides[i].edit.text());
        const std::uint64_t caret = std::min<std::uint64_t>(sides[i].edit.focus, text.size());
        const bool focused = sides[i].edit.focused;
        std::size_t s = 0;
        for (;;) {
            const std::size_t nl = text.find('\n', s);
            const std::size_t d = (nl == std::string::npos ? text.size() : nl) - s;
            // Both ends of the line count as on it: in "a\n---" with the caret at 5, s is 2 and d
            // is 3, so nothing splits until the caret leaves.
            const bool typing = focused && s <= caret && caret <= s + d;
            if (is_rule(std::string_view(text).substr(s, d)) && !typing)
                break;
            if (nl == std::string::npos) {
                s = std::string::npos;
                break;
            }
            s = nl + 1;
        }
        if (s == std::string::npos)
            continue;
        const std::size_t nl = text.find('\n', s);
        const std::size_t d = (nl == std::string::npos ? text.size() : nl) - s;
        // The newlines on both sides of the rule go with it. In "a\n---\nb", s is 2 and e is 6,
        // leaving "a" and "b"; a rule on the first or last line leaves an empty side there.
        const std::string before = text.substr(0, s > 0 ? s - 1 : 0);
        const std::size_t e = std::min(text.size(), s + d + 1);
        const std::string after = text.substr(e);
        const std::uint32_t here = sides[i].id;
        sides[i].edit.set_text(before);
        const std::uint32_t next = insert_side(i + 1, after);
        // A caret below `e` stood before the rule, as one on the rule line would have prevented
        // the split. One further on moves with its text, so 7 in the example above becomes 1 in
        // the new side.
        if (focused) {
            if (caret < e)
                focus_side(here, std::min<std::uint64_t>(caret, before.size()));
            else
                focus_side(next, caret - e);
        }
    }
}

void CardEditor::newline_in_side(std::uint32_t id) {
    if (Side* side_ = side(id)) {
        auto& edit = side_->edit;
        const std::string_view text = edit.text();
        const std::size_t p = std::min<std::uint64_t>(edit.range().first, text.size());
        // rfind also looks at its start position, hence p - 1; at 0 that would wrap round and
        // search the whole text.
        const std::size_t nl_before = p == 0 ? std::string_view::npos : text.rfind('\n', p - 1);
        const std::size_t t = nl_before == std::string_view::npos ? 0 : nl_before + 1;
        const std::size_t nl_after = text.find('\n', p);
        const std::size_t f = nl_after == std::string_view::npos ? text.size() : nl_after;
        std::string_view line = text.substr(t, f - t);
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::size_t indent_len = 0;
        while (indent_len < line.size() && (line[indent_len] == ' ' || line[indent_len] == '\t'))
            ++indent_len;
        const std::string indent(line.substr(0, indent_len));
        const auto item = list_item(line, indent_len);
        // Order matters: the empty item is tested before the caret's place, so Return anywhere on
        // "  - " leaves just its indent.
        if (!item) {
            edit.insert("\n");
        } else if (is_blank(line.substr(item->content))) {
            // Return on an empty item ends the list without adding a line.
            edit.set_selection(t, f);
            edit.insert(indent);
        } else if (p < t + item->content) {
            // The caret is in or before the marker, where continuing the list would put a second
            // marker in front of the rest of the first.
            edit.insert("\n");
        } else {
            // After "3. x" this inserts "\n4. "; a task item is followed by an unticked one even
            // if it was ticked itself.
            edit.insert("\n" + indent + item->next_marker + " " + (item->task ? "[ ] " : ""));
        }
    }
    // Runs once `side_` is out of scope, since a split may reallocate the sides.
    split_at_rules();
}

bool CardEditor::merge_side_into_previous(std::uint32_t id) {
    auto it = std::find_if(sides.begin(), sides.end(), [&](const Side& s) { return s.id == id; });
    if (it == sides.end() || it == sides.begin())
        return false;
    // Copied out because the erase below destroys the field.
    const std::string removed(it->edit.text());
    auto prev = std::prev(it);
    const std::uint32_t prev_id = prev->id;
    std::string joined(prev->edit.text());
    const std::size_t join = joined.size();
    // An empty side adds no newline. "ab" and "cd" join as "ab\ncd" with the caret at 2, where the
    // earlier text ended.
    if (!joined.empty() && !removed.empty())
        joined += '\n';
    joined += removed;
    sides.erase(it);
    side(prev_id)->edit.set_text(joined);
    focus_side(prev_id, join);
    return true;
}

void CardEditor::focus_side(std::uint32_t id, std::uint64_t caret) {
    tag_input.focused = false;
    for (auto& s : sides) {
        // Sides that lose focus keep their caret position.
        s.edit.focused = s.id == id;
        if (s.edit.focused)
            s.edit.set_caret(s.edit.snap(std::min<std::uint64_t>(caret, s.edit.text().size())));
    }
}

std::optional<std::uint32_t> CardEditor::neighbor_side(std::uint32_t id, std::int64_t offset) const {
    for (std::size_t i = 0; i < sides.size(); ++i) {
        if (sides[i].id != id)
            continue;
        // Signed, so that one step back from the first side gives -1 and is refused instead of
        // wrapping to a huge index.
        const std::int64_t j = static_cast<std::int64_t>(i) + offset;
        if (j < 0 || j >= static_cast<std::int64_t>(sides.size()))
            return std::nullopt;
        return sides[static_cast<std::size_t>(j)].id;
    }
    return std::nullopt;
}

void CardEditor::toggle_emphasis(std::uint32_t id, std::string_view marker) {
    Side* side_ = side(id);
    if (!side_)
        return;
    auto& edit = side_->edit;
    const std::string text(edit.text());
    const auto [s, e] = edit.range();
    const std::string selected = text.substr(s, e - s);
    const std::size_t n = marker.size();
    const std::size_t b = stars_before(text, s);
    const std::size_t a = stars_after(text, e);
    // An odd run of asterisks contains a single one, an even run only pairs. With "*", "***a***"
    // loses one on each end and becomes "**a**", while "**a**" gains one. Only asterisks are
    // counted, so `marker` must consist of them.
    const bool emphasised = n == 1 ? (b % 2 == 1 && a % 2 == 1) : (b >= 2 && a >= 2);
    if (emphasised) {
        // Widens the selection over the markers and replaces it with the bare text. For "**a**"
        // with "a" selected, 0 to 5 is replaced and 0 to 1 selected afterwards.
        edit.set_selection(s - n, e + n);
        edit.insert(selected);
        edit.set_selection(s - n, e - n);
    } else {
        edit.insert(std::string(marker) + selected + std::string(marker));
        // Keeps the same words selected, so toggling again takes the markers off.
        edit.set_selection(s + n, e + n);
    }
}

// The views point into `known_tags` and last only until that list changes.
std::vector<std::string_view> CardEditor::tag_draft() const {
    std::string_view q = trim_whitespace(tag_input.text());
    while (q.starts_with('#'))
        q.remove_prefix(1);
    const std::string query = kestrin_core::model::to_lower(q);
    std::vector<std::string_view> out;
    for (const auto& known : known_tags) {
        if (known.find(query) == std::string::npos)
            continue;
        const bool taken = std::any_of(tags.begin(), tags.end(), [&](const std::string& t) {
            return kestrin_core::model::ascii_iequal(t, known);
        });
        if (taken)
            continue;
        out.push_back(known);
        // Counted after taken tags are skipped, so up to eight usable names are offered; a typed
        // query has no limit.
        if (query.empty() && out.size() == 8)
            break;
    }
    // Stable, so each group keeps the order of `known_tags`: for "al", "royal", "algebra", "alps"
    // become "algebra", "alps", "royal".
    if (!query.empty())
        std::stable_partition(out.begin(), out.end(),
                              [&](std::string_view t) { return t.starts_with(query); });
    return out;
}

// With "verb, noun ge" the last separator is at 10: "verb" and "noun" become tags, the empty piece
// between comma and space is dropped by add_tag, and "ge" stays in the field.
void CardEditor::commit_tag_draft() {
    tag_menu_dismissed = false;
    const std::string text(tag_input.text());
    const std::size_t k = text.find_last_of(" ,\n");
    if (k != std::string::npos) {
        std::size_t start = 0;
        for (std::size_t i = 0; i <= k; ++i) {
            if (is_separator(text[i])) {
                add_tag(tags, std::string_view(text).substr(start, i - start));
                start = i + 1;
            }
        }
        tag_input.set_text(std::string_view(text).substr(k + 1));
    }
    // Checked after the new tags are in, so they are no longer suggested. A blank field highlights
    // nothing, which keeps Return from adding a tag nobody typed.
    if (!is_blank(tag_input.text()) && !tag_draft().empty())
        tag_choice = 0;
    else
        tag_choice.reset();
}

bool CardEditor::add_typed_tag() {
    if (tag_input.focused && !tag_menu_dismissed && tag_choice) {
        const auto draft = tag_draft();
        // The suggestions are computed anew here and may be fewer than when the index was set.
        if (*tag_choice < draft.size()) {
            add_tag(tags, std::string(draft[*tag_choice]));
            tag_input.clear();
            tag_choice.reset();
            return true;
        }
    }
    // The whole text becomes one tag, inner spaces included. The result is true even if add_tag
    // then drops it as a duplicate; it tells that the field had something to take.
    if (!is_blank(tag_input.text())) {
        const std::string typed(tag_input.text());
        tag_input.clear();
        add_tag(tags, typed);
        return true;
    }
    return false;
}

// Duplicates are compared exactly, so "Verb" can join "verb" here, although tag_draft ignores case
// when it hides taken tags.
void add_tag(std::vector<std::string>& tags, std::string_view text) {
    text = trim_whitespace(text);
    while (text.starts_with('#'))
        text.remove_prefix(1);
    if (text.empty() || std::find(tags.begin(), tags.end(), text) != tags.end())
        return;
    tags.emplace_back(text);
}

// `text` must be in the stored form, without "#" or outer blanks, as nothing is normalised here.
void remove_tag(std::vector<std::string>& tags, std::string_view text) { std::erase(tags, text); }

} // namespace kestrin_desktop::editor
