#pragma once
// A call of one of the core's methods through its descriptor: the params record goes out
// as JSON, the result record is read back. A reply that doesn't read as the record is the
// core's fault: `internal` with the decoder's message.
//
//     auto deck = TRY(client::call(c, protocol::methods::decks_create, protocol::NewDeck{"Verbs"}));

#include <utility>

#include "core/client.hpp"
#include "core/json/decode.hpp"
#include "core/json/write.hpp"
#include "core/protocol_json.hpp"
#include "core/protocol_methods.hpp"

namespace kestrin_core::client {

template <class P, class R>
Result<R> call(Client& client, const protocol::Method<P, R>& method, const P& params = P{}) {
    auto value = TRY(client.call(method.name, json::to_value(params)));
    auto decoded = json::from_value<R>(value);
    if (!decoded)
        return Error::internal_owned(decoded.error().message);
    return std::move(*decoded);
}

} // namespace kestrin_core::client
