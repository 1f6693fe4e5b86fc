// JSON forms of the library records: both key orders, nulls, the views' merged members,
// and the exact messages of a failed decode from text and from a parsed value.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/model/records_json.hpp"
#include "core/tests/input/records_test_util.hpp"

namespace kestrin_core {
namespace {

using namespace model;
using records_test::DecodeCase;
using records_test::expect_text_decodes;
using records_test::expect_value_decodes;
using records_test::outcome;
using records_test::via_text;
using records_test::via_value;

// The initializers follow field order: id, name, parent_id, created_at, updated_at, deleted. The
// quotes inside the name make the writer escape them.
const Deck TOP_DECK{"01D", "Spanish \"verbs\"", std::nullopt, 1000, 2000, false};
const Deck SUB_DECK{"01E", "Irregular", "01D", 1001, 2001, true};
// The content mixes a tab, a newline and a two-byte UTF-8 character: control characters must come
// out as escapes, the UTF-8 bytes unchanged. A hex escape takes in any hex digits that follow it,
// so keep a backslash or a quote after \xa9 when editing these strings.
const Card CARD{"01C", "01D", "q\t\xc3\xa9\n---\na", {"lang", "verbs"}, 10, 20, false};
const Card BARE_CARD{"01F", "01D", "", {}, 11, 21, true};
const Review REVIEW{"01R", "01C", 3, 30, 1200};
// Has no duration, which is written as an explicit null and not left out.
const Review UNMEASURED{"01S", "01C", 1, 31, std::nullopt};
// Whole-valued doubles such as 5.0 must keep their decimal part when written, which sets them
// apart from the integer fields beside them.
const Schedule SCHEDULE{State::Review, 86400000, 2.5, 5.0, 3, 1, 30};
const Schedule FRESH{State::New, 0, 0.0, 0.0, 0, 0, std::nullopt};

// Every record in field order (as written straight to text) and in key order (as built
// into a value, which is how every core reply is written).
TEST(RecordJson, WritesFieldOrderAsTextAndKeyOrderAsValue) {
    // The sides are given by hand and not split from the card's content, so the test covers only
    // how a view is written. In text the card's own members come first and the view's extra ones
    // follow; as a value they are sorted in among each other.
    const CardView view{CARD, {"q\t\xc3\xa9", "a"}, SCHEDULE};
    const ReviewView rv{UNMEASURED, false, 0, FRESH};
    // The JSON is produced while the table is being initialized, and the loop below only compares
    // strings. The want_ views point at string literals, so they stay valid throughout. The
    // largest unsigned 64-bit count, 18446744073709551615, checks that such numbers aren't forced
    // through a signed type or a double.
    const struct {
        const char* what;
        std::string text;
        std::string value;
        std::string_view want_text;
        std::string_view want_value;
    } cases[] = {
        {"deck at top level", json::to_text(TOP_DECK), json::to_text(json::to_value(TOP_DECK)),
         R"({"id":"01D","name":"Spanish \"verbs\"","parent_id":null,"created_at":1000,"updated_at":2000,"deleted":false})",
         R"({"created_at":1000,"deleted":false,"id":"01D","name":"Spanish \"verbs\"","parent_id":null,"updated_at":2000})"},
        {"deleted sub-deck", json::to_text(SUB_DECK), json::to_text(json::to_value(SUB_DECK)),
         R"({"id":"01E","name":"Irregular","parent_id":"01D","created_at":1001,"updated_at":2001,"deleted":true})",
         R"({"created_at":1001,"deleted":true,"id":"01E","name":"Irregular","parent_id":"01D","updated_at":2001})"},
        {"card", json::to_text(CARD), json::to_text(json::to_value(CARD)),
         "{\"id\":\"01C\",\"deck_id\":\"01D\",\"content\":\"q\\t\xc3\xa9\\n---\\na\",\"tags\":[\"lang\","
         "\"verbs\"],"
         "\"created_at\":10,\"updated_at\":20,\"deleted\":false}",
         "{\"content\":\"q\\t\xc3\xa9\\n---\\na\",\"created_at\":10,\"deck_id\":\"01D\",\"deleted\":false,"
         "\"id\":\"01C\",\"tags\":[\"lang\",\"verbs\"],\"updated_at\":20}"},
        {"card without tags", json::to_text(BARE_CARD), json::to_text(json::to_value(BARE_CARD)),
         R"({"id":"01F","deck_id":"01D","content":"","tags":[],"created_at":11,"updated_at":21,"deleted":true})",
         R"({"content":"","created_at":11,"deck_id":"01D","deleted":true,"id":"01F","tags":[],"updated_at":21})"},
        {"review", json::to_text(REVIEW), json::to_text(json::to_value(REVIEW)),
         R"({"id":"01R","card_id":"01C","rating":3,"reviewed_at":30,"duration_ms":1200})",
         R"({"card_id":"01C","duration_ms":1200,"id":"01R","rating":3,"reviewed_at":30})"},
        {"unmeasured review", json::to_text(UNMEASURED), json::to_text(json::to_value(UNMEASURED)),
         R"({"id":"01S","card_id":"01C","rating":1,"reviewed_at":31,"duration_ms":null})",
         R"({"card_id":"01C","duration_ms":null,"id":"01S","rating":1,"reviewed_at":31})"},
        {"schedule", json::to_text(SCHEDULE), json::to_text(json::to_value(SCHEDULE)),
         R"({"state":"review","due":86400000,"stability":2.5,"difficulty":5.0,"reps":3,"lapses":1,"last_review":30})",
         R"({"difficulty":5.0,"due":86400000,"lapses":1,"last_review":30,"reps":3,"stability":2.5,"state":"review"})"},
        {"new schedule", json::to_text(FRESH), json::to_text(json::to_value(FRESH)),
         R"({"state":"new","due":0,"stability":0.0,"difficulty":0.0,"reps":0,"lapses":0,"last_review":null})",
         R"({"difficulty":0.0,"due":0,"lapses":0,"last_review":null,"reps":0,"stability":0.0,"state":"new"})"},
        {"card view", json::to_text(view), json::to_text(json::to_value(view)),
         "{\"id\":\"01C\",\"deck_id\":\"01D\",\"content\":\"q\\t\xc3\xa9\\n---\\na\",\"tags\":[\"lang\","
         "\"verbs\"],"
         "\"created_at\":10,\"updated_at\":20,\"deleted\":false,\"sides\":[\"q\\t\xc3\xa9\",\"a\"],"
         "\"schedule\":"
         "{\"state\":\"review\",\"due\":86400000,\"stability\":2.5,\"difficulty\":5.0,\"reps\":3,\"lapses\":"
         "1,"
         "\"last_review\":30}}",
         "{\"content\":\"q\\t\xc3\xa9\\n---\\na\",\"created_at\":10,\"deck_id\":\"01D\",\"deleted\":false,"
         "\"id\":\"01C\",\"schedule\":{\"difficulty\":5.0,\"due\":86400000,\"lapses\":1,\"last_review\":30,"
         "\"reps\":3,\"stability\":2.5,\"state\":\"review\"},\"sides\":[\"q\\t\xc3\xa9\",\"a\"],\"tags\":["
         "\"lang\","
         "\"verbs\"],\"updated_at\":20}"},
        {"review view", json::to_text(rv), json::to_text(json::to_value(rv)),
         R"({"id":"01S","card_id":"01C","rating":1,"reviewed_at":31,"duration_ms":null,"remembered":false,)"
         R"("interval_days":0,"schedule":{"state":"new","due":0,"stability":0.0,"difficulty":0.0,"reps":0,)"
         R"("lapses":0,"last_review":null}})",
         R"({"card_id":"01C","duration_ms":null,"id":"01S","interval_days":0,"rating":1,"remembered":false,)"
         R"("reviewed_at":31,"schedule":{"difficulty":0.0,"due":0,"lapses":0,"last_review":null,"reps":0,)"
         R"("stability":0.0,"state":"new"}})"},
        {"history", json::to_text(CardHistory{{BARE_CARD, {""}, FRESH}, {}}),
         json::to_text(json::to_value(CardHistory{{BARE_CARD, {""}, FRESH}, {}})),
         R"({"card":{"id":"01F","deck_id":"01D","content":"","tags":[],"created_at":11,"updated_at":21,)"
         R"("deleted":true,"sides":[""],"schedule":{"state":"new","due":0,"stability":0.0,"difficulty":0.0,)"
         R"("reps":0,"lapses":0,"last_review":null}},"reviews":[]})",
         R"({"card":{"content":"","created_at":11,"deck_id":"01D","deleted":true,"id":"01F","schedule":)"
         R"({"difficulty":0.0,"due":0,"lapses":0,"last_review":null,"reps":0,"stability":0.0,"state":"new"},)"
         R"("sides":[""],"tags":[],"updated_at":21},"reviews":[]})"},
        {"deck summary", json::to_text(DeckSummary{SUB_DECK, 12, 3, 18446744073709551615ull}),
         json::to_text(json::to_value(DeckSummary{SUB_DECK, 12, 3, 18446744073709551615ull})),
         R"({"id":"01E","name":"Irregular","parent_id":"01D","created_at":1001,"updated_at":2001,"deleted":true,)"
         R"("cards":12,"due":3,"new":18446744073709551615})",
         R"({"cards":12,"created_at":1001,"deleted":true,"due":3,"id":"01E","name":"Irregular",)"
         R"("new":18446744073709551615,"parent_id":"01D","updated_at":2001})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, c.want_text) << c.what;
        EXPECT_EQ(c.value, c.want_value) << c.what;
    }
}

// JSON has no spelling for NaN or infinity, so both writing paths put null in their place. These
// records are therefore kept out of the round-trip test, where the numbers are finite.
TEST(RecordJson, NonFiniteNumbersAreWrittenAsNull) {
    Schedule s = FRESH;
    s.stability = std::numeric_limits<double>::quiet_NaN();
    s.difficulty = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(
        json::to_text(s),
        R"({"state":"new","due":0,"stability":null,"difficulty":null,"reps":0,"lapses":0,"last_review":null})");
    EXPECT_EQ(
        json::to_text(json::to_value(s)),
        R"({"difficulty":null,"due":0,"lapses":0,"last_review":null,"reps":0,"stability":null,"state":"new"})");
}

TEST(RecordJson, ChangesWriteKindThenTheRowInFieldOrder) {
    // A change is built from the row alone, and its kind follows from the row's type. The nested
    // row keeps field order, with kind written ahead of value so that a reader knows the type
    // before it meets the row.
    const struct {
        Change change;
        std::string_view text;
    } cases[] = {
        {{TOP_DECK},
         R"({"kind":"deck","value":{"id":"01D","name":"Spanish \"verbs\"","parent_id":null,"created_at":1000,)"
         R"("updated_at":2000,"deleted":false}})"},
        {{BARE_CARD},
         R"({"kind":"card","value":{"id":"01F","deck_id":"01D","content":"","tags":[],"created_at":11,)"
         R"("updated_at":21,"deleted":true}})"},
        {{UNMEASURED},
         R"({"kind":"review","value":{"id":"01S","card_id":"01C","rating":1,"reviewed_at":31,"duration_ms":null}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::to_text(c.change), c.text);
        // Both reading paths give the change back.
        EXPECT_EQ(*via_text<Change>(c.text), c.change) << c.text;
        EXPECT_EQ(*via_value<Change>(c.text), c.change) << c.text;
    }
}

TEST(RecordJson, EveryRecordReadsBackWhatItWrote) {
    // These sides differ from the ones the writing test gives for the same card: they are plain
    // data that must come back as they went in.
    const CardView view{CARD, {"q", "a"}, SCHEDULE};
    const CardHistory history{view, {{REVIEW, true, 1, SCHEDULE}, {UNMEASURED, false, 0, FRESH}}};
    const DeckSummary summary{TOP_DECK, 1, 2, 3};

    // Takes one record through three routes: straight from a value, from that value's text in key
    // order, and from the record's own text in field order. Passing all three shows that reading
    // doesn't depend on the order of members.
    auto round_trip = [](const auto& record) {
        using T = std::decay_t<decltype(record)>;
        // The decayed type drops the const reference of the parameter, which leaves the record
        // type the decoders must be given.
        auto value = json::to_value(record);
        EXPECT_EQ(*json::from_value<T>(value), record) << json::to_text(record);
        EXPECT_EQ(*json::from_text<T>(json::to_text(value)), record) << json::to_text(record);
        EXPECT_EQ(*json::from_text<T>(json::to_text(record)), record) << json::to_text(record);
    };
    round_trip(TOP_DECK);
    round_trip(SUB_DECK);
    round_trip(CARD);
    round_trip(BARE_CARD);
    round_trip(REVIEW);
    round_trip(UNMEASURED);
    round_trip(SCHEDULE);
    round_trip(FRESH);
    round_trip(view);
    round_trip(history);
    round_trip(summary);
}

TEST(RecordJson, DeckDecodes) {
    // An object may leave out parent_id, but the array form is positional and needs all six
    // places, with null standing for no parent. The number cases sit on the edge of i64:
    // 9223372036854775808 is one too many and fails as a value, while -9223372036854775808 is the
    // minimum and passes, so that case fails only later, at deleted.
    const DecodeCase cases[] = {
        {R"({"id":"a","name":"n","created_at":1,"updated_at":2,"deleted":false})", "ok"},
        {R"({"id":"a","name":"n","parent_id":null,"created_at":1,"updated_at":2,"deleted":false})", "ok"},
        {R"(["a","n",null,1,2,false])", "ok"},
        {R"(["a","n",null,1,2])", "invalid length 5, expected struct Deck with 6 elements"},
        {R"(["a","n",null,1,2,false,7])", "invalid length 7, expected fewer elements in array"},
        {R"({"id":"a","name":"n","created_at":1,"updated_at":2})", "missing field `deleted`"},
        // Missing members are reported in field order, whatever order the keys came in.
        {R"({"deleted":true,"created_at":1})", "missing field `id`"},
        {R"({"id":"a","name":"n","parent_id":5,"created_at":1,"updated_at":2,"deleted":false})",
         "invalid type: integer `5`, expected a string"},
        {R"({"id":"a","name":"n","created_at":1.5,"updated_at":2,"deleted":false})",
         "invalid type: floating point `1.5`, expected i64"},
        {R"({"id":"a","name":"n","created_at":9223372036854775808,"updated_at":2,"deleted":false})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"id":"a","name":"n","created_at":-9223372036854775808,"updated_at":2,"deleted":0})",
         "invalid type: integer `0`, expected a boolean"},
        {R"("deck")", "invalid type: string \"deck\", expected struct Deck"},
        {"null", "invalid type: null, expected struct Deck"},
        {"true", "invalid type: boolean `true`, expected struct Deck"},
    };
    expect_value_decodes<Deck>(cases);

    // An unknown member is skipped even when it holds nested data, and the absent parent_id
    // becomes an empty optional.
    auto top =
        via_value<Deck>(R"({"id":"a","name":"n","created_at":1,"updated_at":2,"deleted":false,"x":[{}]})");
    ASSERT_TRUE(top);
    EXPECT_FALSE(top->parent_id);
}

TEST(RecordJson, CardAndReviewDecodes) {
    // Unknown members are ignored, but tags must be present even when empty, and null doesn't
    // stand in for a string. A bad tag is reported by its own type, a bad list as not being a
    // sequence.
    const DecodeCase cards[] = {
        {R"({"id":"a","deck_id":"d","content":"c","tags":[],"created_at":1,"updated_at":2,"deleted":false,"color":"red"})",
         "ok"},
        {R"({"id":"a","deck_id":"d","content":"c","created_at":1,"updated_at":2,"deleted":false})",
         "missing field `tags`"},
        {R"({"id":"a","deck_id":"d","content":null,"tags":[],"created_at":1,"updated_at":2,"deleted":false})",
         "invalid type: null, expected a string"},
        {R"({"id":"a","deck_id":"d","content":"c","tags":[1],"created_at":1,"updated_at":2,"deleted":false})",
         "invalid type: integer `1`, expected a string"},
        {R"({"id":"a","deck_id":"d","content":"c","tags":"x","created_at":1,"updated_at":2,"deleted":false})",
         "invalid type: string \"x\", expected a sequence"},
        {R"(["a","d","c",[],1,2])", "invalid length 6, expected struct Card with 7 elements"},
    };
    expect_value_decodes<Card>(cards);

    // Here duration_ms may be missing from an object but not from an array, where four elements
    // are too few and a fifth of null is fine. The rating must be written as an integer within 0
    // to 255: 256 and -1 fail as values, while 3.0 fails as a type although it is whole. The same
    // holds for 1e3, which is read as the double 1000.0.
    const DecodeCase reviews[] = {
        {R"({"id":"r","card_id":"c","rating":4,"reviewed_at":1})", "ok"},
        {R"(["r","c",1,1,null])", "ok"},
        {R"(["r","c",1,1])", "invalid length 4, expected struct Review with 5 elements"},
        {R"({"id":"r","card_id":"c","rating":256,"reviewed_at":1})",
         "invalid value: integer `256`, expected u8"},
        {R"({"id":"r","card_id":"c","rating":-1,"reviewed_at":1})",
         "invalid value: integer `-1`, expected u8"},
        {R"({"id":"r","card_id":"c","rating":3.0,"reviewed_at":1})",
         "invalid type: floating point `3.0`, expected u8"},
        {R"({"id":"r","card_id":"c","rating":2.5,"reviewed_at":1})",
         "invalid type: floating point `2.5`, expected u8"},
        {R"({"id":"r","card_id":"c","rating":"3","reviewed_at":1})",
         "invalid type: string \"3\", expected u8"},
        {R"({"id":"r","card_id":"c","rating":1,"reviewed_at":1,"duration_ms":1e3})",
         "invalid type: floating point `1000.0`, expected i64"},
    };
    expect_value_decodes<Review>(reviews);

    auto r = via_value<Review>(R"(["r","c",1,1,null])");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->duration_ms);
}

TEST(RecordJson, ScheduleAndStateDecodes) {
    // Pastes the state in as raw JSON, so the caller supplies the quotes of a string and can also
    // pass a map, a number or null.
    auto with_state = [](std::string_view state) {
        return R"({"state":)" + std::string(state) +
               R"(,"due":1,"stability":5,"difficulty":1.5,"reps":0,"lapses":0,"last_review":null})";
    };
    // A state may be a plain name or a map of one name to null. Names are case sensitive, and the
    // map form gives the same message for an unknown one. The reps case uses 4294967296, one more
    // than a 32-bit unsigned number can hold.
    const struct {
        std::string json;
        std::string_view message;
    } cases[] = {
        {with_state(R"("relearning")"), "ok"},
        {with_state(R"({"review":null})"), "ok"},
        {with_state(R"("Review")"),
         "unknown variant `Review`, expected one of `new`, `learning`, `review`, `relearning`"},
        {with_state(R"({"Review":null})"),
         "unknown variant `Review`, expected one of `new`, `learning`, `review`, `relearning`"},
        {with_state(R"({"review":1})"), "invalid type: integer `1`, expected unit"},
        {with_state(R"({})"), "invalid value: map, expected map with a single key"},
        {with_state(R"({"new":null,"review":null})"), "invalid value: map, expected map with a single key"},
        {with_state("2"), "invalid type: integer `2`, expected string or map"},
        {with_state("null"), "invalid type: null, expected string or map"},
        {R"({"state":"new","due":1,"stability":1,"difficulty":1,"reps":4294967296,"lapses":0})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"state":"new","due":1,"stability":"x","difficulty":1,"reps":1,"lapses":0})",
         "invalid type: string \"x\", expected f64"},
        {R"({"state":"new","due":1,"stability":1,"difficulty":1,"reps":1})", "missing field `lapses`"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(via_value<Schedule>(c.json)), c.message) << c.json;

    // The map form must give the same state as the plain name, which the message table alone can't
    // show since it sees only "ok".
    auto s = via_value<Schedule>(with_state(R"({"review":null})"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->state, State::Review);
    EXPECT_EQ(s->stability, 5.0); // an integer reads as a double
    EXPECT_FALSE(s->last_review);
}

constexpr std::string_view SCHEDULE_JSON =
    R"({"state":"new","due":0,"stability":0,"difficulty":0,"reps":0,"lapses":0,"last_review":null})";

// Builds a complete card view without the members named in drop, a comma-separated list with no
// spaces. An empty list keeps all nine. For "schedule,id" the inner loop takes "schedule" from 0
// to 8, then "id" from 9 to 11, and stops at 12.
std::string card_view_json(std::string_view drop) {
    std::string members[] = {
        R"("id":"a")",        R"("deck_id":"d")",  R"("content":"q")",
        R"("tags":[])",       R"("created_at":1)", R"("updated_at":2)",
        R"("deleted":false)", R"("sides":["q"])",  R"("schedule":)" + std::string(SCHEDULE_JSON),
    };
    std::string out = "{";
    for (auto& m : members) {
        bool dropped = false;
        for (std::size_t start = 0; start < drop.size();) {
            auto end = drop.find(',', start);
            // The last name has no comma after it. Without this, end + 1 would wrap around to 0
            // and the scan would start over without end.
            if (end == std::string_view::npos)
                end = drop.size();
            // The quotes on both sides make the whole name match, so a name can't drop a member
            // that merely begins with the same letters.
            if (m.starts_with("\"" + std::string(drop.substr(start, end - start)) + "\""))
                dropped = true;
            start = end + 1;
        }
        if (dropped)
            continue;
        // Looks at what has been written, not at the position in the list: when id is dropped,
        // deck_id becomes the first member and must not get a comma.
        if (out.size() > 1)
            out += ',';
        out += m;
    }
    return out + "}";
}

TEST(RecordJson, ViewsCheckTheirOwnMembersBeforeTheMergedRecord) {
    // Cases that drop two members show which check comes first: without schedule and id the error
    // names schedule, and without sides and content it names sides. Only when the view's own
    // members are complete is the card looked at. Unlike a plain card, a view has no array form,
    // even with its values in the right order.
    const struct {
        std::string json;
        std::string_view message;
    } card_views[] = {
        {card_view_json(""), "ok"},
        {card_view_json("schedule,id"), "missing field `schedule`"},
        {card_view_json("id"), "missing field `id`"},
        {card_view_json("sides,content"), "missing field `sides`"},
        {R"(["a","d","q",[],1,2,false,["q"],)" + std::string(SCHEDULE_JSON) + "]",
         "invalid type: sequence, expected struct CardView"},
        {"7", "invalid type: integer `7`, expected struct CardView"},
    };
    for (const auto& c : card_views)
        EXPECT_EQ(outcome(via_value<CardView>(c.json)), c.message) << c.json;

    // A rating of 300 doesn't fit its type, yet the missing schedule is reported, because the
    // merged review is decoded last. In the same way a bad remembered is reported although id and
    // card_id are missing too. Negative intervals are accepted, and the nested schedule may leave
    // out last_review.
    const DecodeCase review_views[] = {
        {R"({"id":"r","card_id":"c","rating":3,"reviewed_at":5,"duration_ms":null,"remembered":true,)"
         R"("interval_days":-2,"schedule":{"state":"new","due":0,"stability":0,"difficulty":0,"reps":0,"lapses":0}})",
         "ok"},
        {R"({"rating":3,"remembered":true,"interval_days":2})", "missing field `schedule`"},
        {R"({"rating":300,"remembered":true,"interval_days":2})", "missing field `schedule`"},
        {R"({"rating":3,"remembered":"yes","interval_days":2})",
         "invalid type: string \"yes\", expected a boolean"},
        {R"([])", "invalid type: sequence, expected struct ReviewView"},
    };
    expect_value_decodes<ReviewView>(review_views);

    // The counts are unsigned, so -1 is an invalid value, and it is reported before the absent id.
    // Once the three counts are read, the deck's members are checked in field order: with only id
    // present, name is the first one missing.
    const DecodeCase summaries[] = {
        {R"({"id":"a","name":"n","parent_id":null,"created_at":1,"updated_at":2,"deleted":false,"cards":1,)"
         R"("due":0,"new":2})",
         "ok"},
        {R"({"id":"a","name":"n","created_at":1,"updated_at":2,"deleted":false,"cards":1,"due":0})",
         "missing field `new`"},
        {R"({"cards":1,"due":-1,"new":2})", "invalid value: integer `-1`, expected u64"},
        {R"({"cards":1,"due":0,"new":2,"id":"a"})", "missing field `name`"},
    };
    expect_value_decodes<DeckSummary>(summaries);
}

TEST(RecordJson, HistoryDecodes) {
    // A history can be written as an array of two, although the card view inside it can't be an
    // array itself. Elements are decoded as they are reached, so [1] fails on the type of its
    // first element and not on the length.
    const DecodeCase cases[] = {
        {R"({"card":5,"reviews":[]})", "invalid type: integer `5`, expected struct CardView"},
        {R"({"reviews":[]})", "missing field `card`"},
        {R"([])", "invalid length 0, expected struct CardHistory with 2 elements"},
        {R"([1])", "invalid type: integer `1`, expected struct CardView"},
    };
    expect_value_decodes<CardHistory>(cases);
}

// A std::string and not a view, so that the cases below can join it to raw literals with +. It is
// 84 characters long, and the columns expected further down depend on that: changing the row moves
// them.
const std::string DECK_ROW =
    R"({"id":"a","name":"n","parent_id":null,"created_at":1,"updated_at":2,"deleted":false})";
const std::string REVIEW_ROW = R"({"id":"r","card_id":"c","rating":3,"reviewed_at":5,"duration_ms":null})";

// The failures both reading paths share; from text they carry a position too.
TEST(RecordJson, ChangeDecodesTheSameFromValueAndText) {
    // A change is an object with kind and value in either order, or an array of the two. In an
    // object the kind may also be a map such as {"deck":null}, but in an array that form is
    // refused. When both members are missing, kind is the one named. A row of the wrong type fails
    // on the first field it lacks: a review read as a card has an id, so the message names
    // deck_id.
    const struct {
        std::string json;
        std::string_view message;
    } cases[] = {
        {R"({"kind":"deck","value":)" + DECK_ROW + "}", "ok"},
        {R"({"value":)" + DECK_ROW + R"(,"kind":"deck"})", "ok"},
        {R"({"kind":{"deck":null},"value":)" + DECK_ROW + "}", "ok"},
        {R"({"v":2,"kind":"review","x":{"y":[1,{"z":null}]},"value":)" + REVIEW_ROW + "}", "ok"},
        {R"(["review",)" + REVIEW_ROW + "]", "ok"},
        {R"(["deck",["a","n",null,1,2,false]])", "ok"},
        {R"({"kind":"deck"})", "missing field `value`"},
        {R"({"value":)" + DECK_ROW + "}", "missing field `kind`"},
        {R"({})", "missing field `kind`"},
        {R"({"other":1})", "missing field `kind`"},
        {R"({"kind":"Card","value":{}})", "unknown variant `Card`, expected one of `deck`, `card`, `review`"},
        {R"({"kind":"cards","value":{}})",
         "unknown variant `cards`, expected one of `deck`, `card`, `review`"},
        {R"({"kind":"card","value":{"id":"a","deck_id":"d","tags":[],"created_at":1,"updated_at":2,"deleted":false}})",
         "missing field `content`"},
        {R"({"kind":"card","value":)" + REVIEW_ROW + "}", "missing field `deck_id`"},
        {R"({"kind":"deck","value":5})", "invalid type: integer `5`, expected struct Deck"},
        {R"({"kind":{"card":0},"value":{}})", "invalid type: integer `0`, expected unit"},
        {R"(["review"])", "invalid length 1, expected adjacently tagged enum Change"},
        {R"([])", "invalid length 0, expected adjacently tagged enum Change"},
        {R"([{"card":null},{}])", "invalid type: map, expected variant identifier"},
        {R"(["deck",)" + REVIEW_ROW + "]", "missing field `name`"},
        {R"("deck")", "invalid type: string \"deck\", expected adjacently tagged enum Change"},
        {R"(12)", "invalid type: integer `12`, expected adjacently tagged enum Change"},
        {R"(null)", "invalid type: null, expected adjacently tagged enum Change"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(via_value<Change>(c.json)), c.message) << c.json;
        // Text errors carry the same message followed by a position. Only the beginning is
        // compared, up to the word column, so the table needs no column numbers; it does need each
        // input to stay on a single line.
        auto text = outcome(via_text<Change>(c.json));
        if (c.message == "ok")
            EXPECT_EQ(text, "ok") << c.json;
        else
            EXPECT_TRUE(text.starts_with(std::string(c.message) + " at line 1 column ")) << c.json << "\n"
                                                                                         << text;
    }
}

// The two paths differ where the text holds more than a value keeps.
TEST(RecordJson, ChangeDecodesByPath) {
    // Inputs on which the two paths disagree. A parsed value has already merged repeated keys, so
    // the decoder can't see them, while the text reader meets both and stops at the second.
    const std::string kind_twice = R"({"kind":"review","kind":"deck","value":)" + DECK_ROW + "}";
    const std::string value_twice =
        R"({"value":)" + DECK_ROW + R"(,"value":)" + DECK_ROW + R"(,"kind":"deck"})";
    const std::string three = R"(["deck",)" + DECK_ROW + ",1]";
    // Value comes before kind here, so the text reader has to hold the row until it knows the
    // type. The error therefore points to column 50, the closing brace of the whole object, and
    // not to the seventh element at column 34.
    const std::string long_kept = R"({"value":["a","n",null,1,2,false,7],"kind":"deck"})";
    const std::string two_keys = R"({"kind":{"card":null,"deck":null},"value":{}})";
    const std::string id_twice = R"({"kind":"deck","value":{"id":"a","id":"b","name":"n","parent_id":null,)"
                                 R"("created_at":1,"updated_at":2,"deleted":false}})";
    const DecodeCase from_value[] = {
        {kind_twice, "ok"},
        {value_twice, "ok"},
        {three, "invalid length 3, expected fewer elements in array"},
        {long_kept, "invalid length 7, expected fewer elements in array"},
        {id_twice, "ok"},
        {two_keys, "invalid value: map, expected map with a single key"},
    };
    expect_value_decodes<Change>(from_value);
    // The columns count from 1 and can be checked by hand. For value_twice, the opening {"value":
    // takes 9 characters, the row 84, and the comma with the second "value" 8 more, giving 101.
    // For three, 8 characters, the row and a comma put the extra 1 at column 94.
    const DecodeCase from_text[] = {
        {kind_twice, "duplicate field `kind` at line 1 column 23"},
        {value_twice, "duplicate field `value` at line 1 column 101"},
        {three, "trailing characters at line 1 column 94"},
        {long_kept, "invalid length 7, expected 6 elements in sequence at line 1 column 50"},
        {id_twice, "duplicate field `id` at line 1 column 37"},
        {two_keys, "expected value at line 1 column 20"},
    };
    expect_text_decodes<Change>(from_text);

    // An "ok" doesn't tell which of the two kinds was used. The last one has to win, since the row
    // is a deck.
    auto last = via_value<Change>(kind_twice);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->kind(), Change::Kind::Deck);
}

TEST(RecordJson, TextDecodesGivePositions) {
    // Empty text fails at column 0, before any character is read. A missing field is reported at
    // the closing brace, where the object is known to be complete. After a newline the line goes
    // up and the column starts again, so the 5 on the second line is at column 8. An array with a
    // seventh element counts as trailing characters here, while the same row held back inside a
    // change is reported as a wrong length.
    const DecodeCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"id":"a","name":"n","created_at":1,"updated_at":2,"deleted":false} x)",
         "trailing characters at line 1 column 69"},
        {R"(["a","n",null,1,2,false,7])", "trailing characters at line 1 column 25"},
        {"{\"id\":\"a\",\n\"name\":5}", "invalid type: integer `5`, expected a string at line 2 column 8"},
        {R"({"id":"a","name":"n","created_at":1,"updated_at":2})",
         "missing field `deleted` at line 1 column 51"},
    };
    expect_text_decodes<Deck>(cases);
}

} // namespace
} // namespace kestrin_core
