// The JSON of the hub's wire records, and how each side reads the other's frames.

#include <utility>

#include "core/hub/wire.hpp"
#include "core/json/decode.hpp"
#include "core/json/fields.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "core/protocol_json.hpp"

namespace kestrin_core::hub::wire {

// Each record lists its keys once, for whatever visitor V is passed in. The strings are the key
// names on the wire, and their order is the order in which they are written, so a rename or a
// reorder here changes what the other side receives.
template <class V>
void fields(V& v, PairRequest& r) {
    v.field("secret", r.secret);
    v.field("name", r.name);
}
KESTRIN_JSON_RECORD(PairRequest)

template <class V>
void fields(V& v, Paired& p) {
    v.field("library_id", p.library_id);
}
KESTRIN_JSON_RECORD(Paired)

template <class V>
void fields(V& v, Event& e) {
    v.field("event", e.event);
    v.field("cursor", e.cursor);
}
KESTRIN_JSON_RECORD(Event)

namespace {

// Keeps the message and swaps the code, so the same JSON failure can be reported as a bad request
// or a bad response.
Error recoded(Code code, Error e) { return Error::new_with(code, std::move(e.message)); }

// A request as the hub reads it; anything unreadable is the device's fault.
template <class T>
Result<T> read_request(std::string_view body) {
    auto r = json::from_text<T>(body);
    if (!r.ok())
        return recoded(Code::BadRequest, std::move(r).error());
    return r;
}

// The device's reading of an answer: the record, or the error the hub sent instead.
template <class T>
Result<T> read_answer(std::optional<std::string_view> body) {
    if (!body)
        return Error(Code::Network, "the stream ended early");
    // Parsed into a value first, unlike in read_request, because an answer has two possible shapes
    // and the "error" key decides between them.
    auto value = json::parse(*body);
    if (!value.ok())
        return recoded(Code::BadRequest, std::move(value).error());
    // Looked for before the record is decoded, so that the hub's own error is returned instead of
    // a complaint about the record's shape.
    if (const json::Value* error = value->find("error")) {
        // Only a starting value for error_from_json to overwrite.
        Error hub_error(Code::Internal, "");
        if (auto read = protocol::error_from_json(*error, hub_error); !read.ok())
            return recoded(Code::BadResponse, std::move(read).error());
        return hub_error;
    }
    T out{};
    if (auto r = json::read_value(*value, out); !r.ok())
        return recoded(Code::BadResponse, std::move(r).error());
    return out;
}

} // namespace

std::string body(const PairRequest& request) { return json::to_text(request); }
std::string body(const Paired& paired) { return json::to_text(paired); }
std::string body(const Event& event) { return json::to_text(event); }
std::string body(const SyncRequest& request) { return json::to_text(request); }
std::string body(const SyncResponse& response) { return json::to_text(response); }

// Wraps the error under the key that read_answer looks for, so the two must agree on "error".
std::string error_body(const Error& error) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.member("error", error);
    w.end_object();
    return out;
}

Result<PairRequest> read_pair_request(std::string_view body) { return read_request<PairRequest>(body); }
Result<SyncRequest> read_sync_request(std::string_view body) { return read_request<SyncRequest>(body); }

Result<SyncResponse> read_sync_response(std::optional<std::string_view> body) {
    return read_answer<SyncResponse>(body);
}
Result<Paired> read_paired(std::optional<std::string_view> body) { return read_answer<Paired>(body); }

// The reader's message is dropped here, so a caller can't tell broken JSON from some other record.
std::optional<Event> read_event(std::string_view body) {
    auto event = json::from_text<Event>(body);
    if (!event.ok())
        return std::nullopt;
    return std::move(*event);
}

} // namespace kestrin_core::hub::wire
