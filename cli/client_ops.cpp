#include "cli/client_ops.hpp"

#include "core/json/decode.hpp"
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

template <class T>
json::Value params_of(const T& record) {
    return json::to_value(record);
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The character that starts at `i` of valid UTF-8, and its length.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80)
        return {c, 1};
    std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k)
        cp = (cp << 6) | (b(i + k) & 0x3F);
    return {cp, len};
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

std::string_view trim_unicode_space(std::string_view text) {
    while (!text.empty()) {
        auto [cp, len] = decode_at(text, 0);
        if (!is_space(cp))
            break;
        text.remove_prefix(len);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        auto [cp, len] = decode_at(text, start);
        (void)len;
        if (!is_space(cp))
            break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

Result<kestrin_core::model::Deck> resolve_deck(Client& client, std::string_view query, bool create) {
    auto decks = TRY(client.decks());
    for (const auto& d : decks)
        if (d.deck.id == query)
            return d.deck;
    std::string_view trimmed = trim_unicode_space(query);
    const kestrin_core::model::Deck* match = nullptr;
    std::size_t matches = 0;
    for (const auto& d : decks) {
        if (ascii_iequal(d.deck.name, trimmed)) {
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
    return call_as<kestrin_core::model::Deck>(client, "decks.update", params_of(update));
}

Result<protocol::Ack> delete_deck(Client& client, std::string_view id) {
    return call_as<protocol::Ack>(client, "decks.delete", params_of(protocol::IdParams{std::string(id)}));
}

Result<protocol::Stats> stats(Client& client, const std::optional<std::string>& deck_id) {
    json::Object params;
    if (deck_id)
        params.insert_or_assign("deck_id", json::Value(*deck_id));
    return call_as<protocol::Stats>(client, "stats", json::Value(std::move(params)));
}

Result<protocol::HubLoggedIn> login_hub(Client& client, std::string_view ticket,
                                        const std::optional<std::string>& name) {
    protocol::Login login{std::string(ticket), name};
    return call_as<protocol::HubLoggedIn>(client, "sync.login", params_of(login));
}

Result<protocol::Ack> logout(Client& client) {
    return call_as<protocol::Ack>(client, "sync.logout", json::Value(json::Object{}));
}

Result<protocol::Ack> shutdown(Client& client) {
    return call_as<protocol::Ack>(client, "shutdown", json::Value(json::Object{}));
}

} // namespace kestrin
