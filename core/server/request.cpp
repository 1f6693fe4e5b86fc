/*
 * Turns one line of JSON into a call on the core, and the outcome into one line of JSON.
 * handle_line() parses the line, hands method and params to Core::dispatch(), and returns the
 * reply text with a flag telling whether the method was the shutdown one. A line that doesn't
 * parse never reaches the core. Callers that have an error but no parsed request get their reply
 * from the last two functions, with a default id.
 */
#include "core/server/request.hpp"

#include "core/json/decode.hpp"
#include "core/json/write.hpp"
#include "core/protocol_json.hpp"
#include "core/protocol_methods.hpp"
#include "core/server/core.hpp"

namespace kestrin_core::server {

// The envelope is read straight from the line, so a member given twice is refused rather
// than silently replaced, and every message says where in the line it stands.
Result<void> json_decode(json::Decoder& in, Request& r) {
    return in.record("Request", [&](json::Fields& f) {
        f.defaulted("id", r.id);
        f.field("method", r.method);
        f.defaulted("params", r.params);
    });
}

Result<Request> parse_request(std::string_view line) {
    auto request = json::from_text<Request>(line);
    // Each decoding failure becomes BadRequest; only its message is kept.
    if (!request)
        return Error::new_with(Code::BadRequest, std::move(request).error().message);
    return request;
}

namespace {

std::string error_reply(json::Value id, const Error& error) {
    json::Object reply;
    reply.insert_or_assign("error", protocol::error_to_json(error));
    reply.insert_or_assign("id", std::move(id));
    return json::to_text(json::Value(std::move(reply)));
}

} // namespace

Handled handle_line(Core& core, std::string_view line) {
    auto request = parse_request(line);
    if (!request)
        return {error_reply(json::Value(), request.error()), false};
    // Taken from the method name alone, so a shutdown request whose dispatch fails still sets the
    // flag.
    bool shutdown = request->method == protocol::methods::SHUTDOWN.name;
    auto result = core.dispatch(request->method, request->params);
    if (!result)
        return {error_reply(std::move(request->id), result.error()), shutdown};
    json::Object reply;
    reply.insert_or_assign("id", std::move(request->id));
    reply.insert_or_assign("result", std::move(*result));
    return {json::to_text(json::Value(std::move(reply))), shutdown};
}

std::string refusal_reply(const Error& error) { return error_reply(json::Value(), error); }

std::string too_long_reply() {
    return error_reply(json::Value(),
                       Error(Code::BadRequest, "the request line is longer than the core reads"));
}

} // namespace kestrin_core::server
