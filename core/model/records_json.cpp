/*
 * Turns library records into JSON and back, as text or as a Value. Each plain record names its
 * members once, in a fields function, so the names and order there are the JSON form in both
 * directions. State and Change are handled by hand, one being a bare name and the other a tagged
 * row. For a Change the kind picks the record type, and a row that arrives before its kind is kept
 * until the kind is known.
 */
#include "core/model/records_json.hpp"

#include <string_view>

#include "core/json/fields.hpp"
#include "core/json/value.hpp"

// The scheduler's records.
namespace kestrin_srs {

namespace json = kestrin_core::json;
using base::Result;

template <class Out>
void json_encode(Out& out, State s) {
    out.string(s.name());
}

// The template body is in this file, so other files link against these two instantiations; another
// output type needs its own line.
template void json_encode(json::Writer&, State);
template void json_encode(json::Builder&, State);

Result<void> json_decode(json::Decoder& in, State& s) {
    // The position of the name in State::NAMES is cast to the enumerator, so the names must stand
    // in the order of the State values.
    s = static_cast<State::Value>(TRY(in.variant(State::NAMES)));
    return {};
}

template <class V>
void fields(V& v, Schedule& s) {
    v.field("state", s.state);
    v.field("due", s.due);
    v.field("stability", s.stability);
    v.field("difficulty", s.difficulty);
    v.field("reps", s.reps);
    v.field("lapses", s.lapses);
    v.field("last_review", s.last_review);
}
KESTRIN_JSON_RECORD(Schedule)

} // namespace kestrin_srs

namespace kestrin_core::model {

template <class V>
void fields(V& v, Deck& d) {
    v.field("id", d.id);
    v.field("name", d.name);
    v.field("parent_id", d.parent_id);
    v.field("created_at", d.created_at);
    v.field("updated_at", d.updated_at);
    v.field("deleted", d.deleted);
}
KESTRIN_JSON_RECORD(Deck)

template <class V>
void fields(V& v, Card& c) {
    v.field("id", c.id);
    v.field("deck_id", c.deck_id);
    v.field("content", c.content);
    v.field("tags", c.tags);
    v.field("created_at", c.created_at);
    v.field("updated_at", c.updated_at);
    v.field("deleted", c.deleted);
}
KESTRIN_JSON_RECORD(Card)

template <class V>
void fields(V& v, Review& r) {
    v.field("id", r.id);
    v.field("card_id", r.card_id);
    v.field("rating", r.rating);
    v.field("reviewed_at", r.reviewed_at);
    v.field("duration_ms", r.duration_ms);
}
KESTRIN_JSON_RECORD(Review)

// The views carry the members of the record they extend at their own level.
template <class V>
void fields(V& v, CardView& c) {
    v.merged(c.card);
    v.field("sides", c.sides);
    v.field("schedule", c.schedule);
}
KESTRIN_JSON_RECORD(CardView)

template <class V>
void fields(V& v, ReviewView& r) {
    v.merged(r.review);
    v.field("remembered", r.remembered);
    v.field("interval_days", r.interval_days);
    v.field("schedule", r.schedule);
}
KESTRIN_JSON_RECORD(ReviewView)

template <class V>
void fields(V& v, CardHistory& h) {
    v.field("card", h.card);
    v.field("reviews", h.reviews);
}
KESTRIN_JSON_RECORD(CardHistory)

template <class V>
void fields(V& v, DeckSummary& s) {
    v.merged(s.deck);
    v.field("cards", s.cards);
    v.field("due", s.due);
    // The field is new_ because new is a C++ keyword; the JSON name has no underscore.
    v.field("new", s.new_);
}
KESTRIN_JSON_RECORD(DeckSummary)

// ---- Change: {"kind": ..., "value": ...} ----

namespace {

constexpr std::string_view CHANGE_EXPECTED = "adjacently tagged enum Change";

// The length of a kind's row in its array form.
std::size_t row_members(std::size_t kind) {
    switch (kind) {
    case 0:
        return json::member_count<Deck>();
    case 1:
        return json::member_count<Card>();
    default:
        return json::member_count<Review>();
    }
}

// Kinds are numbered as in Change::value and KIND_NAMES: 0 deck, 1 card, 2 review. emplace
// replaces whatever c held before the read starts, so a failed read still leaves c changed.
Result<void> decode_row(json::Decoder& in, std::size_t kind, Change& c) {
    switch (kind) {
    case 0:
        return json::decode_value(in, c.value.emplace<Deck>());
    case 1:
        return json::decode_value(in, c.value.emplace<Card>());
    default:
        return json::decode_value(in, c.value.emplace<Review>());
    }
}

// A row that came before its kind and was kept as a value. An array form that runs long
// is reported against the elements the row took.
Result<void> decode_kept_row(const json::Value& kept, std::size_t kind, Change& c) {
    json::Decoder in(kept);
    auto res = decode_row(in, kind, c);
    if (!res) {
        const json::Array* a = kept.as_array();
        const std::size_t members = row_members(kind);
        // Only the exact message tells this failure from others in the row, so the text must match
        // the reader's wording. A review has 5 members: kept as an array of 7, it is reported as
        // length 7 where 5 elements were expected.
        if (a && a->size() > members &&
            res.error().message ==
                "invalid length " + std::to_string(a->size()) + ", expected fewer elements in array")
            return json::fail::invalid_length(a->size(), std::to_string(members) + " elements in sequence");
    }
    return res;
}

// Accepts kind and value in either order and decodes the row once both are there. Unlike
// json::parse, where the last of a repeated key wins, a repeated kind or value is an error.
Result<void> decode_change_object(json::Map& m, Change& c) {
    std::optional<std::size_t> kind;
    bool have_value = false;
    json::Value kept;
    while (auto key = TRY(m.next_key())) {
        if (*key == "kind") {
            if (kind)
                return json::fail::duplicate_field("kind");
            kind = TRY(m.value().variant(Change::KIND_NAMES));
            if (have_value)
                TRY(decode_kept_row(kept, *kind, c));
        } else if (*key == "value") {
            if (have_value)
                return json::fail::duplicate_field("value");
            have_value = true;
            if (kind)
                TRY(decode_row(m.value(), *kind, c));
            else
                TRY(m.value().read(kept));
        }
        // Any other member is skipped by the next next_key().
    }
    // Kind is checked first, so an empty object reports the missing kind. A value without a kind
    // also ends here, kept but never decoded as a row.
    if (!kind)
        return json::fail::missing_field("kind");
    if (!have_value)
        return json::fail::missing_field("value");
    return {};
}

// The array form holds the kind and then the row; one that ends early is reported with the 0 or 1
// elements found.
Result<void> decode_change_array(json::Seq& s, Change& c) {
    if (!TRY(s.next()))
        return json::fail::invalid_length(0, CHANGE_EXPECTED);
    std::size_t kind = TRY(s.element().identifier(Change::KIND_NAMES));
    if (!TRY(s.next()))
        return json::fail::invalid_length(1, CHANGE_EXPECTED);
    return decode_row(s.element(), kind, c);
}

} // namespace

template <class Out>
void json_encode(Out& out, const Change& c) {
    out.begin_object();
    // The kind goes out before the value, so a reader of the text can decode the row directly
    // instead of keeping it first.
    out.member("kind", c.kind_name());
    out.key("value");
    std::visit([&](const auto& row) { json_encode(out, row); }, c.value);
    out.end_object();
}

template void json_encode(json::Writer&, const Change&);
template void json_encode(json::Builder&, const Change&);

Result<void> json_decode(json::Decoder& in, Change& c) {
    if (TRY(in.shape()) == json::Decoder::Shape::Array)
        return in.seq(CHANGE_EXPECTED, [&](json::Seq& s) { return decode_change_array(s, c); });
    return in.map(CHANGE_EXPECTED, [&](json::Map& m) { return decode_change_object(m, c); });
}

} // namespace kestrin_core::model
