// JSON forms of the contract records: results written with sorted keys and nulls, the
// parameters the client sends leaving absent members out, the defaults and three-state
// members on reading, and the exact messages of a failed params decode.

#include <gtest/gtest.h>

#include "core/protocol_json.hpp"
#include "core/tests/input/records_test_util.hpp"

namespace kestrin_core {
namespace {

using namespace protocol;
using records_test::DecodeCase;
using records_test::expect_value_decodes;
using records_test::outcome;
using records_test::via_text;
using records_test::via_value;

// What the core puts in a reply: a value tree, keys in byte order at every level.
template <class T>
std::string reply(const T& record) {
    // Going through to_value is what sorts the keys. Calling to_text on the record itself would
    // write them in field order, so the sorted texts expected in the tables below would no longer
    // match.
    return json::to_text(json::to_value(record));
}

// Filled by position: the card's id, deck, content, tags, created, updated and deleted, then the
// sides, then the schedule's state, due, stability, difficulty, reps, lapses and last review. In
// JSON the card's own members, `sides` and `schedule` all sit in one object. The "next review" row
// spells out these values, so a change here must be made there too.
const model::CardView VIEW{
    {"01C", "01D", "q", {}, 1, 2, false}, {"q"}, {model::State::Learning, 5, 0.5, 6.25, 1, 0, 4}};

// An empty optional in a result is written as null, not dropped, so a reply has the same keys
// whether or not there is a value: the signed-out status still lists `server` and `last_sync`.
// Nested parts can also come out flat, as in "host status", where the device's id, name and
// added_at share one object with `connected` and `last_sync`. The sync result's
// 18446744073709551615 is the largest 64-bit unsigned number and must keep all its digits.
TEST(ProtocolJson, ResultsListMembersInByteOrderWithNulls) {
    // `json` owns its text because reply returns a temporary string, while `want` can be a view
    // since it points at a literal.
    const struct {
        const char* what;
        std::string json;
        std::string_view want;
    } cases[] = {
        {"ack", reply(Ack{}), R"({"ok":true})"},
        {"status signed out",
         reply(Status{"0.1.0", "/home/k", false, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      false}),
         R"({"connected":null,"home":"/home/k","hosting":false,"last_sync":null,"server":null,"signed_in":false,)"
         R"("sync_error":null,"version":"0.1.0"})"},
        {"status signed in", reply(Status{"0.1.0", "/h", true, 99, "hub:ab", "lost the hub: x", true, true}),
         R"({"connected":true,"home":"/h","hosting":true,"last_sync":99,"server":"hub:ab","signed_in":true,)"
         R"("sync_error":"lost the hub: x","version":"0.1.0"})"},
        {"web status",
         reply(WebStatus{true,
                         false,
                         "0.0.0.0",
                         8787,
                         "ab_x",
                         {"http://127.0.0.1:8787"},
                         "http://127.0.0.1:8787/#token=ab_x",
                         std::nullopt}),
         R"({"bind":"0.0.0.0","enabled":true,"error":null,"link":"http://127.0.0.1:8787/#token=ab_x","port":8787,)"
         R"("running":false,"token":"ab_x","urls":["http://127.0.0.1:8787"]})"},
        {"host status",
         reply(HostStatus{true, true, "e1", {{{"d1", "phone", 7}, false, std::nullopt}}, std::nullopt}),
         R"({"devices":[{"added_at":7,"connected":false,"id":"d1","last_sync":null,"name":"phone"}],"enabled":true,)"
         R"("endpoint_id":"e1","error":null,"running":true})"},
        {"device", reply(Device{"d1", "phone", 7}), R"({"added_at":7,"id":"d1","name":"phone"})"},
        {"pair ticket", reply(PairTicket{"zvtkt1abc", 600000}),
         R"({"expires_at":600000,"ticket":"zvtkt1abc"})"},
        {"hub logged in", reply(HubLoggedIn{"01L"}), R"({"library_id":"01L"})"},
        {"sync result", reply(SyncResult{3, 18446744073709551615ull}),
         R"({"pulled":18446744073709551615,"pushed":3})"},
        {"next review, nothing left", reply(NextReview{std::nullopt, {0, 2}}),
         R"({"card":null,"remaining":{"due":0,"new":2}})"},
        {"next review", reply(NextReview{VIEW, {4, 0}}),
         R"({"card":{"content":"q","created_at":1,"deck_id":"01D","deleted":false,"id":"01C","schedule":)"
         R"({"difficulty":6.25,"due":5,"lapses":0,"last_review":4,"reps":1,"stability":0.5,"state":"learning"},)"
         R"("sides":["q"],"tags":[],"updated_at":2},"remaining":{"due":4,"new":0}})"},
        {"stats", reply(Stats{10, 2, 3, 4, 0.75}),
         R"({"cards":10,"due":2,"new":3,"retention_30d":0.75,"reviews_today":4})"},
        {"stats without answers", reply(Stats{0, 0, 0, 0, std::nullopt}),
         R"({"cards":0,"due":0,"new":0,"retention_30d":null,"reviews_today":0})"},
        {"tag", reply(TagSummary{"verbs", 2, 9}), R"({"cards":2,"last_used":9,"tag":"verbs"})"},
        {"settings", reply(Settings{4}), R"({"rollover_hour":4})"},
        {"imported", reply(Imported{{{"01D", "Mochi", std::nullopt, 1, 1, false}}, 5, 6, 1, 2}),
         R"({"attachments":2,"cards":5,"decks":[{"created_at":1,"deleted":false,"id":"01D","name":"Mochi",)"
         R"("parent_id":null,"updated_at":1}],"reviews":6,"skipped":1})"},
        {"cards", reply(Cards{}), R"({"cards":[]})"},
        {"error", json::to_text(error_to_json(Error::not_found("card", "01C"))),
         R"({"code":"not_found","message":"card 01C not found"})"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and `what` names the
    // row that failed.
    for (const auto& c : cases)
        EXPECT_EQ(c.json, c.want) << c.what;
}

// Written straight to text (sync frames, the tool's printed JSON), records keep field order.
TEST(ProtocolJson, TextKeepsFieldOrder) {
    // These rows call to_text on the record with no value tree in between, so nothing sorts the
    // keys: the status begins with `version` here but with `connected` when sent through reply. A
    // device info writes the device's own members first, then `connected` and `last_sync`. Moving
    // a field in one of these records changes this text.
    const struct {
        const char* what;
        std::string json;
        std::string_view want;
    } cases[] = {
        {"status",
         json::to_text(
             Status{"v", "/h", false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false}),
         R"({"version":"v","home":"/h","signed_in":false,"last_sync":null,"server":null,"sync_error":null,)"
         R"("connected":null,"hosting":false})"},
        {"device info", json::to_text(DeviceInfo{{"d1", "phone", 7}, true, 8}),
         R"({"id":"d1","name":"phone","added_at":7,"connected":true,"last_sync":8})"},
        {"error", json::to_text(Error(base::Code::Busy, "try \"again\"")),
         R"({"code":"busy","message":"try \"again\""})"},
        {"sync request before the first sync", json::to_text(SyncRequest{std::nullopt, {}}),
         R"({"cursor":null,"changes":[]})"},
        {"sync request", json::to_text(SyncRequest{12, {{model::Review{"01R", "01C", 3, 5, std::nullopt}}}}),
         R"({"cursor":12,"changes":[{"kind":"review","value":{"id":"01R","card_id":"01C","rating":3,)"
         R"("reviewed_at":5,"duration_ms":null}}]})"},
        {"sync response", json::to_text(SyncResponse{-1, {}}), R"({"cursor":-1,"changes":[]})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.json, c.want) << c.what;
}

// The client leaves out members that have no value; the deck update keeps its three states.
TEST(ProtocolJson, ParametersLeaveAbsentMembersOut) {
    // Absent and empty are different things here. An empty tags vector is a value and is written
    // as [], which clears the tags, while nullopt leaves the key out. False is a value too, so
    // `desc` appears in the full query. NewDeck is the exception to leaving out: its missing
    // parent is written as null. For DeckUpdate, plain nullopt empties the outer optional and
    // drops `parent_id`, whereas `std::optional<std::string>()` fills the outer one with an empty
    // inner one and gives null.
    const struct {
        const char* what;
        std::string json;
        std::string_view want;
    } cases[] = {
        {"empty query", reply(CardQuery{}), "{}"},
        {"full query", reply(CardQuery{"d", "q", "t", true, 10, 20, CardSort::Retention, false, 7}),
         R"({"deck_id":"d","desc":false,"due":true,"limit":10,"offset":20,"q":"q","seed":7,"sort":"retention",)"
         R"("tag":"t"})"},
        {"new card", reply(NewCard{"d", "c", {}}), R"({"content":"c","deck_id":"d","tags":[]})"},
        {"new cards", reply(NewCards{{{"d", "c", {"x"}}}}),
         R"({"cards":[{"content":"c","deck_id":"d","tags":["x"]}]})"},
        {"card update keeping all", reply(CardUpdate{"c1", std::nullopt, std::nullopt, std::nullopt}),
         R"({"id":"c1"})"},
        {"card update clearing tags", reply(CardUpdate{"c1", "x", std::vector<std::string>{}, "d2"}),
         R"({"content":"x","deck_id":"d2","id":"c1","tags":[]})"},
        {"new top-level deck", reply(NewDeck{"n", std::nullopt}), R"({"name":"n","parent_id":null})"},
        {"deck update keeping the parent", reply(DeckUpdate{"d1", std::nullopt, std::nullopt}),
         R"({"id":"d1"})"},
        {"deck update to the top level", reply(DeckUpdate{"d1", "n", std::optional<std::string>()}),
         R"({"id":"d1","name":"n","parent_id":null})"},
        {"deck update under a deck", reply(DeckUpdate{"d1", std::nullopt, std::optional<std::string>("p")}),
         R"({"id":"d1","parent_id":"p"})"},
        {"whole library", reply(DeckFilter{}), "{}"},
        {"answer", reply(Answer{"c1", true, std::nullopt}), R"({"card_id":"c1","remembered":true})"},
        {"timed answer", reply(Answer{"c1", false, 1200}),
         R"({"card_id":"c1","duration_ms":1200,"remembered":false})"},
        {"settings update", reply(SettingsUpdate{}), "{}"},
        {"import", reply(ImportFile{"/x.mochi", std::nullopt}), R"({"path":"/x.mochi"})"},
        {"device query", reply(DeviceQuery{"phone"}), R"({"device":"phone"})"},
        {"web enable", reply(WebEnable{8080, std::nullopt}), R"({"port":8080})"},
        {"login", reply(Login{"zvtkt1x", std::nullopt}), R"({"hub":"zvtkt1x"})"},
        {"id", reply(IdParams{"c1"}), R"({"id":"c1"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.json, c.want) << c.what;
}

// A sort order is written as its bare lower-case name, but reading also takes a map whose one key
// is the name and whose value is null.
TEST(ProtocolJson, CardSortIsItsNameAndReadsFromNameOrSingleKeyMap) {
    EXPECT_EQ(reply(CardQuery{.sort = CardSort::Random}), R"({"sort":"random"})");
    // Names are matched by exact case, so `Due` is refused. A map with no keys and one with two
    // fail with the same message, and the value under the key must be null, so true is refused. A
    // null for `sort` itself is not a bad name: the member is optional and null means no sort was
    // given.
    const DecodeCase cases[] = {
        {R"({"sort":"due"})", "ok"},
        {R"({"sort":{"due":null}})", "ok"},
        {R"({"sort":"Due"})", "unknown variant `Due`, expected one of `created`, `updated`, `name`, `due`, "
                              "`reviewed`, `interval`, `retention`, `random`"},
        {R"({"sort":{}})", "invalid value: map, expected map with a single key"},
        {R"({"sort":{"due":null,"name":null}})", "invalid value: map, expected map with a single key"},
        {R"({"sort":{"due":true}})", "invalid type: boolean `true`, expected unit"},
        {R"({"sort":3})", "invalid type: integer `3`, expected string or map"},
        {R"({"sort":null})", "ok"},
    };
    expect_value_decodes<CardQuery>(cases);
    // An "ok" in the table shows only that decoding succeeded. These two lines check what was
    // stored: the map form gives the same sort as the name, and null gives none.
    EXPECT_EQ(via_value<CardQuery>(R"({"sort":{"due":null}})")->sort, CardSort::Due);
    EXPECT_FALSE(via_value<CardQuery>(R"({"sort":null})")->sort);
}

TEST(ProtocolJson, ParamsDecodeMessages) {
    // A null in place of the whole record is a type error and is reported differently from an
    // object that lacks the member.
    const DecodeCase ids[] = {
        {"{}", "missing field `id`"},
        {"null", "invalid type: null, expected struct IdParams"},
        {R"({"id":5})", "invalid type: integer `5`, expected a string"},
    };
    expect_value_decodes<IdParams>(ids);

    // Unknown members are skipped whatever their shape. An i64 refuses 1200.0 as well as 1.5,
    // because a number written with a fraction is a floating point value even when it is whole.
    // Only the first failure is reported: with both `card_id` and `remembered` wrong, the message
    // is about `card_id`. A record may also come as an array in field order, and too few elements
    // and too many give different messages.
    const DecodeCase answers[] = {
        {R"({"card_id":"c","remembered":true,"extra":[1,{"a":2}]})", "ok"},
        {R"({"card_id":"c","remembered":true,"duration_ms":1.5})",
         "invalid type: floating point `1.5`, expected i64"},
        {R"({"card_id":"c","remembered":true,"duration_ms":1200.0})",
         "invalid type: floating point `1200.0`, expected i64"},
        {R"({"card_id":"c","remembered":true,"duration_ms":-5})", "ok"}, // refused by the store, not here
        {"{}", "missing field `card_id`"},
        {R"({"card_id":5,"remembered":"yes"})", "invalid type: integer `5`, expected a string"},
        {R"({"card_id":"c"})", "missing field `remembered`"},
        {R"(["c"])", "invalid length 1, expected struct Answer with 3 elements"},
        {R"(["c",true,null])", "ok"},
        {R"(["c",true,null,4])", "invalid length 4, expected fewer elements in array"},
    };
    expect_value_decodes<Answer>(answers);

    // Decoding checks only that the number fits its type: 300 is above the 255 a u8 can hold,
    // while 24 fits and passes. Null, a missing member and an empty array are all accepted because
    // the member is optional.
    const DecodeCase settings[] = {
        {R"({"rollover_hour":300})", "invalid value: integer `300`, expected u8"},
        {R"({"rollover_hour":24})", "ok"},
        {R"({"rollover_hour":null})", "ok"},
        {"{}", "ok"},
        {"[]", "ok"},
    };
    expect_value_decodes<SettingsUpdate>(settings);

    // 65535 is the largest u16, so it passes and 70000 does not. A number outside the range is an
    // "invalid value", even when negative, while a number where text belongs is an "invalid type".
    const DecodeCase web[] = {
        {R"({"port":70000})", "invalid value: integer `70000`, expected u16"},
        {R"({"port":-1})", "invalid value: integer `-1`, expected u16"},
        {R"({"port":65535,"bind":"127.0.0.1"})", "ok"},
        {R"({"bind":1})", "invalid type: integer `1`, expected a string"},
        {"[]", "ok"},
    };
    expect_value_decodes<WebEnable>(web);

    // `tags` has a default but is not optional: leaving it out is fine, null is refused. The array
    // form follows the same rule, so two elements are enough, but one is not, since `content` has
    // no default.
    const DecodeCase new_cards[] = {
        {R"({"deck_id":"d","content":"c"})", "ok"},
        {R"({"deck_id":"d","content":"c","tags":null})", "invalid type: null, expected a sequence"},
        {R"(["d","c"])", "ok"},
        {R"(["d"])", "invalid length 1, expected struct NewCard with 3 elements"},
        {R"({"content":"c"})", "missing field `deck_id`"},
    };
    expect_value_decodes<NewCard>(new_cards);

    // A failure inside a list element comes out with the element's own message and nothing about
    // which card it was in.
    const DecodeCase batches[] = {
        {R"({"cards":[{"deck_id":"d","content":"c"}]})", "ok"},
        {R"({"cards":[{"deck_id":"d"}]})", "missing field `content`"},
        {R"({"cards":{}})", "invalid type: map, expected a sequence"},
        {"{}", "missing field `cards`"},
    };
    expect_value_decodes<NewCards>(batches);

    // No member is required, so an empty object, an empty array and a short array all decode.
    // 4294967296 is one more than a u32 can hold. Booleans are not taken from numbers, so 1 is
    // refused for `due`.
    const DecodeCase queries[] = {
        {"{}", "ok"},
        {"[]", "ok"},
        {R"(["d","q"])", "ok"},
        {R"({"limit":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"seed":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"due":1})", "invalid type: integer `1`, expected a boolean"},
        // Members are visited in key order: `desc` fails before `limit`.
        {R"({"limit":"x","desc":"y"})", "invalid type: string \"y\", expected a boolean"},
    };
    expect_value_decodes<CardQuery>(queries);

    const DecodeCase others[] = {
        {R"({"path":"/x","parent_id":null})", "ok"},
        {R"({"parent_id":"p"})", "missing field `path`"},
    };
    expect_value_decodes<ImportFile>(others);
    // The braced rows bind directly to the helper's array parameter, which lets the compiler count
    // them. Only the record type has to be named.
    expect_value_decodes<DeviceQuery>({{"{}", "missing field `device`"}, {R"(["phone"])", "ok"}});
    // Both members of a login may be missing or null, so at this level a login that says nothing
    // at all still decodes.
    expect_value_decodes<Login>({{"{}", "ok"}, {R"({"hub":null,"name":null})", "ok"}, {"[]", "ok"}});
    expect_value_decodes<NewDeck>(
        {{R"({"name":"n"})", "ok"}, {R"({"parent_id":"p"})", "missing field `name`"}});
    expect_value_decodes<DeckFilter>({{"[]", "ok"},
                                      {R"({"deck_id":null})", "ok"},
                                      {R"({"deck_id":[]})", "invalid type: sequence, "
                                                            "expected a string"}});
}

// The tables of messages cannot show what a missing member turns into. This test reads the decoded
// members themselves.
TEST(ProtocolJson, OptionalMembersAndTheirDefaults) {
    auto card = via_value<NewCard>(R"({"deck_id":"d","content":"c"})");
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->tags.empty());

    // For an update, [] and null must not be confused: [] reads as an empty list, which replaces
    // the tags, while null and a missing key both read as nullopt, which keeps them. NewCard
    // differs, as it refuses a null.
    const struct {
        std::string_view json;
        std::optional<std::vector<std::string>> tags;
    } updates[] = {
        {R"({"id":"c","tags":[]})", std::vector<std::string>{}},
        {R"({"id":"c","tags":["a"]})", std::vector<std::string>{"a"}},
        {R"({"id":"c","tags":null})", std::nullopt},
        {R"({"id":"c"})", std::nullopt},
    };
    for (const auto& u : updates)
        EXPECT_EQ(via_value<CardUpdate>(u.json)->tags, u.tags) << u.json;

    // The outer optional says whether `parent_id` was sent and the inner one whether it names a
    // deck. In array form the length decides: ["d",null] stops after the name, so the parent was
    // not sent, while a third element of null moves the deck to the top level.
    const struct {
        std::string_view json;
        std::optional<std::optional<std::string>> parent;
    } moves[] = {
        {R"({"id":"d"})", std::nullopt},
        {R"({"id":"d","parent_id":null})", std::optional<std::string>()},
        {R"({"id":"d","parent_id":"p"})", std::optional<std::string>("p")},
        {R"(["d",null])", std::nullopt},
        {R"(["d",null,null])", std::optional<std::string>()},
    };
    for (const auto& m : moves) {
        auto u = via_value<DeckUpdate>(m.json);
        // Stops the test before `u` is dereferenced, and prints the decode message with the text
        // that caused it.
        ASSERT_TRUE(u) << m.json << ": " << u.error().message;
        EXPECT_EQ(u->parent_id, m.parent) << m.json;
        // Written again, each state reads back as itself.
        EXPECT_EQ(via_value<DeckUpdate>(json::to_text(*u))->parent_id, m.parent) << m.json;
    }
    // The two layers of optional do not show in the message; a wrong type is reported as it is for
    // a plain string.
    EXPECT_EQ(outcome(via_value<DeckUpdate>(R"({"id":"d","parent_id":5})")),
              "invalid type: integer `5`, expected a string");
    // An object may leave the name out, but an array may not: ["d"] is too short although
    // ["d",null] above is accepted. Only the parent at the end can be dropped.
    EXPECT_EQ(outcome(via_value<DeckUpdate>(R"(["d"])")),
              "invalid length 1, expected struct DeckUpdate with 3 elements");

    // The second of a repeated member wins once the text is parsed into a value.
    EXPECT_FALSE(via_value<Answer>(R"({"card_id":"c","remembered":true,"remembered":false})")->remembered);

    // `hosting` has a default but is not optional, so it may be missing but not null. That is why
    // an array of seven elements passes without it, while six fails: `connected` may be absent
    // from an object but needs its place in an array.
    const DecodeCase statuses[] = {
        {R"({"version":"v","home":"/h","signed_in":false})", "ok"},
        {R"({"version":"v","home":"/h","signed_in":false,"hosting":null})",
         "invalid type: null, expected a boolean"},
        {R"({"home":"/h","signed_in":false})", "missing field `version`"},
        {R"(["v","/h",false,null,null,null,null])", "ok"},
        {R"(["v","/h",false,null,null,null])", "invalid length 6, expected struct Status with 8 elements"},
    };
    expect_value_decodes<Status>(statuses);
    // A missing `hosting` reads as false. `signed_in` is true here, so the two booleans are told
    // apart.
    EXPECT_FALSE(via_value<Status>(R"({"version":"v","home":"/h","signed_in":true})")->hosting);
}

// Each record goes through both pairs of functions, and the result must equal the original. The
// samples mix set and empty optionals, empty lists and nested records, so a member that is written
// but not read back, or the reverse, shows up as a difference.
TEST(ProtocolJson, ResultsReadBackWhatTheyWrote) {
    // decltype gives a const reference for `record`, and decay_t strips it to the plain type that
    // the readers are asked to return.
    auto round_trip = [](const auto& record) {
        using T = std::decay_t<decltype(record)>;
        // The value tree holds the keys in byte order, while the text on the next line has them in
        // field order, so the two checks also cover two different member orders.
        EXPECT_EQ(*json::from_value<T>(json::to_value(record)), record) << json::to_text(record);
        EXPECT_EQ(*json::from_text<T>(json::to_text(record)), record) << json::to_text(record);
    };
    round_trip(Status{"0.1.0", "/h", true, 99, "hub:ab", std::nullopt, false, true});
    round_trip(WebStatus{false, false, "0.0.0.0", 8787, std::nullopt, {}, std::nullopt, "no"});
    round_trip(HostStatus{true, false, std::nullopt, {{{"d", "n", 1}, false, std::nullopt}}, "stopped"});
    round_trip(NextReview{VIEW, {1, 2}});
    round_trip(NextReview{std::nullopt, {0, 0}});
    // 0.1 has no exact binary form, so the text must carry enough digits to read back as the same
    // double.
    round_trip(Stats{1, 2, 3, 4, 0.1});
    round_trip(Imported{{{"a", "b", "c", 1, 2, true}}, 1, 2, 3, 4});
    round_trip(Cards{{VIEW, VIEW}});
    round_trip(TagSummary{"t", 1, -5});
    round_trip(Settings{23});
    round_trip(PairTicket{"zvtkt1", 5});
    round_trip(HubLoggedIn{"l"});
    round_trip(SyncResult{1, 2});
    round_trip(Ack{});
    // The empty `q` is left out of the JSON, so here the missing key has to come back as nullopt.
    round_trip(CardQuery{"d", std::nullopt, "t", true, 1, 2, CardSort::Interval, true, 3});
    // A change can hold a deck, a card or a review, and reading must rebuild the right one from
    // its `kind`. This line covers a deck and the next a card.
    round_trip(SyncResponse{7, {{model::Deck{"a", "b", std::nullopt, 1, 2, false}}}});
    round_trip(SyncRequest{std::nullopt, {{model::Card{"c", "d", "x", {"t"}, 1, 2, true}}}});
}

TEST(ProtocolJson, ResultDecodeMessages) {
    // A missing card and a null one both mean that nothing is left to review, but `remaining` is
    // required. The array form also works for a nested record, and there both counts must be
    // present.
    const DecodeCase next[] = {
        {R"({"remaining":{"due":0,"new":0}})", "ok"},
        {R"({"card":null,"remaining":{"due":0,"new":0}})", "ok"},
        {R"({"card":null})", "missing field `remaining`"},
        {R"({"remaining":[1]})", "invalid length 1, expected struct Remaining with 2 elements"},
        {R"({"remaining":[1,2]})", "ok"},
    };
    expect_value_decodes<NextReview>(next);
    expect_value_decodes<Imported>({{R"({"decks":2,"cards":0,"reviews":0,"skipped":0,"attachments":0})",
                                     "invalid type: integer `2`, expected a sequence"}});
    // An f64 accepts the integer 1, although an i64 refuses 1.0 in the device rows below: widening
    // goes one way only.
    expect_value_decodes<Stats>({{R"({"cards":1,"due":2,"new":3,"reviews_today":4,"retention_30d":1})", "ok"},
                                 {R"({"cards":1,"due":2,"new":3,"reviews_today":4,"retention_30d":"x"})",
                                  "invalid type: string \"x\", expected f64"}});
    // The message says "element" in the singular for a record with one member.
    expect_value_decodes<Ack>(
        {{"[]", "invalid length 0, expected struct Ack with 1 element"}, {"[true]", "ok"}});

    // A device info is read only from an object. The array row holds five values of the right
    // types in field order and is still refused, unlike the other records here. The device's own
    // members are required alongside `connected`, while `last_sync` may be left out.
    const DecodeCase devices[] = {
        {R"({"id":"d","name":"n","added_at":1,"connected":true})", "ok"},
        {R"({"id":"d","name":"n","added_at":1})", "missing field `connected`"},
        {R"({"connected":true})", "missing field `id`"},
        {R"(["d","n",1,true,null])", "invalid type: sequence, expected struct DeviceInfo"},
        {R"({"id":"d","name":"n","added_at":1.0,"connected":true})",
         "invalid type: floating point `1.0`, expected i64"},
    };
    expect_value_decodes<DeviceInfo>(devices);
    // The same refusal applies inside a list, and it concerns the array form itself, since even an
    // empty array gets this message and not one about its length.
    EXPECT_EQ(outcome(via_value<HostStatus>(R"({"enabled":true,"running":false,"devices":[[]]})")),
              "invalid type: sequence, expected struct DeviceInfo");

    // A response must carry a number as its cursor, so both a missing one and a null are errors.
    // The request below accepts either as "no sync yet".
    expect_value_decodes<SyncResponse>(
        {{R"({"changes":[]})", "missing field `cursor`"},
         {R"({"cursor":null,"changes":[]})", "invalid type: null, expected i64"},
         {R"({"cursor":1,"changes":[{"kind":"deck"}]})", "missing field `value`"}});
    expect_value_decodes<SyncRequest>(
        {{R"({"changes":[]})", "ok"}, {R"({"cursor":1})", "missing field `changes`"}});
}

// The hub reads a device's sync request straight from the frame's text.
TEST(ProtocolJson, SyncRequestReadsFromText) {
    // The text is 84 characters long, and one of the expected columns below depends on that
    // length.
    const std::string deck =
        R"({"id":"a","name":"n","parent_id":null,"created_at":1,"updated_at":2,"deleted":false})";
    // One deck in the three accepted forms: an object with `kind` first, a two-element array, and
    // an object whose `value` comes before the `kind` that says how to read it.
    auto req =
        via_text<SyncRequest>(R"({"cursor":null,"changes":[{"kind":"deck","value":)" + deck +
                              R"(},["deck",)" + deck + R"(],{"value":)" + deck + R"(,"kind":"deck"}]})");
    ASSERT_TRUE(req) << req.error().message;
    EXPECT_FALSE(req->cursor);
    // The count is asserted first because the next lines index into the list.
    ASSERT_EQ(req->changes.size(), 3u);
    EXPECT_EQ(req->changes[0], req->changes[1]);
    EXPECT_EQ(req->changes[0], req->changes[2]);

    // Columns count from 1 and point at the last character read. In the first row column 48 is the
    // brace closing the empty value. In the third, 20 characters come before the deck, its 84
    // bring the count to 104, "]]," makes 107, and the nine of the second `"changes"` end at 116.
    // In the last, 1.5 ends at column 13.
    const struct {
        std::string json;
        std::string_view message;
    } cases[] = {
        {R"({"cursor":5,"changes":[{"kind":"card","value":{}}]})", "missing field `id` at line 1 column 48"},
        // After a change in array form, later failures still carry a position.
        {R"({"changes":[["deck",)" + deck + R"(],{"kind":"deck","value":{}}]})",
         "missing field `id` at line 1 column "},
        {R"({"changes":[["deck",)" + deck + R"(]],"changes":[]})",
         "duplicate field `changes` at line 1 column 116"},
        {R"({"cursor":1.5,"changes":[]})",
         "invalid type: floating point `1.5`, expected i64 at line 1 column 13"},
    };
    // A prefix is compared because the second row stops before its column number; it only requires
    // that a position is given.
    for (const auto& c : cases)
        EXPECT_TRUE(outcome(via_text<SyncRequest>(c.json)).starts_with(c.message)) << c.json;
}

TEST(ProtocolJson, ErrorReadsBack) {
    const struct {
        std::string_view json;
        std::string_view outcome;
    } cases[] = {
        {R"({"code":"ticket_used","message":"that ticket was already used","extra":1})", "ok"},
        {R"(["busy","try again"])", "ok"},
        {R"({"code":"x"})", "missing field `message`"},
        {"null", "invalid type: null, expected struct Error"},
        {R"({"code":1,"message":"m"})", "invalid type: integer `1`, expected a string"},
    };
    // error_from_json fills the error passed to it and returns success or failure separately, so
    // each row gets a fresh `e` and the table checks the returned outcome.
    for (const auto& c : cases) {
        auto v = json::parse(c.json);
        ASSERT_TRUE(v);
        Error e(base::Code::Internal, "");
        auto r = error_from_json(*v, e);
        EXPECT_EQ(outcome(r), c.outcome) << c.json;
    }
    // `e` starts with another code and an empty message, so the final comparison holds only if
    // both were written by the call.
    Error e(base::Code::Internal, "");
    ASSERT_TRUE(error_from_json(error_to_json(Error(base::Code::TicketUsed, "used")), e));
    EXPECT_EQ(e, Error(base::Code::TicketUsed, "used"));
}

} // namespace
} // namespace kestrin_core
