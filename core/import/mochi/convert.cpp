// Turning the value tree of a Mochi export into decks, cards and reviews.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <unordered_map>

#include "core/base.hpp"
#include "core/import/mochi/read.hpp"
#include "core/import/mochi/text.hpp"
#include "core/model/content.hpp"

namespace kestrin_core::import::mochi {

namespace {

// Rendered card texts together may not grow past this; a template can repeat a field
// many times, so a small export could otherwise unfold into more than memory holds.
constexpr std::size_t MAX_RENDERED_BYTES = MAX_DATA_BYTES;
// Every card renders its whole template again, so a long template shared by many cards
// could keep the reader busy for hours; template bytes walked are bounded in all.
constexpr std::uint64_t MAX_TEMPLATE_WORK = 16 * MAX_DATA_BYTES;

// A String or a Keyword given directly, without Tagged wrappers.
std::optional<std::string> id_text(const Value* v) {
    // Callers pass the result of get() straight in, so a missing key arrives as null and gives
    // nothing, as does any other type of value.
    if (!v)
        return std::nullopt;
    if (const auto* s = v->as<String>())
        return s->text;
    if (const auto* k = v->as<Keyword>())
        return k->text;
    return std::nullopt;
}

std::optional<std::string> id_text(const Value& v) { return id_text(&v); }

// Anything but Nil and false, judged on the value itself.
bool truthy(const Value* v) {
    // A missing key counts as false too, while the number 0 and an empty string count as true.
    if (!v || v->as<Nil>())
        return false;
    if (const auto* b = v->as<bool>())
        return *b;
    return true;
}

// A missing key gives an empty span, so callers can loop without a check. The span points into the
// tree and lasts only as long as it does.
std::span<const Value> list_at(const Value& v, std::string_view key) {
    const Value* x = v.get(key);
    return x ? x->as_list() : std::span<const Value>{};
}

std::string_view str_at(const Value& v, std::string_view key, std::string_view fallback = {}) {
    const Value* x = v.get(key);
    if (!x)
        return fallback;
    return x->as_str().value_or(fallback);
}

// The shortest decimal form that reads back as the same number, never with an exponent.
std::string float_text(double x) {
    if (std::isnan(x))
        return "NaN";
    if (std::isinf(x))
        return x < 0 ? "-inf" : "inf";
    // Room for the longest fixed form: 309 digits for the largest double and about 327 characters
    // for the tiniest ones. to_chars can't run short, so its error code isn't looked at.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// Gives the text a template inserts for a field. false becomes the empty text, as do lists and
// Nil, so has_text sees such a field as blank and a # section on it stays hidden.
std::string field_value_text(const Value& v) {
    if (const auto* b = v.as<bool>())
        return *b ? "true" : "";
    if (const auto* i = v.as<std::int64_t>())
        return std::to_string(*i);
    if (const auto* f = v.as<double>())
        return float_text(*f);
    if (const auto* s = v.as<String>())
        return s->text;
    if (const auto* k = v.as<Keyword>())
        return k->text;
    return {};
}

// The card's own field texts by lower-cased id, the later of a repeated id winning.
std::vector<std::pair<std::string, std::string>> card_fields(const Value& card) {
    FieldTable table;
    if (const Value* fields = card.get("fields")) {
        for (const Entry& e : fields->as_map()) {
            const auto key = id_text(e.key);
            if (!key)
                continue;
            const Value* v = &e.value;
            // A field may be a map with the real value under "value". A map without that key is
            // kept as it is and comes out as empty text.
            if (v->untagged().as<Map>())
                if (const Value* inner = v->get("value"))
                    v = inner;
            table[model::to_lower(*key)] = field_value_text(*v);
        }
    }
    return {std::make_move_iterator(table.begin()), std::make_move_iterator(table.end())};
}

// A card's fields by id, and by the names its template gives them.
FieldTable field_table(std::vector<std::pair<std::string, std::string>> card_fields, const Value& tmpl) {
    FieldTable table(std::make_move_iterator(card_fields.begin()),
                     std::make_move_iterator(card_fields.end()));
    if (const Value* fields = tmpl.get("fields")) {
        for (const Entry& e : fields->as_map()) {
            const auto key = id_text(e.key);
            const Value* name = e.value.get("name");
            const auto name_text = name ? name->as_str() : std::nullopt;
            if (!key || !name_text)
                continue;
            const auto found = table.find(model::to_lower(*key));
            if (found == table.end())
                continue;
            std::string copy = found->second;
            // try_emplace never replaces, so an id wins over a name spelled the same, and of two
            // fields sharing a name the first keeps it. If the card's field "f1" holds "x" and the
            // template names it " Front ", both "f1" and "front" give "x".
            table.try_emplace(model::to_lower(model::trim_whitespace(*name_text)), std::move(copy));
        }
    }
    return table;
}

// A section's closing tag, looked for from a position right after a ">>" (or the start).
// Every place the renderer looks from lies on one chain of "<<" ... ">>" pairs, found one
// after another from the start of the template, so the pairs are listed once and each
// closing tag is found by a binary search instead of a scan.
class Closings {
  public:
    // Pairs each "<<" with the next ">>" and goes on behind it, just as render_into walks, which
    // is what lets find() replace a scan. For "<<#a>>x<</a>>y", opens_ becomes 0, 7 and the list
    // for "a" holds one pair with open 7 and after 13.
    explicit Closings(std::string_view t) {
        std::size_t pos = 0;
        for (;;) {
            const std::size_t open = t.find("<<", pos);
            if (open == std::string_view::npos)
                break;
            const std::size_t close = t.find(">>", open + 2);
            if (close == std::string_view::npos)
                break;
            const std::string_view inside = model::trim_whitespace(t.substr(open + 2, close - open - 2));
            opens_.push_back(open);
            if (!inside.empty() && inside[0] == '/') {
                // Names are stored trimmed and in ASCII lower case. find() lower-cases its
                // argument but doesn't trim it, so it must be given a trimmed name.
                auto& list = by_name_[model::ascii_lower(model::trim_whitespace(inside.substr(1)))];
                list.push_back(Pair{open, close + 2});
            }
            pos = close + 2;
        }
    }

    struct Pair {
        std::size_t open;  // where the "<<" stands
        std::size_t after; // just after the ">>"
    };

    // The first closing tag for `name` whose pair begins at or after `from` and ends by
    // `end`, or nothing.
    std::optional<Pair> find(std::string_view name, std::size_t from, std::size_t end) const {
        const auto it = by_name_.find(model::ascii_lower(name));
        if (it == by_name_.end())
            return std::nullopt;
        // The first pair of the chain at or after `from`: any closing tag before it would
        // not be seen from there either.
        const auto first = std::lower_bound(opens_.begin(), opens_.end(), from);
        if (first == opens_.end())
            return std::nullopt;
        const std::size_t first_open = *first;
        const auto& pairs = it->second;
        const auto p = std::lower_bound(pairs.begin(), pairs.end(), first_open,
                                        [](const Pair& a, std::size_t pos) { return a.open < pos; });
        if (p == pairs.end() || p->after > end)
            return std::nullopt;
        // Inside a body a scan stops at a pair that runs past the body's end, and every
        // pair after it does too.
        return *p;
    }

  private:
    // These positions and the lists in by_name_ are filled from left to right, so they are sorted
    // as the binary searches need.
    std::vector<std::size_t> opens_;
    std::unordered_map<std::string, std::vector<Pair>> by_name_;
};

// A missing field and one holding only white space count the same: both hide a # section and show
// a ^ section.
bool has_text(const FieldTable& fields, std::string_view name) {
    const auto v = field_text(fields, name);
    return v && !model::trim_whitespace(*v).empty();
}

// Renders without recursion (sections can nest as deeply as the text allows). Returns
// false when the output would pass `limit`.
bool render_into(std::string& out, std::string_view t, const Closings& closings, const FieldTable& fields,
                 std::size_t limit) {
    struct Frame {
        std::size_t end;    // the end of the enclosing text
        std::size_t resume; // where the enclosing text goes on
    };
    // One frame for each section being walked. pos and end bound the current text, and the top
    // frame says what to restore when that text runs out. Rendering is done when pos reaches end
    // with no frame left.
    std::vector<Frame> stack;
    std::size_t pos = 0, end = t.size();
    auto emit = [&](std::string_view s) {
        // Compares against what is left of the limit, so that adding two sizes can't wrap. A piece
        // that doesn't fit is left out whole.
        if (s.size() > limit - std::min(limit, out.size()))
            return false;
        out.append(s);
        return true;
    };
    for (;;) {
        if (pos >= end) {
            if (stack.empty())
                return true;
            pos = stack.back().resume;
            end = stack.back().end;
            stack.pop_back();
            continue;
        }
        const std::string_view rest = t.substr(pos, end - pos);
        const std::size_t open = rest.find("<<");
        if (open == std::string_view::npos) {
            if (!emit(rest))
                return false;
            pos = end;
            continue;
        }
        if (!emit(rest.substr(0, open)))
            return false;
        const std::size_t close = rest.find(">>", open + 2);
        if (close == std::string_view::npos) {
            // A "<<" with no ">>" in the current text is no tag, so the rest goes out as it
            // stands.
            if (!emit(rest.substr(open)))
                return false;
            pos = end;
            continue;
        }
        const std::string_view tag = model::trim_whitespace(rest.substr(open + 2, close - open - 2));
        const std::size_t after = pos + close + 2;
        if (!tag.empty() && (tag[0] == '#' || tag[0] == '^')) {
            const std::string_view name = model::trim_whitespace(tag.substr(1));
            // Without a closing tag in range, the section runs to the end of the enclosing text.
            // Sections of the same name don't nest: the first closing tag of that name ends the
            // outer one.
            std::size_t body_end = end, resume = end;
            if (const auto c = closings.find(name, after, end)) {
                body_end = c->open;
                resume = c->after;
            }
            // A # section shows when its field has text, a ^ section when it has none. In
            // "<<#a>>x<</a>>y" the body spans 6 to 7 and the walk resumes at 13, so the result is
            // "xy" with text in a and "y" without.
            const bool shown = has_text(fields, name) == (tag[0] == '#');
            if (shown) {
                stack.push_back(Frame{end, resume});
                pos = after;
                end = body_end;
            } else {
                pos = resume;
            }
        } else if (!tag.empty() && tag[0] == '/') {
            // A body ends before its own closing tag, so one met here belongs to no section being
            // walked and prints nothing.
            pos = after;
        } else {
            // An unknown field prints nothing. A value goes out as it is, so tags inside it aren't
            // expanded.
            if (const auto v = field_text(fields, tag); v && !emit(*v))
                return false;
            pos = after;
        }
    }
}

// Needs at least one character after the #, and then only letters, digits, "-", "/" and "_":
// "#de/verb-1" passes, "#" and "##a" don't.
bool is_hashtag(std::string_view word) {
    if (word.size() < 2 || word[0] != '#')
        return false;
    std::size_t pos = 1;
    while (pos < word.size()) {
        const char32_t c = utf8::next(word, pos);
        if (c != '-' && c != '/' && c != '_' && !text::is_alphanumeric(c))
            return false;
    }
    return true;
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t pos = 0, start = std::string_view::npos;
    while (pos < line.size()) {
        // next() moves pos past the character, so this keeps its first byte and a word can end
        // just before the white space.
        const std::size_t at = pos;
        if (model::is_white_space(utf8::next(line, pos))) {
            if (start != std::string_view::npos)
                out.push_back(line.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos)
        out.push_back(line.substr(start));
    return out;
}

std::vector<std::string_view> lines(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t nl = s.find('\n', start);
        std::string_view line = s.substr(start, nl == std::string_view::npos ? s.npos : nl - start);
        // Drops a \r only where it stands before a \n. A final newline starts no further line, so
        // "a\r\nb\n" gives "a" and "b".
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos)
            break;
        start = nl + 1;
    }
    return out;
}

// Moves trailing lines of hashtags (and blank lines among them) into the tags.
std::string take_hashtag_lines(std::string_view body, std::vector<std::string>& tags) {
    std::vector<std::string_view> ls = lines(body);
    while (!ls.empty()) {
        const auto ws = words(ls.back());
        // A blank line has no words, and all_of holds for an empty range, so it goes too. Lines
        // are taken from the last upward: "Q\n#a #b\n\n#c" leaves "Q" and adds the tags c, a, b in
        // that order.
        if (!std::all_of(ws.begin(), ws.end(), is_hashtag))
            break;
        for (std::string_view w : ws)
            tags.emplace_back(w.substr(1));
        ls.pop_back();
    }
    std::string content;
    for (std::size_t i = 0; i < ls.size(); ++i) {
        if (i > 0)
            content += '\n';
        content.append(ls[i]);
    }
    content.resize(model::trim_whitespace_end(content).size());
    return content;
}

struct Gathered {
    std::size_t deck; // output deck
    const Value* card;
};

// Holds the state of one conversion. The pointers in templates and closings lead into the tree
// under root, which must stay unchanged until run returns. rendered and template_work add up over
// all cards, so the bounds apply to the export as a whole and not to a single card. run moves out
// away at the end, so a Converter serves one call.
struct Converter {
    const Value& root;
    std::deque<CardRecord> taken; // the cards taken while reading, by their `Taken` numbers
    Export out;
    std::unordered_map<std::string, const Value*> templates;
    std::vector<std::optional<std::string>> deck_templates; // per output deck
    std::size_t rendered = 0;
    std::uint64_t template_work = 0;
    std::unordered_map<const Value*, Closings> closings; // per template, found once

    // The record of a card met in the tree: taken while reading, or read from the tree now.
    CardRecord record(const Value& c) {
        if (const auto* t = c.as<Taken>()) {
            KESTRIN_ASSERT(t->index < taken.size(), "a card was taken by another reading");
            // Moves the record out, so its deck id can't be read afterwards; run has finished all
            // its deck_id calls before the first call here.
            return std::move(taken[t->index]);
        }
        return card_record(c);
    }

    std::optional<std::string> deck_id(const Value& c) const {
        if (const auto* t = c.as<Taken>()) {
            KESTRIN_ASSERT(t->index < taken.size(), "a card was taken by another reading");
            // card_record leaves the deck id out of a trashed card, so such a card gives nothing
            // here and run counts it as skipped.
            return taken[t->index].deck_id;
        }
        return id_text(c.get("deck-id"));
    }

    // Turns one record into a card in `dest`, or counts it as skipped when it is trashed or ends
    // up blank. The card's own template goes before its deck's; if the chosen one is unknown or
    // has no content, the card's own content is used. Passing a size bound is the one failure, and
    // it ends the whole import.
    Result<void> card(std::size_t deck, CardRecord c,
                      std::vector<std::pair<std::optional<std::string>, ExportCard>>& dest) {
        if (c.trashed) {
            ++out.skipped;
            return ok();
        }
        std::optional<std::string> template_id = std::move(c.template_id);
        if (!template_id)
            template_id = deck_templates[deck];
        const Value* tmpl = nullptr;
        if (template_id) {
            if (auto it = templates.find(*template_id);
                it != templates.end() && !model::trim_whitespace(str_at(*it->second, "content")).empty())
                tmpl = it->second;
        }
        std::string rendered_text;
        if (tmpl) {
            const std::string_view content = str_at(*tmpl, "content");
            const Value* fields = tmpl->get("fields");
            // Each template field is charged as 64 bytes of work, so a template with little text
            // but many fields also uses up the bound.
            template_work += content.size() + 64 * (fields ? fields->as_map().size() : 0);
            // What is left of the output bound shared by all cards; the min keeps the subtraction
            // from wrapping.
            const std::size_t room = MAX_RENDERED_BYTES - std::min(MAX_RENDERED_BYTES, rendered);
            auto found = closings.find(tmpl);
            if (found == closings.end())
                found = closings.emplace(tmpl, Closings(content)).first;
            if (template_work > MAX_TEMPLATE_WORK ||
                !render_into(rendered_text, content, found->second, field_table(std::move(c.fields), *tmpl),
                             room))
                return Error::invalid_params("the cards of this Mochi export are too large to import");
            rendered += rendered_text.size();
        } else {
            rendered_text = std::move(c.card.content);
        }
        const std::string_view body = model::trim_whitespace(rendered_text);
        if (body.empty()) {
            ++out.skipped;
            return ok();
        }
        ExportCard card = std::move(c.card);
        card.content = take_hashtag_lines(body, card.tags);
        dest.emplace_back(std::move(c.pos), std::move(card));
        return ok();
    }

    Result<Export> run(std::uint64_t attachments) {
        out.attachments = attachments;
        // Of two templates with the same id the later wins. One without an id can't be referred to
        // and is left out.
        for (const Value& t : list_at(root, "templates"))
            if (auto id = id_text(t.get("id")))
                templates[*id] = &t;

        const auto decks = list_at(root, "decks");
        std::vector<DeckLink> links;
        links.reserve(decks.size());
        for (std::size_t i = 0; i < decks.size(); ++i) {
            auto id = id_text(decks[i].get("id"));
            // A deck without an id is named after its position, the third one "deck-2", so that
            // its nested cards can still be matched to it through output_of.
            links.push_back(DeckLink{id ? std::move(*id) : "deck-" + std::to_string(i),
                                     id_text(decks[i].get("parent-id")), truthy(decks[i].get("trashed?"))});
        }
        const auto trashed = trashed_decks(links);

        std::unordered_map<std::string, std::size_t> output_of; // export id → output deck
        for (std::size_t i = 0; i < decks.size(); ++i) {
            if (trashed.contains(i)) {
                // Counts only the cards nested in the deck. Cards in the root list that name it
                // are counted below, where output_of doesn't know the id.
                out.skipped += list_at(decks[i], "cards").size();
                continue;
            }
            // The size before the push is the new deck's index, and deck_templates grows in the
            // same pass so that one index serves both. With the second of three decks trashed, the
            // third gets index 1.
            output_of[links[i].id] = out.decks.size();
            deck_templates.push_back(id_text(decks[i].get("template-id")));
            std::string name(model::trim_whitespace(str_at(decks[i], "name")));
            if (name.empty())
                name = "Untitled deck";
            out.decks.push_back(ExportDeck{links[i].id, std::move(name), links[i].parent_id, {}});
        }

        std::vector<Gathered> gathered;
        for (std::size_t j = 0; j < decks.size(); ++j) {
            const auto it = output_of.find(links[j].id);
            if (it == output_of.end())
                continue;
            for (const Value& c : list_at(decks[j], "cards"))
                gathered.push_back(Gathered{it->second, &c});
        }
        for (const Value& c : list_at(root, "cards")) {
            const auto id = deck_id(c);
            const auto it = id ? output_of.find(*id) : output_of.end();
            if (it == output_of.end()) {
                ++out.skipped;
                continue;
            }
            gathered.push_back(Gathered{it->second, &c});
        }

        std::vector<std::vector<std::pair<std::optional<std::string>, ExportCard>>> per_deck(
            out.decks.size());
        for (const Gathered& g : gathered)
            TRY(card(g.deck, record(*g.card), per_deck[g.deck]));
        for (std::size_t d = 0; d < out.decks.size(); ++d) {
            auto& cards = per_deck[d];
            // Cards with a position come first, in byte order of its text, and the rest follow.
            // Stable sorting keeps ties as they were gathered, nested cards before root ones.
            // Positions "b", none, "a" end up as "a", "b", none.
            std::stable_sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) {
                if (a.first && b.first)
                    return *a.first < *b.first;
                return a.first.has_value() && !b.first.has_value();
            });
            out.decks[d].cards.reserve(cards.size());
            for (auto& [pos, c] : cards)
                out.decks[d].cards.push_back(std::move(c));
        }
        return std::move(out);
    }
};

} // namespace

std::optional<std::string> field_text(const FieldTable& fields, std::string_view name) {
    // Treats the name as field_table treats the names it adds, trimmed and lower-cased, so " Front
    // " finds "front".
    const auto it = fields.find(model::to_lower(model::trim_whitespace(name)));
    if (it == fields.end())
        return std::nullopt;
    return it->second;
}

std::string render_template(std::string_view tmpl, const FieldTable& fields) {
    std::string out;
    render_into(out, tmpl, Closings(tmpl), fields, MAX_RENDERED_BYTES);
    return out;
}

std::optional<ExportReview> review_from_value(const Value& v) {
    if (!v.untagged().as<Map>())
        return std::nullopt;
    // A review without a readable date can't be placed in time, so it gives nothing and
    // card_record leaves it out.
    const Value* date = v.get("date");
    const auto at = date ? date->as_millis() : std::nullopt;
    if (!at)
        return std::nullopt;
    ExportReview r;
    r.reviewed_at = *at;
    const Value* remembered = v.get("remembered?");
    // A missing "remembered?" is treated like false and gives 1.
    r.rating = truthy(remembered) ? 3 : 1;
    if (const Value* d = v.get("duration"))
        if (const auto seconds = d->as_f64(); seconds && *seconds >= 0)
            r.duration_ms = saturating_i64(*seconds * 1000.0);
    return r;
}

std::unordered_set<std::size_t> trashed_decks(std::span<const DeckLink> decks) {
    std::unordered_map<std::string_view, std::size_t> position;
    // The keys are views of the ids in `decks`. Where an id is repeated, the later deck is the one
    // found as a parent.
    for (std::size_t i = 0; i < decks.size(); ++i)
        position[decks[i].id] = i;
    auto next = [&](std::size_t i) -> std::optional<std::size_t> {
        if (!decks[i].parent_id)
            return std::nullopt;
        const auto it = position.find(*decks[i].parent_id);
        if (it == position.end())
            return std::nullopt;
        return it->second;
    };
    // Each walk upward ends at a trashed deck (trashed), a deck without a known parent
    // or a cycle (kept). Every deck on a walk shares its end, so each is settled once.
    enum class Mark : std::uint8_t { Unknown, OnWalk, Kept, Trashed };
    std::vector<Mark> marks(decks.size(), Mark::Unknown);
    std::vector<std::size_t> walk;
    for (std::size_t start = 0; start < decks.size(); ++start) {
        walk.clear();
        std::optional<std::size_t> at = start;
        Mark result = Mark::Kept;
        while (at) {
            const Mark m = marks[*at];
            if (m == Mark::Kept || m == Mark::Trashed) {
                result = m;
                break;
            }
            // Earlier walks have replaced their OnWalk marks by now, so this mark can only come
            // from the current walk.
            if (m == Mark::OnWalk)
                break; // a cycle of parents
            marks[*at] = Mark::OnWalk;
            walk.push_back(*at);
            if (decks[*at].trashed) {
                result = Mark::Trashed;
                break;
            }
            at = next(*at);
        }
        // With deck 0 under 1, 1 under 2 and 2 trashed, the first walk passes 0, 1, 2 and marks
        // all three Trashed; the walks from 1 and 2 then stop at once. This keeps the total work
        // in line with the number of decks.
        for (std::size_t i : walk)
            marks[i] = result;
    }
    std::unordered_set<std::size_t> out;
    for (std::size_t i = 0; i < decks.size(); ++i)
        if (marks[i] == Mark::Trashed)
            out.insert(i);
    return out;
}

CardRecord card_record(const Value& c) {
    CardRecord r;
    r.trashed = truthy(c.get("trashed?"));
    // A trashed card is only counted.
    if (r.trashed)
        return r;
    r.template_id = id_text(c.get("template-id"));
    r.deck_id = id_text(c.get("deck-id"));
    r.pos = id_text(c.get("pos"));
    r.card.content = str_at(c, "content");
    r.fields = card_fields(c);
    for (const Value& t : list_at(c, "tags"))
        if (auto tag = id_text(t))
            r.card.tags.push_back(std::move(*tag));
    if (const Value* created = c.get("created-at"))
        r.card.created_at = created->as_millis();
    const auto reviews = list_at(c, "reviews");
    r.card.reviews.reserve(reviews.size());
    for (const Value& v : reviews)
        if (auto review = review_from_value(v))
            r.card.reviews.push_back(*review);
    // Puts the reviews in order of time; those with equal times stay in the order of the export.
    std::stable_sort(
        r.card.reviews.begin(), r.card.reviews.end(),
        [](const ExportReview& a, const ExportReview& b) { return a.reviewed_at < b.reviewed_at; });
    return r;
}

Taken CardRecords::take(const Value& card) {
    // A Taken is the index of its record, so the records must reach convert in this order with
    // none removed.
    KESTRIN_ASSERT(records.size() < UINT32_MAX, "more cards than a Taken can number");
    records.push_back(card_record(card));
    return Taken{static_cast<std::uint32_t>(records.size() - 1)};
}

Result<Export> convert(const Value& root, std::uint64_t attachments, std::deque<CardRecord> taken) {
    if (!root.as<Map>())
        return Error::invalid_params("this isn't a Mochi export");
    // The braces fill Converter's members in the order of their declaration, so a member added or
    // moved there must be matched here.
    return Converter{root, std::move(taken), {}, {}, {}, 0, 0, {}}.run(attachments);
}

} // namespace kestrin_core::import::mochi
