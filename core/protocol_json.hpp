#pragma once
// JSON forms of the contract records, and of kestrin_core::Error. Written through
// json::Writer or json::Builder and read through json::Decoder, like the library records
// (core/model/records_json.hpp):
//
//     auto answer = TRY(json::from_value<protocol::Answer>(params));
//     json::Value result = json::to_value(status);
//
// Members with no value are written as null, except in the parameter records the client
// sends, which leave them out. `DeckUpdate::parent_id` keeps its three states apart: left
// out (unchanged), null (top level), or an id.

#include "core/base.hpp"
#include "core/json/decode.hpp"
#include "core/json/value.hpp"
#include "core/json/write.hpp"
#include "core/model/records_json.hpp"
#include "core/protocol.hpp"

// The error record lives in the shared base library; its JSON form is the core's, declared
// beside the record so that argument-dependent lookup finds it.
namespace base {

// {"code", "message"}; read from an object or the array [code, message].
template <class Out>
void json_encode(Out& out, const Error& e);
Result<void> json_decode(kestrin_core::json::Decoder& in, Error& e);

} // namespace base

namespace kestrin_core::protocol {

// The error record as a value, for the `error` member of replies.
json::Value error_to_json(const Error& e);
// An error read back from its JSON form into `out`. A failure to read is itself an Error
// whose message is the decoder's; callers choose the code it travels under.
Result<void> error_from_json(const json::Value& v, Error& out);

#define KESTRIN_PROTOCOL_RECORD(T)                                                                           \
    template <class Out>                                                                                     \
    void json_encode(Out& out, const T& v);                                                                  \
    Result<void> json_decode(json::Decoder& in, T& v);

KESTRIN_PROTOCOL_RECORD(CardSort)
KESTRIN_PROTOCOL_RECORD(NoParams)
KESTRIN_PROTOCOL_RECORD(IdParams)
KESTRIN_PROTOCOL_RECORD(CardQuery)
KESTRIN_PROTOCOL_RECORD(NewCard)
KESTRIN_PROTOCOL_RECORD(NewCards)
KESTRIN_PROTOCOL_RECORD(CardUpdate)
KESTRIN_PROTOCOL_RECORD(NewDeck)
KESTRIN_PROTOCOL_RECORD(DeckUpdate)
KESTRIN_PROTOCOL_RECORD(DeckFilter)
KESTRIN_PROTOCOL_RECORD(Answer)
KESTRIN_PROTOCOL_RECORD(SettingsUpdate)
KESTRIN_PROTOCOL_RECORD(ImportFile)
KESTRIN_PROTOCOL_RECORD(DeviceQuery)
KESTRIN_PROTOCOL_RECORD(WebEnable)
KESTRIN_PROTOCOL_RECORD(Login)
KESTRIN_PROTOCOL_RECORD(Cards)
KESTRIN_PROTOCOL_RECORD(Remaining)
KESTRIN_PROTOCOL_RECORD(NextReview)
KESTRIN_PROTOCOL_RECORD(Stats)
KESTRIN_PROTOCOL_RECORD(TagSummary)
KESTRIN_PROTOCOL_RECORD(Settings)
KESTRIN_PROTOCOL_RECORD(Imported)
KESTRIN_PROTOCOL_RECORD(Ack)
KESTRIN_PROTOCOL_RECORD(Status)
KESTRIN_PROTOCOL_RECORD(WebStatus)
KESTRIN_PROTOCOL_RECORD(Device)
KESTRIN_PROTOCOL_RECORD(DeviceInfo)
KESTRIN_PROTOCOL_RECORD(HostStatus)
KESTRIN_PROTOCOL_RECORD(PairTicket)
KESTRIN_PROTOCOL_RECORD(HubLoggedIn)
KESTRIN_PROTOCOL_RECORD(SyncResult)
KESTRIN_PROTOCOL_RECORD(SyncRequest)
KESTRIN_PROTOCOL_RECORD(SyncResponse)

#undef KESTRIN_PROTOCOL_RECORD

} // namespace kestrin_core::protocol
