/*
 * Turns a card editor into a plain record and back, and moves a list of such records to and from a
 * JSON file. Saving runs from editor to record to JSON text to a replaced file; loading takes the
 * same path backwards, with failures returned as a Result. No state is held here: the caller owns
 * the list, its order and the choice of when to write it.
 */
#include "app/state/draft.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "base/replace_file.hpp"

namespace kestrin_desktop::state {

namespace {

using base::Error;
using base::json::Value;

// A missing key and a member of another type give the same answer, so callers can't tell them
// apart.
std::optional<std::string> string_member(const Value& v, std::string_view key) {
    const Value* m = v.find(key);
    if (!m || !m->as_string())
        return std::nullopt;
    return *m->as_string();
}

} // namespace

Draft draft_of(const editor::CardEditor& e) {
    Draft d;
    d.card_id = e.card_id;
    d.deck_id = e.deck_id;
    // The sides as typed, blank ones too, so that the editor comes back as it was.
    for (std::size_t i = 0; i < e.sides.size(); ++i) {
        // The separator stands between sides only: one side gives its bare text, two give the
        // first, a line of three dashes, then the second.
        if (i > 0)
            d.content += "\n---\n";
        d.content += e.sides[i].edit.text();
    }
    d.tags = e.tags;
    d.tag_input = std::string(e.tag_input.text());
    return d;
}

editor::CardEditor editor_of(const Draft& d) {
    editor::CardEditor e = editor::CardEditor::from_card(d.card_id, d.content, d.tags, d.deck_id);
    e.tag_input = quarn::edit::TextEdit(d.tag_input);
    // The tag field is built anew, so it must be told not to claim the keyboard, which belongs to
    // the first side.
    e.tag_input.focused = false;
    return e;
}

// These member names are the ones parse_drafts looks up, so a name changed here must change there
// too.
template <class Out>
void json_encode(Out& out, const Draft& d) {
    out.begin_object();
    out.member("card_id", d.card_id);
    out.member("deck_id", d.deck_id);
    out.member("content", d.content);
    out.member("tags", d.tags);
    out.member("tag_input", d.tag_input);
    out.end_object();
}

std::string drafts_json(const std::vector<Draft>& drafts) {
    std::string out;
    base::json::Writer w(out, base::json::Layout::Pretty);
    w.begin_object();
    w.member("drafts", drafts);
    w.end_object();
    out += '\n';
    return out;
}

// Strict about deck and content, lenient about the rest: one entry lacking either fails the whole
// list, while a tag that isn't a string is skipped.
base::Result<std::vector<Draft>> parse_drafts(std::string_view text) {
    const Value root = TRY(base::json::parse(text));
    const Value* list = root.find("drafts");
    if (!list || !list->as_array())
        return Error::invalid_params("drafts: no list of drafts");
    std::vector<Draft> out;
    for (const Value& v : *list->as_array()) {
        Draft d;
        const std::optional<std::string> deck = string_member(v, "deck_id");
        const std::optional<std::string> content = string_member(v, "content");
        if (!deck || !content)
            return Error::invalid_params("drafts: a draft without its deck or content");
        d.deck_id = *deck;
        d.content = *content;
        d.card_id = string_member(v, "card_id");
        d.tag_input = string_member(v, "tag_input").value_or("");
        if (const Value* tags = v.find("tags"); tags && tags->as_array())
            for (const Value& t : *tags->as_array())
                if (t.as_string())
                    editor::add_tag(d.tags, *t.as_string());
        out.push_back(std::move(d));
    }
    return out;
}

base::Result<std::vector<Draft>> read_drafts(const std::filesystem::path& file) {
    std::error_code ec;
    // Only a definite "not there" counts as no drafts. If the check itself fails, the code goes on
    // to open the file, so that trouble is reported instead of passing for an empty list.
    if (!std::filesystem::exists(file, ec) && !ec)
        return std::vector<Draft>{};
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Error::io("couldn't read " + file.string());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto drafts = parse_drafts(text);
    if (!drafts)
        return Error::invalid_params(file.string() + ": " + drafts.error().message);
    return drafts;
}

base::Result<void> write_drafts(const std::filesystem::path& file, const std::vector<Draft>& drafts) {
    if (drafts.empty()) {
        // Removing a file that is already gone sets no error, so writing an empty list twice
        // succeeds both times.
        std::error_code ec;
        std::filesystem::remove(file, ec);
        if (ec)
            return Error::io("couldn't remove " + file.string() + ": " + ec.message());
        return {};
    }
    // Writing: readable by its owner only, like the library beside it; on disk before the
    // rename, since it is kept for a crash.
    base::ReplaceOptions options;
    options.mode = 0600;
    options.exact = true;
    options.durability = base::Durability::Data;
    // The result is an errno value, with zero for success, hence strerror for the message.
    if (const int err = base::replace_file(file, drafts_json(drafts), options))
        return Error::io("couldn't write " + file.string() + ": " + std::strerror(err));
    return {};
}

} // namespace kestrin_desktop::state
