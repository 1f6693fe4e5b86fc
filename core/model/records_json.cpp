#include "core/model/records_json.hpp"

#include <string_view>

#include "core/json/value.hpp"

// The scheduler's records.
namespace kestrin_srs {

namespace json = kestrin_core::json;
using base::Result;

template <class Out>
void json_encode(Out& out, State s) {
    out.string(s.name());
}

template <class Out>
void json_encode(Out& out, const Schedule& s) {
    out.begin_object();
    out.member("state", s.state);
    out.member("due", s.due);
    out.member("stability", s.stability);
    out.member("difficulty", s.difficulty);
    out.member("reps", s.reps);
    out.member("lapses", s.lapses);
    out.member("last_review", s.last_review);
    out.end_object();
}

template void json_encode(json::Writer&, State);
template void json_encode(json::Builder&, State);
template void json_encode(json::Writer&, const Schedule&);
template void json_encode(json::Builder&, const Schedule&);

Result<void> json_decode(json::Decoder& in, State& s) {
    s = static_cast<State::Value>(TRY(in.variant(State::names)));
    return {};
}

Result<void> json_decode(json::Decoder& in, Schedule& s) {
    return in.record("Schedule", [&](json::Fields& f) {
        f.field("state", s.state);
        f.field("due", s.due);
        f.field("stability", s.stability);
        f.field("difficulty", s.difficulty);
        f.field("reps", s.reps);
        f.field("lapses", s.lapses);
        f.field("last_review", s.last_review);
    });
}

} // namespace kestrin_srs

namespace kestrin_core::model {

namespace {

// The members of the extended record, written at a view's own level.
template <class Out>
void deck_members(Out& out, const Deck& d) {
    out.member("id", d.id);
    out.member("name", d.name);
    out.member("parent_id", d.parent_id);
    out.member("created_at", d.created_at);
    out.member("updated_at", d.updated_at);
    out.member("deleted", d.deleted);
}

template <class Out>
void card_members(Out& out, const Card& c) {
    out.member("id", c.id);
    out.member("deck_id", c.deck_id);
    out.member("content", c.content);
    out.member("tags", c.tags);
    out.member("created_at", c.created_at);
    out.member("updated_at", c.updated_at);
    out.member("deleted", c.deleted);
}

template <class Out>
void review_members(Out& out, const Review& r) {
    out.member("id", r.id);
    out.member("card_id", r.card_id);
    out.member("rating", r.rating);
    out.member("reviewed_at", r.reviewed_at);
    out.member("duration_ms", r.duration_ms);
}

constexpr std::string_view change_expected = "adjacently tagged enum Change";

// The number of members of each kind's row: the length of its array form.
constexpr std::size_t row_members[] = {6, 7, 5};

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
        if (a && a->size() > row_members[kind] &&
            res.error().message ==
                "invalid length " + std::to_string(a->size()) + ", expected fewer elements in array")
            return json::fail::invalid_length(a->size(),
                                              std::to_string(row_members[kind]) + " elements in sequence");
    }
    return res;
}

Result<void> decode_change_object(json::Map& m, Change& c) {
    std::optional<std::size_t> kind;
    bool have_value = false;
    json::Value kept;
    while (auto key = TRY(m.next_key())) {
        if (*key == "kind") {
            if (kind)
                return json::fail::duplicate_field("kind");
            kind = TRY(m.value().variant(Change::kind_names));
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
    if (!kind)
        return json::fail::missing_field("kind");
    if (!have_value)
        return json::fail::missing_field("value");
    return {};
}

Result<void> decode_change_array(json::Seq& s, Change& c) {
    if (!TRY(s.next()))
        return json::fail::invalid_length(0, change_expected);
    std::size_t kind = TRY(s.element().identifier(Change::kind_names));
    if (!TRY(s.next()))
        return json::fail::invalid_length(1, change_expected);
    return decode_row(s.element(), kind, c);
}

} // namespace

template <class Out>
void json_encode(Out& out, const Deck& d) {
    out.begin_object();
    deck_members(out, d);
    out.end_object();
}

template <class Out>
void json_encode(Out& out, const Card& c) {
    out.begin_object();
    card_members(out, c);
    out.end_object();
}

template <class Out>
void json_encode(Out& out, const Review& r) {
    out.begin_object();
    review_members(out, r);
    out.end_object();
}

template <class Out>
void json_encode(Out& out, const CardView& v) {
    out.begin_object();
    card_members(out, v.card);
    out.member("sides", v.sides);
    out.member("schedule", v.schedule);
    out.end_object();
}

template <class Out>
void json_encode(Out& out, const ReviewView& v) {
    out.begin_object();
    review_members(out, v.review);
    out.member("remembered", v.remembered);
    out.member("interval_days", v.interval_days);
    out.member("schedule", v.schedule);
    out.end_object();
}

template <class Out>
void json_encode(Out& out, const CardHistory& h) {
    out.begin_object();
    out.member("card", h.card);
    out.member("reviews", h.reviews);
    out.end_object();
}

template <class Out>
void json_encode(Out& out, const DeckSummary& s) {
    out.begin_object();
    deck_members(out, s.deck);
    out.member("cards", s.cards);
    out.member("due", s.due);
    out.member("new", s.new_);
    out.end_object();
}

template <class Out>
void json_encode(Out& out, const Change& c) {
    out.begin_object();
    out.member("kind", c.kind_name());
    out.key("value");
    std::visit([&](const auto& row) { json_encode(out, row); }, c.value);
    out.end_object();
}

#define KESTRIN_RECORD_ENCODERS(Out)                                                                         \
    template void json_encode(Out&, const Deck&);                                                            \
    template void json_encode(Out&, const Card&);                                                            \
    template void json_encode(Out&, const Review&);                                                          \
    template void json_encode(Out&, const CardView&);                                                        \
    template void json_encode(Out&, const ReviewView&);                                                      \
    template void json_encode(Out&, const CardHistory&);                                                     \
    template void json_encode(Out&, const DeckSummary&);                                                     \
    template void json_encode(Out&, const Change&);
KESTRIN_RECORD_ENCODERS(json::Writer)
KESTRIN_RECORD_ENCODERS(json::Builder)
#undef KESTRIN_RECORD_ENCODERS

Result<void> json_decode(json::Decoder& in, Deck& d) {
    return in.record("Deck", [&](json::Fields& f) {
        f.field("id", d.id);
        f.field("name", d.name);
        f.field("parent_id", d.parent_id);
        f.field("created_at", d.created_at);
        f.field("updated_at", d.updated_at);
        f.field("deleted", d.deleted);
    });
}

Result<void> json_decode(json::Decoder& in, Card& c) {
    return in.record("Card", [&](json::Fields& f) {
        f.field("id", c.id);
        f.field("deck_id", c.deck_id);
        f.field("content", c.content);
        f.field("tags", c.tags);
        f.field("created_at", c.created_at);
        f.field("updated_at", c.updated_at);
        f.field("deleted", c.deleted);
    });
}

Result<void> json_decode(json::Decoder& in, Review& r) {
    return in.record("Review", [&](json::Fields& f) {
        f.field("id", r.id);
        f.field("card_id", r.card_id);
        f.field("rating", r.rating);
        f.field("reviewed_at", r.reviewed_at);
        f.field("duration_ms", r.duration_ms);
    });
}

Result<void> json_decode(json::Decoder& in, CardView& v) {
    return in.view("CardView", [&](json::Fields& f) {
        f.field("sides", v.sides);
        f.field("schedule", v.schedule);
        f.merged(v.card);
    });
}

Result<void> json_decode(json::Decoder& in, ReviewView& v) {
    return in.view("ReviewView", [&](json::Fields& f) {
        f.field("remembered", v.remembered);
        f.field("interval_days", v.interval_days);
        f.field("schedule", v.schedule);
        f.merged(v.review);
    });
}

Result<void> json_decode(json::Decoder& in, CardHistory& h) {
    return in.record("CardHistory", [&](json::Fields& f) {
        f.field("card", h.card);
        f.field("reviews", h.reviews);
    });
}

Result<void> json_decode(json::Decoder& in, DeckSummary& s) {
    return in.view("DeckSummary", [&](json::Fields& f) {
        f.field("cards", s.cards);
        f.field("due", s.due);
        f.field("new", s.new_);
        f.merged(s.deck);
    });
}

Result<void> json_decode(json::Decoder& in, Change& c) {
    if (TRY(in.shape()) == json::Decoder::Shape::array)
        return in.seq(change_expected, [&](json::Seq& s) { return decode_change_array(s, c); });
    return in.map(change_expected, [&](json::Map& m) { return decode_change_object(m, c); });
}

} // namespace kestrin_core::model
