#pragma once
// Calls of the core that only the tool makes, over the shared client: decks by name or id,
// deck changes, statistics, hub sign-in and sign-out, and stopping the core.

#include <optional>
#include <string>
#include <string_view>

#include "core/client.hpp"
#include "core/protocol.hpp"

namespace kestrin {

using kestrin_core::Result;
using kestrin_core::client::Client;
namespace protocol = kestrin_core::protocol;

// A deck by its exact id, else by its name (white space trimmed, ASCII letters in any case);
// with `create`, a missing deck is created under the name as given.
Result<kestrin_core::model::Deck> resolve_deck(Client& client, std::string_view query, bool create);
Result<kestrin_core::model::Deck> update_deck(Client& client, const protocol::DeckUpdate& update);
Result<protocol::Ack> delete_deck(Client& client, std::string_view id);
Result<protocol::Stats> stats(Client& client, const std::optional<std::string>& deck_id);
Result<protocol::HubLoggedIn> login_hub(Client& client, std::string_view ticket,
                                        const std::optional<std::string>& name);
Result<protocol::Ack> logout(Client& client);
Result<protocol::Ack> shutdown(Client& client);

} // namespace kestrin
