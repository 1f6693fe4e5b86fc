// Typed decoding from text and from parsed values: records, views with merged members,
// enumerations and an adjacently tagged union, with the exact messages and positions.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/json/json.hpp"
#include "core/model/records_json.hpp"

namespace kestrin_core::json {
namespace {

// Records shaped like the contract's, written the way record decoders are meant to be.

struct Deck {
    std::string id;
    std::string name;
    // In the object form this member may be null or absent; in the array form its place must still
    // be filled, if only by null.
    std::optional<std::string> parent_id;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool deleted = false;
};

// The order of the `field` calls is part of the format: it sets the positions of the array form
// and decides which missing field is reported first. The name given to `record` and the number of
// fields show up in messages such as "expected struct Deck with 6 elements".
Result<void> json_decode(Decoder& in, Deck& d) {
    return in.record("Deck", [&](Fields& f) {
        f.field("id", d.id);
        f.field("name", d.name);
        f.field("parent_id", d.parent_id);
        f.field("created_at", d.created_at);
        f.field("updated_at", d.updated_at);
        f.field("deleted", d.deleted);
    });
}

template <class Out>
void json_encode(Out& out, const Deck& d) {
    out.begin_object();
    out.member("id", d.id);
    out.member("name", d.name);
    out.member("parent_id", d.parent_id);
    out.member("created_at", d.created_at);
    out.member("updated_at", d.updated_at);
    out.member("deleted", d.deleted);
    out.end_object();
}

struct Review {
    std::string id;
    // The width of the type is the range check: 255 is read, while 256 and -1 fail with "expected
    // u8". No narrower range of ratings is enforced here.
    std::uint8_t rating = 0;
    std::optional<std::int64_t> duration_ms;
};

Result<void> json_decode(Decoder& in, Review& r) {
    return in.record("Review", [&](Fields& f) {
        f.field("id", r.id);
        f.field("rating", r.rating);
        f.field("duration_ms", r.duration_ms);
    });
}

// A decoded state is an index into this array, so "new" is 0 and "relearning" is 3. Reordering the
// names changes the decoded numbers and also the list printed in "unknown variant" messages.
constexpr std::array<std::string_view, 4> STATE_NAMES = {"new", "learning", "review", "relearning"};

// An enumeration field: a name read with Decoder::variant.
struct Name {
    std::size_t index = 0;
};
// `TRY` hands a failure straight back, so the index is assigned only when the name matched.
// `variant` takes either a plain string or an object with the name as its single key and null as
// its value.
Result<void> json_decode(Decoder& in, Name& n) {
    n.index = TRY(in.variant(STATE_NAMES));
    return {};
}

struct Sched {
    Name state;
    double stability = 0;
    std::uint32_t reps = 0;
};

Result<void> json_decode(Decoder& in, Sched& s) {
    return in.record("Schedule", [&](Fields& f) {
        f.field("state", s.state);
        f.field("stability", s.stability);
        f.field("reps", s.reps);
    });
}

struct Card {
    std::string id;
    std::string content;
    std::vector<std::string> tags;
};

Result<void> json_decode(Decoder& in, Card& c) {
    return in.record("Card", [&](Fields& f) {
        f.field("id", c.id);
        f.field("content", c.content);
        f.field("tags", c.tags);
    });
}

// A view: the card's fields at its own level, then its own.
struct CardView {
    Card card;
    std::vector<std::string> sides;
    Sched schedule;
};

// `merged` reads the card's fields from the same object as `sides` and `schedule`, so there is no
// `card` member in the JSON. The card's members may stand before, between or after the view's own.
// Unlike `record`, `view` refuses the array form.
Result<void> json_decode(Decoder& in, CardView& v) {
    return in.view("CardView", [&](Fields& f) {
        f.field("sides", v.sides);
        f.field("schedule", v.schedule);
        f.merged(v.card);
    });
}

struct Request {
    Value id;
    std::string method;
    Value params;
};

// A `defaulted` member that is absent leaves its `Value` null instead of failing, in the object
// form and at the end of a short array. `method` has no such fallback and must be given.
Result<void> json_decode(Decoder& in, Request& r) {
    return in.record("Request", [&](Fields& f) {
        f.defaulted("id", r.id);
        f.field("method", r.method);
        f.defaulted("params", r.params);
    });
}

// "ok" or the failure message, read from text and from the parsed value.
template <class T>
std::string from_text_outcome(std::string_view text) {
    auto r = from_text<T>(text);
    return r ? "ok" : r.error().message;
}

// The text is parsed in full before any decoding. The "parse: " prefix keeps the two stages apart:
// an expected message that starts with it means the typed decoder never ran for that row.
template <class T>
std::string from_value_outcome(std::string_view text) {
    auto v = parse(text);
    if (!v)
        return "parse: " + v.error().message;
    auto r = from_value<T>(*v);
    return r ? "ok" : r.error().message;
}

struct Case {
    std::string text;
    std::string from_text;  // message read from text
    std::string from_value; // message read from the parsed value
};

// Each text goes through both paths, since they are meant to differ in known ways, mainly in
// positions and repeated keys. `EXPECT_EQ` lets the remaining rows run after a mismatch, and the
// text is printed to tell rows apart.
template <class T>
void check(std::span<const Case> cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(from_text_outcome<T>(c.text), c.from_text) << c.text;
        EXPECT_EQ(from_value_outcome<T>(c.text), c.from_value) << c.text;
    }
}

// The braces are left off so that a case can add members before or after. `parent_id` is absent on
// purpose, and the first member, `"id":"d1",`, is exactly 10 characters long, which the
// `substr(10)` in the repeated-key case relies on. Changing any length here shifts the expected
// columns.
const std::string DECK_MEMBERS =
    R"("id":"d1","name":"Spanish","created_at":1,"updated_at":2,"deleted":false)";

TEST(JsonDecode, RecordObjectForm) {
    // The skipped `1e999` shows a difference between the paths: a member nobody wants is not
    // checked for range in text, but building a value from it fails. In the cut-off text, the
    // second `name` is refused at column 30 before the reader reaches the missing end, which is
    // what the parser reports. A wrong scalar is placed at its last character, but a sequence is
    // placed just before it opens: in `{"id":"a","name":["x"]}` the bracket is character 18 and
    // the failure says 17.
    const Case cases[] = {
        {"{" + DECK_MEMBERS + "}", "ok", "ok"},
        {"{" + DECK_MEMBERS + ",\"parent_id\":null}", "ok", "ok"},
        {" {\n" + DECK_MEMBERS + ",\"parent_id\":\"d0\"} \n", "ok", "ok"},
        // Unknown members are skipped whatever they hold.
        {"{\"x\":[{\"a\":[1,{\"b\":null}]},\"\\u00e9\",1e999]," + DECK_MEMBERS + ",\"y\":{}}", "ok",
         "parse: number out of range at line 1 column 41"},
        // Missing fields: the first in field order, placed at the object's closing brace.
        {"{}", "missing field `id` at line 1 column 2", "missing field `id`"},
        {R"({"deleted":true,"id":"d"})", "missing field `name` at line 1 column 25", "missing field `name`"},
        {R"({"id":"d","name":"n","created_at":1,"updated_at":2,"parent_id":"p"})",
         "missing field `deleted` at line 1 column 67", "missing field `deleted`"},
        // A key given twice: refused from text, the last one kept in a value.
        {R"({"id":"a","id":"b",)" + DECK_MEMBERS.substr(10) + "}", "duplicate field `id` at line 1 column 14",
         "ok"},
        {R"({"id":"a" , "name":"n","name" :)", "duplicate field `name` at line 1 column 30",
         "parse: EOF while parsing a value at line 1 column 31"},
        // Wrong types of members, placed after the value.
        {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10",
         "invalid type: null, expected a string"},
        {R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7",
         "invalid type: integer `5`, expected a string"},
        {R"({"id":"a","name":["x"]})", "invalid type: sequence, expected a string at line 1 column 17",
         "invalid type: sequence, expected a string"},
        {R"({"id":"a","name":"n","deleted":"yes"})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 36",
         "invalid type: string \"yes\", expected a boolean"},
        {R"({"id":"a","name":"n","parent_id":7})",
         "invalid type: integer `7`, expected a string at line 1 column 34",
         "invalid type: integer `7`, expected a string"},
        // The record itself of the wrong type.
        {"\"deck\"", "invalid type: string \"deck\", expected struct Deck at line 1 column 6",
         "invalid type: string \"deck\", expected struct Deck"},
        {"5", "invalid type: integer `5`, expected struct Deck at line 1 column 1",
         "invalid type: integer `5`, expected struct Deck"},
        {"null", "invalid type: null, expected struct Deck at line 1 column 4",
         "invalid type: null, expected struct Deck"},
        // Syntax inside a record is the reader's.
        {R"({"id":"a" "name":"n"})", "expected `,` or `}` at line 1 column 11",
         "parse: expected `,` or `}` at line 1 column 11"},
        {R"({"id":"a",})", "trailing comma at line 1 column 11", "parse: trailing comma at line 1 column 11"},
        {R"({"x":[1,}, "id":"a"})", "expected value at line 1 column 9",
         "parse: expected value at line 1 column 9"},
        {"{" + DECK_MEMBERS + "} x", "trailing characters at line 1 column 76",
         "parse: trailing characters at line 1 column 76"},
    };
    check<Deck>(cases);
}

// With no keys to go by, a value left out shifts the rest: in `["d","n",1,2,false]` the 1 lands on
// `parent_id` and fails as a string. One element too many is reported differently by path: text
// stops at the extra 7, column 25, while a value knows its full length and says 7.
TEST(JsonDecode, RecordArrayForm) {
    const Case cases[] = {
        {R"(["d","n",null,1,2,false])", "ok", "ok"},
        {R"(["d","n","p",1,2,true])", "ok", "ok"},
        // Every position is required, optional ones included.
        {R"(["d","n",1,2,false])", "invalid type: integer `1`, expected a string at line 1 column 10",
         "invalid type: integer `1`, expected a string"},
        {R"(["d","n",null,1,2])",
         "invalid length 5, expected struct Deck with 6 elements at line 1 column 18",
         "invalid length 5, expected struct Deck with 6 elements"},
        {"[]", "invalid length 0, expected struct Deck with 6 elements at line 1 column 2",
         "invalid length 0, expected struct Deck with 6 elements"},
        {R"(["d","n",null,1,2,false,7])", "trailing characters at line 1 column 25",
         "invalid length 7, expected fewer elements in array"},
        {R"(["d","n",null,1,2,false,])", "trailing comma at line 1 column 25",
         "parse: trailing comma at line 1 column 25"},
    };
    check<Deck>(cases);

    // The expected count follows the number of fields, 3 for this record. `["r",3]` fails at its
    // closing bracket, column 7, because the place of `duration_ms` is empty.
    const Case reviews[] = {
        {R"(["r",3,null])", "ok", "ok"},
        {R"(["r",3])", "invalid length 2, expected struct Review with 3 elements at line 1 column 7",
         "invalid length 2, expected struct Review with 3 elements"},
    };
    check<Review>(reviews);
}

TEST(JsonDecode, IntegersAndFloats) {
    // How a number is written decides its kind: 3.0 and 1e0 count as floating point and are
    // refused for an integer field, although both are whole. A whole number that fits 64 unsigned
    // bits stays an integer, so 9223372036854775808 is an "invalid value" for i64. One below the
    // i64 minimum turns into floating point and becomes an "invalid type", and so does -0.
    const Case reviews[] = {
        {R"({"id":"r","rating":255})", "ok", "ok"},
        {R"({"id":"r","rating":256})", "invalid value: integer `256`, expected u8 at line 1 column 22",
         "invalid value: integer `256`, expected u8"},
        {R"({"id":"r","rating":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 21",
         "invalid value: integer `-1`, expected u8"},
        {R"({"id":"r","rating":3.0})", "invalid type: floating point `3.0`, expected u8 at line 1 column 22",
         "invalid type: floating point `3.0`, expected u8"},
        {R"({"id":"r","rating":2.5})", "invalid type: floating point `2.5`, expected u8 at line 1 column 22",
         "invalid type: floating point `2.5`, expected u8"},
        {R"({"id":"r","rating":1e0})", "invalid type: floating point `1.0`, expected u8 at line 1 column 22",
         "invalid type: floating point `1.0`, expected u8"},
        {R"({"id":"r","rating":"3"})", "invalid type: string \"3\", expected u8 at line 1 column 22",
         "invalid type: string \"3\", expected u8"},
        {R"({"id":"r","rating":true})", "invalid type: boolean `true`, expected u8 at line 1 column 23",
         "invalid type: boolean `true`, expected u8"},
        {R"({"id":"r","rating":3,"duration_ms":9223372036854775807})", "ok", "ok"},
        {R"({"id":"r","rating":3,"duration_ms":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 54",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"id":"r","rating":3,"duration_ms":-9223372036854775809})",
         "invalid type: floating point `-9.223372036854776e+18`, expected i64 at line 1 column 55",
         "invalid type: floating point `-9.223372036854776e+18`, expected i64"},
        {R"({"id":"r","rating":3,"duration_ms":-0})",
         "invalid type: floating point `-0.0`, expected i64 at line 1 column 37",
         "invalid type: floating point `-0.0`, expected i64"},
        {R"({"id":"r","rating":3,"duration_ms":1e400})", "number out of range at line 1 column 40",
         "parse: number out of range at line 1 column 40"},
    };
    check<Review>(reviews);

    // A floating point field takes integers of either sign. 18446744073709551616 is one more than
    // the largest unsigned 64-bit integer, so it is read as floating point: fine for `stability`,
    // refused for `reps`. 4294967296 is still an integer and fails only by range, one past the u32
    // maximum.
    const Case schedules[] = {
        {R"({"state":"new","stability":5,"reps":4294967295})", "ok", "ok"},
        {R"({"state":"new","stability":-2,"reps":0})", "ok", "ok"},
        {R"({"state":"new","stability":18446744073709551616,"reps":0})", "ok", "ok"},
        {R"({"state":"new","stability":"5","reps":0})",
         "invalid type: string \"5\", expected f64 at line 1 column 30",
         "invalid type: string \"5\", expected f64"},
        {R"({"state":"new","stability":1,"reps":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 46",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"state":"new","stability":1,"reps":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e+19`, expected u32 at line 1 column 56",
         "invalid type: floating point `1.8446744073709552e+19`, expected u32"},
    };
    check<Sched>(schedules);
}

// Names match by exact case, so "Review" is unknown while "review" is read.
TEST(JsonDecode, Enumerations) {
    // For a state that is neither string nor object, text can only say "expected value", while a
    // value can name the type it found. An object with two keys fails in text right after the
    // first null, column 20, where a closing brace should follow. A key that is not a string never
    // gets as far as a value, so its second message comes from the parser.
    const Case cases[] = {
        {R"({"state":"review","stability":1,"reps":1})", "ok", "ok"},
        {R"({"state":{"review":null},"stability":1,"reps":1})", "ok", "ok"},
        {R"({"state":"Review","stability":1,"reps":1})",
         "unknown variant `Review`, expected one of `new`, `learning`, `review`, `relearning` at line 1 "
         "column 17",
         "unknown variant `Review`, expected one of `new`, `learning`, `review`, `relearning`"},
        {R"({"state":{"Review":null},"stability":1,"reps":1})",
         "unknown variant `Review`, expected one of `new`, `learning`, `review`, `relearning` at line 1 "
         "column 18",
         "unknown variant `Review`, expected one of `new`, `learning`, `review`, `relearning`"},
        {R"({"state":{"review":1},"stability":1,"reps":1})",
         "invalid type: integer `1`, expected unit at line 1 column 20",
         "invalid type: integer `1`, expected unit"},
        {R"({"state":5,"stability":1,"reps":1})", "expected value at line 1 column 10",
         "invalid type: integer `5`, expected string or map"},
        {R"({"state":null,"stability":1,"reps":1})", "expected value at line 1 column 10",
         "invalid type: null, expected string or map"},
        {R"({"state":{},"stability":1,"reps":1})", "expected value at line 1 column 11",
         "invalid value: map, expected map with a single key"},
        {R"({"state":{"new":null,"review":null},"stability":1,"reps":1})",
         "expected value at line 1 column 20", "invalid value: map, expected map with a single key"},
        {R"({"state":{5:null}})",
         "invalid type: integer `5`, expected variant identifier at line 1 column 11",
         "parse: key must be a string at line 1 column 11"},
    };
    check<Sched>(cases);
}

// In this raw string `\n` is a backslash and an n, the JSON escape, so the decoded content holds
// real line breaks.
const std::string CARD_MEMBERS = R"("id":"c1","content":"q\n---\na","tags":[])";
// This is a complete, valid schedule, 49 characters long, and the columns of the cases that append
// it count on that length.
const std::string SCHEDULE_MEMBER = R"("schedule":{"state":"new","stability":0,"reps":0})";

TEST(JsonDecode, ViewWithMergedMembers) {
    // The card's members are judged only once the view has been read to its end. That is why the
    // wrong `content` is reported at column 93, the closing brace, and not at the 5 itself. The
    // view's own members fail where they stand, as `sides` does at column 54. The last row fails
    // on different members because a parsed value gives its members in key order, so `schedule`
    // comes before `sides`.
    const Case cases[] = {
        {"{" + CARD_MEMBERS + ",\"sides\":[\"q\",\"a\"]," + SCHEDULE_MEMBER + "}", "ok", "ok"},
        {"{\"sides\":[]," + SCHEDULE_MEMBER + ",\"color\":\"red\"," + CARD_MEMBERS + "}", "ok", "ok"},
        // Only the object form.
        {R"(["c1","q",[],["q"],{}])", "invalid type: sequence, expected struct CardView at line 1 column 0",
         "invalid type: sequence, expected struct CardView"},
        // The view's own missing members come before the merged record's.
        {R"({"content":"q","tags":[],"sides":[]})", "missing field `schedule` at line 1 column 36",
         "missing field `schedule`"},
        {"{\"content\":\"q\",\"tags\":[],\"sides\":[]," + SCHEDULE_MEMBER + "}",
         "missing field `id` at line 1 column 86", "missing field `id`"},
        // The merged record's failures are placed at the view's end.
        {"{\"id\":\"c\",\"content\":5,\"tags\":[],\"sides\":[]," + SCHEDULE_MEMBER + "}",
         "invalid type: integer `5`, expected a string at line 1 column 93",
         "invalid type: integer `5`, expected a string"},
        {"{\"id\":\"a\",\"id\":\"b\",\"content\":\"\",\"tags\":[],\"sides\":[]," + SCHEDULE_MEMBER + "}",
         "duplicate field `id` at line 1 column 103", "ok"},
        // Nested records report in their own words.
        {"{" + CARD_MEMBERS + R"(,"sides":[],"schedule":{"state":"new","reps":0}})",
         "missing field `stability` at line 1 column 89", "missing field `stability`"},
        {"{" + CARD_MEMBERS + R"(,"sides":"q","schedule":{}})",
         "invalid type: string \"q\", expected a sequence at line 1 column 54", "missing field `state`"},
    };
    check<CardView>(cases);
}

// The adjacently tagged union of the library's changes: {"kind": name, "value": row}, or
// [name, row], read by the production decoder.
using model::Change;

// A full card row in object form, 97 characters long, for cases where the row itself is good.
const std::string CARD_ROW =
    R"({"id":"c","deck_id":"d","content":"q","tags":["t"],"created_at":1,"updated_at":2,"deleted":false})";
// The card's fields without braces or `id`, so that a case can supply its own `id`, give it twice,
// or place the row under the wrong kind.
const std::string CARD_FIELDS =
    R"("deck_id":"d","content":"q","tags":[],"created_at":1,"updated_at":2,"deleted":false)";

TEST(JsonDecode, AdjacentlyTaggedUnion) {
    // In the object form the kind may be a string or a single-key object such as `{"card":null}`,
    // but in the array form only the string is taken. A second `value` is refused from text; a
    // parsed value keeps the later one, the 1, which then fails as a card. The overlong row given
    // before its kind is reported at column 52, the end of the whole object, because it is decoded
    // only after everything has been read.
    const Case cases[] = {
        {"{\"kind\":\"card\",\"value\":" + CARD_ROW + "}", "ok", "ok"},
        {"{\"value\":" + CARD_ROW + ",\"kind\":\"card\"}", "ok", "ok"},
        {"{\"v\":1,\"kind\":{\"card\":null},\"value\":" + CARD_ROW + ",\"w\":[]}", "ok", "ok"},
        {"[\"card\"," + CARD_ROW + "]", "ok", "ok"},
        {"[\"review\",[\"r\",\"c\",1,5,null]]", "ok", "ok"},
        {R"({"kind":"deck"})", "missing field `value` at line 1 column 15", "missing field `value`"},
        {"{\"value\":" + CARD_ROW + "}", "missing field `kind` at line 1 column 107", "missing field `kind`"},
        {"{}", "missing field `kind` at line 1 column 2", "missing field `kind`"},
        {"{\"kind\":\"Card\",\"value\":" + CARD_ROW + "}",
         "unknown variant `Card`, expected one of `deck`, `card`, `review` at line 1 column 14",
         "unknown variant `Card`, expected one of `deck`, `card`, `review`"},
        {"{\"kind\":\"card\",\"kind\":\"card\",\"value\":" + CARD_ROW + "}",
         "duplicate field `kind` at line 1 column 21", "ok"},
        {"{\"value\":" + CARD_ROW + ",\"value\":1,\"kind\":\"card\"}",
         "duplicate field `value` at line 1 column 114", "invalid type: integer `1`, expected struct Card"},
        // A row of another kind fails in that kind's words.
        {"{\"kind\":\"deck\",\"value\":{\"id\":\"c\"," + CARD_FIELDS + "}}",
         "missing field `name` at line 1 column 117", "missing field `name`"},
        // A value before its kind is kept as a parsed value and decoded once the kind is known:
        // a key given twice inside it keeps the last, as in any value, and a row too long is
        // reported in the row's own length.
        {"{\"value\":{\"id\":\"a\",\"id\":\"b\"," + CARD_FIELDS + "},\"kind\":\"card\"}", "ok", "ok"},
        {R"({"value":["c","d","q",[],1,2,false,9],"kind":"card"})",
         "invalid length 8, expected 7 elements in sequence at line 1 column 52",
         "invalid length 8, expected fewer elements in array"},
        {R"({"kind":"card","value":["c","d","q",[],1,2,false,9]})", "trailing characters at line 1 column 50",
         "invalid length 8, expected fewer elements in array"},
        // The array form.
        {"[{\"card\":null}," + CARD_ROW + "]",
         "invalid type: map, expected variant identifier at line 1 column 1",
         "invalid type: map, expected variant identifier"},
        {"[\"review\"]", "invalid length 1, expected adjacently tagged enum Change at line 1 column 10",
         "invalid length 1, expected adjacently tagged enum Change"},
        {"[]", "invalid length 0, expected adjacently tagged enum Change at line 1 column 2",
         "invalid length 0, expected adjacently tagged enum Change"},
        {"[\"card\"," + CARD_ROW + ",1]", "trailing characters at line 1 column 107",
         "invalid length 3, expected fewer elements in array"},
        {"\"card\"",
         "invalid type: string \"card\", expected adjacently tagged enum Change at line 1 column 6",
         "invalid type: string \"card\", expected adjacently tagged enum Change"},
    };
    // These cases run on the library's own `Change` decoder, so a change in its field names, kinds
    // or messages shows up here.
    check<Change>(cases);
}

TEST(JsonDecode, DefaultsAndAnyValue) {
    auto r = from_text<Request>(R"({"method":"cards.get","params":{"b":1,"a":[2]}})");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->id.is_null());
    // A member of type `Value` keeps whatever JSON it was given. Its keys come out sorted, `a`
    // before `b`, not in the order of the input.
    EXPECT_EQ(to_text(r->params), R"({"a":[2],"b":1})");

    r = from_text<Request>(R"({"id":"x7","method":"m"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(to_text(r->id), "\"x7\"");
    EXPECT_TRUE(r->params.is_null());

    // Both defaulted members are present here, so the failure can only be about `method`. It is
    // placed at the closing brace, the 20th character.
    auto missing = from_text<Request>(R"({"id":1,"params":{}})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "missing field `method` at line 1 column 20");
    // Plain decoding fails with `InvalidParams`, whereas the hub's wire readers are expected to
    // answer `BadRequest` for the same kind of failure.
    EXPECT_EQ(missing.error().code, base::Code::InvalidParams);

    // Short arrays fill defaulted fields.
    auto positional = from_text<Request>(R"([5,"m"])");
    // `params` has no element here and stays null. An optional field added with `field` gets no
    // such allowance and would make the array too short.
    ASSERT_TRUE(positional) << positional.error().message;
    EXPECT_EQ(positional->method, "m");
}

TEST(JsonDecode, DecodedValuesAreTheOnesGiven) {
    auto d = from_text<Deck>(R"({"name":"Sp\u00e4nish \"1\"","id":"d1","parent_id":"p","created_at":-5,)"
                             R"("updated_at":9223372036854775807,"deleted":true})");
    ASSERT_TRUE(d) << d.error().message;
    EXPECT_EQ(d->name, "Sp\xc3\xa4nish \"1\"");
    EXPECT_EQ(d->parent_id, "p");
    EXPECT_EQ(d->created_at, -5);
    EXPECT_EQ(d->updated_at, INT64_MAX);
    EXPECT_TRUE(d->deleted);

    // An optional member given as null reads as no value, whatever the record held.
    Deck reused;
    reused.parent_id = "old";
    // `read_text` fills a record the caller already has, where `from_text` returns a new one, so
    // only this form can show a leftover value surviving.
    ASSERT_TRUE(read_text(
        R"({"id":"a","name":"b","parent_id":null,"created_at":1,"updated_at":1,"deleted":false})", reused));
    EXPECT_FALSE(reused.parent_id);

    // The card's `tags`, `content` and `id` come after the view's own members and out of field
    // order, yet each must land in the right record.
    auto v = from_text<CardView>("{\"sides\":[\"q\",\"a\"]," + SCHEDULE_MEMBER + ",\"tags\":[\"x\",\"y\"]," +
                                 R"("content":"q\n---\na","id":"c9"})");
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(v->card.id, "c9");
    EXPECT_EQ(v->card.tags, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(v->sides, (std::vector<std::string>{"q", "a"}));
    EXPECT_EQ(v->schedule.state.index, 0u);

    // This joins three less common forms: the value before its kind, the row as an array, and the
    // kind as a single-key object. The row's positions are id, card, rating 4, review time 5 and
    // duration 1500.
    auto c = from_text<Change>(R"({"value":["r","c",4,5,1500],"kind":{"review":null}})");
    ASSERT_TRUE(c) << c.error().message;
    // The kind must be settled before the lines below, because `std::get` throws when the variant
    // holds another type.
    ASSERT_EQ(c->kind(), Change::Kind::Review);
    EXPECT_EQ(std::get<model::Review>(c->value).rating, 4);
    EXPECT_EQ(std::get<model::Review>(c->value).duration_ms, 1500);
}

// Tries the object form, then the array form, and fails there with a message of its own.
struct Either {};

Result<void> json_decode(Decoder& in, Either&) {
    // Given an array, this attempt fails and its error is dropped. It must leave the opening
    // bracket unread, or the second attempt would have nothing to open.
    auto object = in.map("either", [](Map&) -> Result<void> { return {}; });
    if (object)
        return object;
    // The callback fails without reading an element, so the reader stands just after the bracket
    // and the failure belongs at column 1.
    return in.seq("either", [](Seq&) -> Result<void> { return fail::missing_field("y"); });
}

TEST(JsonDecode, AFailureDroppedOnTheWayDoesNotHideTheNextOnesPosition) {
    // The first failure has a position of its own, at the start of the text. If it were still
    // remembered after being dropped, the second message would carry it instead of column 1.
    EXPECT_EQ(from_text_outcome<Either>("[1]"), "missing field `y` at line 1 column 1");
}

TEST(JsonDecode, NestingCountsTheRecordAndSkippedMembers) {
    // Builds a deck with an unknown member `x` holding `depth` nested arrays, placed first so that
    // it is skipped before any real field is read.
    auto with_skipped = [](int depth) {
        return "{\"x\":" + std::string(depth, '[') + std::string(depth, ']') + "," + DECK_MEMBERS + "}";
    };
    // The record's own object is one level, so 126 arrays make 127 levels and pass.
    EXPECT_EQ(from_text_outcome<Deck>(with_skipped(126)), "ok");
    // With 127 arrays the innermost is level 128 and is refused, even though the member would be
    // thrown away. The text `{"x":` takes 5 characters, so the 127th bracket stands at column 132.
    EXPECT_EQ(from_text_outcome<Deck>(with_skipped(127)), "recursion limit exceeded at line 1 column 132");
}

} // namespace
} // namespace kestrin_core::json
