#include "cli/client_ops.hpp"

#include "core/json/decode.hpp"
#include "core/model/content.hpp"
#include "core/protocol_json.hpp"

namespace kestrin {

using kestrin_core::Error;
namespace json = kestrin_core::json;

namespace {

template <class T>
Result<T> call_as(Client& client, std::string_view method, json::Value params) {
    auto value = TRY(client.call(method, std::move(params)));
    auto decoded = json::from_value<T>(value);
    if (!decoded)
        return Error::internal_owned(decoded.error().message);
    return std::move(*decoded);
}

} // namespace

Result<kestrin_core::model::Deck> resolve_deck(Client& client, std::string_view query, bool create) {
    auto decks = TRY(client.decks());
    for (const auto& d : decks)
        if (d.deck.id == query)
            return d.deck;
    std::string_view trimmed = kestrin_core::model::trim_whitespace(query);
    const kestrin_core::model::Deck* match = nullptr;
    std::size_t matches = 0;
    for (const auto& d : decks) {
        if (kestrin_core::model::ascii_iequal(d.deck.name, trimmed)) {
            if (!match)
                match = &d.deck;
            ++matches;
        }
    }
    if (matches == 1)
        return *match;
    if (matches > 1)
        return Error::invalid_params("more than one deck is named " + std::string(query) + "; use its id");
    if (create)
        return client.create_deck(query, std::nullopt);
    return Error::not_found("deck", query);
}

Result<kestrin_core::model::Deck> update_deck(Client& client, const protocol::DeckUpdate& update) {
    return call_as<kestrin_core::model::Deck>(client, "decks.update", json::to_value(update));
}

Result<protocol::Ack> delete_deck(Client& client, std::string_view id) {
    return call_as<protocol::Ack>(client, "decks.delete",
                                  json::to_value(protocol::IdParams{std::string(id)}));
}

Result<protocol::Stats> stats(Client& client, const std::optional<std::string>& deck_id) {
    return call_as<protocol::Stats>(client, "stats", json::to_value(protocol::DeckFilter{deck_id}));
}

Result<protocol::HubLoggedIn> login_hub(Client& client, std::string_view ticket,
                                        const std::optional<std::string>& name) {
    protocol::Login login{std::string(ticket), name};
    return call_as<protocol::HubLoggedIn>(client, "sync.login", json::to_value(login));
}

Result<protocol::Ack> logout(Client& client) {
    return call_as<protocol::Ack>(client, "sync.logout", json::Value(json::Object{}));
}

Result<protocol::Ack> shutdown(Client& client) {
    return call_as<protocol::Ack>(client, "shutdown", json::Value(json::Object{}));
}

} // namespace kestrin
