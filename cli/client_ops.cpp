/*
 * Turns deck names into ids and sends the core requests that the shared client class has no method
 * for here. resolve_deck works on the deck list fetched for that one call, and the other functions
 * each pack their arguments into a parameter record and pass it to call with the matching method.
 */
#include "cli/client_ops.hpp"

#include "core/client_call.hpp"
#include "core/model/content.hpp"

namespace kestrin {

using kestrin_core::Error;

namespace methods = protocol::methods;
using kestrin_core::client::call;

Result<kestrin_core::model::Deck> resolve_deck(Client& client, std::string_view query, bool create) {
    auto decks = TRY(client.decks());
    // Ids are compared over the whole list before any name, so a deck whose id equals the query
    // wins even when another deck bears that text as its name.
    for (const auto& d : decks)
        if (d.deck.id == query)
            return d.deck;
    std::string_view trimmed = kestrin_core::model::trim_whitespace(query);
    // Points into decks, so the deck must be copied out before that list goes away.
    const kestrin_core::model::Deck* match = nullptr;
    std::size_t matches = 0;
    for (const auto& d : decks) {
        if (kestrin_core::model::ascii_iequal(d.deck.name, trimmed)) {
            if (!match)
                match = &d.deck;
            // Counted past the first hit so an ambiguous name is refused, even with create:
            // "VERBS" against decks "Verbs" and "verbs" gives 2 and an error.
            ++matches;
        }
    }
    if (matches == 1)
        return *match;
    if (matches > 1)
        return Error::invalid_params("more than one deck is named " + std::string(query) + "; use its id");
    // Found and made in one step by the core: another tool adding to the same new deck at this
    // moment then finds the deck this one made, or this one finds its deck.
    if (create)
        return call(client, methods::DECKS_CREATE, protocol::NewDeck{std::string(query), std::nullopt, true});
    return Error::not_found("deck", query);
}

Result<kestrin_core::model::Deck> update_deck(Client& client, const protocol::DeckUpdate& update) {
    return call(client, methods::DECKS_UPDATE, update);
}

Result<protocol::Ack> delete_deck(Client& client, std::string_view id) {
    return call(client, methods::DECKS_DELETE, protocol::IdParams{std::string(id)});
}

Result<protocol::Stats> stats(Client& client, const std::optional<std::string>& deck_id) {
    return call(client, methods::STATS, protocol::DeckFilter{deck_id});
}

Result<protocol::HubLoggedIn> login_hub(Client& client, std::string_view ticket,
                                        const std::optional<std::string>& name) {
    return call(client, methods::SYNC_LOGIN, protocol::Login{std::string(ticket), name});
}

Result<protocol::Ack> logout(Client& client) { return call(client, methods::SYNC_LOGOUT); }

Result<protocol::Ack> shutdown(Client& client) { return call(client, methods::SHUTDOWN); }

} // namespace kestrin
