#pragma once
// One request line of the socket protocol: reading its envelope, running its method and
// building the reply line.

#include <string>
#include <string_view>

#include "core/base.hpp"
#include "core/json/value.hpp"

namespace kestrin_core::json {
class Decoder;
}

namespace kestrin_core::server {

class Core;

// The envelope of one request line.
struct Request {
    json::Value id; // null when the line has none
    std::string method;
    json::Value params; // null when the line has none
};

// Reads a request line: an object with `id`, `method` and `params` (each at most once, other
// members skipped), or an array [id, method] or [id, method, params]. A failure is
// `bad_request` with the reader's description and where in the line it stands.
Result<Request> parse_request(std::string_view line);
Result<void> json_decode(json::Decoder& in, Request& r);

struct Handled {
    std::string reply; // compact JSON, without its line feed
    bool shutdown = false;
};

// Answers one request line: the reply carries the request's id with the method's result or
// error; a line that isn't a request is answered with id null. `shutdown` is marked before
// the method runs, whatever its outcome.
Handled handle_line(Core& core, std::string_view line);

// The reply to a request line too long to gather.
std::string too_long_reply();
// A reply with id null that tells a client why its connection ends before any request runs.
std::string refusal_reply(const Error& error);

} // namespace kestrin_core::server
