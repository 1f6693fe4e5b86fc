// Wire records come from peers: a hub reads requests straight from frame bytes, a device reads
// answers through a parsed value, and each failure must reach the user with its own code.

#include "core/hub/wire.hpp"

#include <gtest/gtest.h>

using namespace kestrin_core;
using namespace kestrin_core::hub::wire;

// The whole text is compared, so moving a member in a writer fails here even though the readers
// take members in any order. Quotes inside a string come out escaped, and an error is wrapped in
// an `error` member with its code written as a name.
TEST(WireRecords, WritesKeysInFieldOrder) {
    EXPECT_EQ(body(PairRequest{"00ff", "my \"phone\""}), R"({"secret":"00ff","name":"my \"phone\""})");
    EXPECT_EQ(body(Paired{"LIB"}), R"({"library_id":"LIB"})");
    EXPECT_EQ(body(Event{"changed", 9}), R"({"event":"changed","cursor":9})");
    EXPECT_EQ(error_body(Error(base::Code::TicketUsed, "that ticket was already used; make another")),
              R"({"error":{"code":"ticket_used","message":"that ticket was already used; make another"}})");
}

TEST(WireRecords, HubReadsPairRequestsFromText) {
    // Members may come in any order, and an unknown one such as `extra` is skipped with everything
    // it holds.
    auto ok = read_pair_request(R"( {"name":"phone","extra":[1,{"a":null}],"secret":"ab"} )");
    ASSERT_TRUE(ok.ok()) << ok.error().message;
    EXPECT_EQ(*ok, (PairRequest{"ab", "phone"}));
    // In the array form the position stands for the key, so the order is that of the record's
    // fields: secret, then name.
    EXPECT_EQ(*read_pair_request(R"(["ab","phone"])"), (PairRequest{"ab", "phone"}));

    // Columns count the characters read so far, so empty text fails at column 0. A missing field
    // is placed at the closing brace, the 15th character of `{"secret":"ab"}`. A repeated key is
    // placed at the closing quote of its second use, column 23, ahead of its value.
    const std::pair<std::string_view, std::string_view> bad[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"not json", "expected ident at line 1 column 2"},
        {R"({"secret":"ab"})", "missing field `name` at line 1 column 15"},
        {R"({"secret":"ab","secret":"cd","name":"x"})", "duplicate field `secret` at line 1 column 23"},
        {R"({"secret":"ab","name":"x"} {})", "trailing characters at line 1 column 28"},
        {R"({"secret":1,"name":"x"})", "invalid type: integer `1`, expected a string at line 1 column 11"},
    };
    for (const auto& [text, message] : bad) {
        auto r = read_pair_request(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().code, base::Code::BadRequest) << text;
        EXPECT_EQ(r.error().message, message) << text;
    }
}

// An answer is parsed into a value first and decoded second. Text that does not parse gives
// `bad_request` with a position; a value of the wrong shape gives `bad_response` without one.
TEST(WireRecords, DeviceReadsAnswersThroughAValue) {
    struct Case {
        std::optional<std::string> body;
        std::string code; // empty: the answer is `library`
        std::string message;
        std::string library = "";
    };
    // An `error` member wins over `library_id`, and the code and message inside it are handed on.
    // Its presence is enough: `{"error":null}` is read as a malformed error, not as no error. A
    // key given twice keeps its last value, so "one" then "two" gives "two".
    const Case cases[] = {
        {std::nullopt, "network", "the stream ended early"},
        {"", "bad_request", "EOF while parsing a value at line 1 column 0"},
        {R"({"library_id":"LIB"} {})", "bad_request", "trailing characters at line 1 column 22"},
        {R"({"error":{"code":"ticket_used","message":"that ticket was already used; make another"}})",
         "ticket_used", "that ticket was already used; make another"},
        {R"({"library_id":"LIB","error":{"code":"busy","message":"m","more":1}})", "busy", "m"},
        {R"({"error":null})", "bad_response", "invalid type: null, expected struct Error"},
        {R"({"error":{"code":"x"}})", "bad_response", "missing field `message`"},
        {R"({"library_id":7})", "bad_response", "invalid type: integer `7`, expected a string"},
        {R"([])", "bad_response", "invalid length 0, expected struct Paired with 1 element"},
        {R"(5)", "bad_response", "invalid type: integer `5`, expected struct Paired"},
        {R"({"library_id":"LIB","version":3})", "", "", "LIB"},
        {R"({"library_id":"one","library_id":"two"})", "", "", "two"},
        {R"(["LIB"])", "", "", "LIB"},
    };
    for (const auto& c : cases) {
        // A stream that ended early has no text to print, so that case gets a label for the
        // failure output.
        const std::string name = c.body.value_or("(no frame)");
        auto r = read_paired(c.body);
        if (c.code.empty()) {
            ASSERT_TRUE(r.ok()) << name << ": " << r.error().message;
            EXPECT_EQ(r->library_id, c.library) << name;
            continue;
        }
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error(), Error::from_wire(c.code, c.message)) << name;
    }
}

// An event that fails to decode comes back as no value, with no reason given, for broken JSON and
// wrong types alike. The event name is not held to a list: `other` is read as it stands.
TEST(WireRecords, EventsThatDoNotDecodeAreNothing) {
    EXPECT_EQ(read_event(R"({"event":"changed","cursor":9})"), (Event{"changed", 9}));
    EXPECT_EQ(read_event(R"({"event":"other","cursor":9})"), (Event{"other", 9}));
    for (std::string_view junk :
         {"", "{}", R"({"event":"changed"})", R"({"event":"changed","cursor":"9"})", "[[["})
        EXPECT_EQ(read_event(junk), std::nullopt) << junk;
}

TEST(WireRecords, SyncFramesCarryChangesBothWays) {
    const model::Card card{"C1", "D1", "q\n---\na", {"t"}, 1, 2, false};
    const model::Review review{"R1", "C1", 3, 5, std::nullopt};
    // An unset cursor is written as null, not left out. The request reader also takes a missing
    // cursor as unset, which the last check on the request shows.
    EXPECT_EQ(body(SyncRequest{}), R"({"cursor":null,"changes":[]})");
    const std::string request = body(SyncRequest{7, {{card}, {review}}});
    EXPECT_EQ(
        request,
        R"({"cursor":7,"changes":[{"kind":"card","value":{"id":"C1","deck_id":"D1","content":"q\n---\na",)"
        R"("tags":["t"],"created_at":1,"updated_at":2,"deleted":false}},{"kind":"review","value":)"
        R"({"id":"R1","card_id":"C1","rating":3,"reviewed_at":5,"duration_ms":null}}]})");
    auto back = read_sync_request(request);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, (SyncRequest{7, {{card}, {review}}}));
    EXPECT_EQ(read_sync_request(R"({"changes":[]})")->cursor, std::nullopt);

    auto answer = read_sync_response(body(SyncResponse{9, {{review}}}));
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, (SyncResponse{9, {{review}}}));
}

// The same text is read both ways because the two paths differ: the hub names a position, the
// device does not, and a repeated key fails only at the hub.
TEST(WireRecords, OneBadChangeFailsTheWholeFrame) {
    const std::string no_content =
        R"({"cursor":1,"changes":[{"kind":"card","value":{"id":"C","deck_id":"D","tags":[],"created_at":1,)"
        R"("updated_at":1,"deleted":false}}]})";
    const std::string twice = R"({"cursor":1,"changes":[{"kind":"deck","kind":"card","value":{}}]})";

    struct Case {
        std::string text;
        std::string hub_message;    // reading the request from text
        std::string device_message; // reading the same text as an answer, through a value
    };
    // The missing `content` is placed at the card's own closing brace, column 126, not at the end
    // of the frame. In `twice` the value keeps the later kind, `card`, whose empty row then fails
    // on `id`. The last row has no cursor, which a request may leave out and an answer may not.
    const Case cases[] = {
        {no_content, "missing field `content` at line 1 column 126", "missing field `content`"},
        {R"({"cursor":1,"changes":[{"kind":"Card","value":{}}]})",
         "unknown variant `Card`, expected one of `deck`, `card`, `review` at line 1 column 37",
         "unknown variant `Card`, expected one of `deck`, `card`, `review`"},
        {twice, "duplicate field `kind` at line 1 column 44", "missing field `id`"},
        {R"({"changes":[]})", "", "missing field `cursor`"},
    };
    for (const auto& c : cases) {
        auto hub = read_sync_request(c.text);
        if (c.hub_message.empty()) {
            EXPECT_TRUE(hub.ok()) << c.text;
        } else {
            ASSERT_FALSE(hub.ok()) << c.text;
            EXPECT_EQ(hub.error().code, base::Code::BadRequest) << c.text;
            EXPECT_EQ(hub.error().message, c.hub_message) << c.text;
        }
        auto device = read_sync_response(c.text);
        ASSERT_FALSE(device.ok()) << c.text;
        EXPECT_EQ(device.error().code, base::Code::BadResponse) << c.text;
        EXPECT_EQ(device.error().message, c.device_message) << c.text;
    }
    // Text after the frame is a syntax failure, so even an answer gets `BadRequest` here instead
    // of the `BadResponse` given for a wrong shape.
    EXPECT_EQ(read_sync_response(R"({"cursor":1,"changes":[]} x)").error().code, base::Code::BadRequest);
}
