// Request lines as clients send them, well-formed or not: the envelope reader must answer
// every one with a request or a bad_request that says what is wrong and where.

#include <gtest/gtest.h>

#include <string>

#include "core/json/write.hpp"
#include "core/server/request.hpp"

using namespace kestrin_core;
using kestrin_core::server::parse_request;

namespace {

// The envelope may be an object, or an array in the order id, method, params. A missing id or
// params reads as null, but the method must be there.
TEST(RequestLine, ReadsBothFormsOfTheEnvelope) {
    // The id and params can be any JSON value, so they are compared as text; the method is a plain
    // string.
    struct Case {
        std::string line;
        std::string id, method, params; // as compact JSON
    };
    const Case cases[] = {
        {R"({"id":1,"method":"status","params":{}})", "1", "status", "{}"},
        {R"({"method":"status"})", "null", "status", "null"},
        {R"(  {"params":[1],"extra":{"id":9},"method":"x","id":"s"}  )", "\"s\"", "x", "[1]"},
        {R"({"id":1,"method":"a","params":1,"params2":2,"id2":3})", "1", "a", "1"},
        {R"({"m\u0065thod":"escaped key"})", "null", "escaped key", "null"},
        {R"([7,"status"])", "7", "status", "null"},
        {R"([null,"status",{"a":[]}])", "null", "status", "{\"a\":[]}"},
        {"{\"id\":1,\"method\":\"status\"}\r\n\t ", "1", "status", "null"},
    };
    for (const auto& c : cases) {
        auto r = parse_request(c.line);
        ASSERT_TRUE(r.ok()) << c.line << " -> " << r.error().message;
        EXPECT_EQ(kestrin_core::json::to_text(r->id), c.id) << c.line;
        EXPECT_EQ(r->method, c.method) << c.line;
        EXPECT_EQ(kestrin_core::json::to_text(r->params), c.params) << c.line;
    }
}

// An empty `message_start` leaves the wording open; such a row still checks the code and the
// position.
TEST(RequestLine, RefusesWhatIsNotARequest) {
    struct Case {
        std::string line;
        std::string message_start;
    };
    // The 126 bare brackets are an envelope array holding only an id, so the method is missing.
    // With 127 inside an object the depth is 128, one past the limit. The 100000 unclosed brackets
    // must come back as an error and not exhaust the stack.
    const Case cases[] = {
        {R"({"id":1,"method":"a","method":"b"})", "duplicate field `method`"},
        {R"({"id":1,"id":2,"method":"a"})", "duplicate field `id`"},
        {R"({"params":1,"method":"a","params":2})", "duplicate field `params`"},
        {R"({"id":1})", "missing field `method`"},
        {R"({"method":null})", "invalid type: null, expected a string"},
        {R"({"method":["status"]})", "invalid type: sequence, expected a string"},
        {R"([1])", "invalid length 1, expected struct Request with 3 elements"},
        {R"([])", "invalid length 1, expected struct Request with 3 elements"}, // the id has a default
        {R"([1,"a",{},4])", ""},
        {R"("status")", "invalid type: string \"status\", expected struct Request"},
        {R"(null)", "invalid type: null, expected struct Request"},
        {R"({"id":1,"method":"a"}{})", ""},
        {R"({"id":1,"method":"a",})", ""},
        {R"({"id":1,"method":"a")", ""},
        {R"({"id":1e999999,"method":"a"})", ""},
        {R"({"id":"\ud800","method":"a"})", ""},
        {R"({"id":"\x","method":"a"})", ""},
        {"{\"id\":\"a\tb\",\"method\":\"a\"}", ""},
        {std::string(126, '[') + std::string(126, ']'), ""},
        {R"({"id":)" + std::string(127, '[') + std::string(127, ']') + R"(,"method":"a"})", ""},
        {std::string(100000, '['), ""},
    };
    for (const auto& c : cases) {
        auto r = parse_request(c.line);
        ASSERT_FALSE(r.ok()) << c.line;
        EXPECT_EQ(r.error().code, base::Code::BadRequest) << c.line;
        // rfind with position 0 can match only at the start, so this is a prefix test, and an
        // empty prefix passes.
        EXPECT_EQ(r.error().message.rfind(c.message_start, 0), 0u) << c.line << " -> " << r.error().message;
        EXPECT_NE(r.error().message.find(" at line 1 column "), std::string::npos)
            << c.line << " -> " << r.error().message;
    }
}

TEST(RequestLine, NestingUpToTheLimitIsRead) {
    // 127 levels counting the request object itself.
    std::string deep = R"({"method":"a","params":)" + std::string(126, '[') + std::string(126, ']') + "}";
    // The object and its 126 arrays make 127 levels. The row above with 127 arrays is refused, so
    // together they fix the limit from both sides.
    EXPECT_TRUE(parse_request(deep).ok());
}

} // namespace
