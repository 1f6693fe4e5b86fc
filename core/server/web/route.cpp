/*
 * Translates an HTTP method, path and query into a core method name with JSON params, without
 * calling the core. The query string is split and decoded into a map first; route then cuts the
 * path into segments, compares them with fixed patterns and builds the params from the query, the
 * body or the id in the path. Routes that return lists also name the key under which the result is
 * to be wrapped. The functions keep no state, and bad input comes back as an error value.
 */
#include "core/server/web/route.hpp"
#include "core/base.hpp"
#include "core/protocol_methods.hpp"

#include <charconv>
#include <vector>

namespace kestrin_core::server::web {

namespace {

namespace methods = protocol::methods;

// Decimal digits after at most one "+", within 32 bits.
std::optional<std::uint32_t> whole_number(std::string_view s) {
    // from_chars takes no "+", so one is removed by hand; a second one fails the digit check, as
    // does "-".
    if (s.starts_with('+'))
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9')
            return std::nullopt;
    std::uint32_t n;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // Digits alone don't prove the range: 4294967295 passes, 4294967296 is reported as out of
    // range.
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return n;
}

// Empty parts are kept: "decks/" gives "decks" and "", and an empty text gives one empty part. The
// parts are views into the text of `s`, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        s.remove_prefix(at + 1);
    }
}

json::Value with_id(std::string_view id) { return json::Object{{"id", json::Value(id)}}; }

} // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both hex digits must be there: "%41" has its last digit at i + 2 = 2, inside a size
            // of 3, while "%4" has size 2 and fails.
            if (i + 2 >= text.size())
                return std::nullopt;
            int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            // "%C3" gives 12 * 16 + 3 = 195, a single byte of the output.
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    // Checked on the whole result, because one character may be spread over several escapes, as
    // "%C3%A9" is.
    if (!utf8::is_valid(out))
        return std::nullopt;
    return out;
}

Result<Query> parse_query(std::string_view query) {
    Query map;
    // Splitting comes before decoding, so an escaped "%26" stays part of a value instead of
    // starting a new pair.
    for (auto piece : split(query, '&')) {
        if (piece.empty())
            continue;
        // Only the first "=" separates: "a=b=c" gives "b=c" for "a". A piece without one, such as
        // "due", gets an empty value.
        auto eq = piece.find('=');
        auto key = percent_decode(piece.substr(0, eq));
        auto value = percent_decode(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
        if (!key || !value)
            return Error::invalid_params("the query must be percent-encoded UTF-8");
        // When a key is repeated, the last value wins.
        map.insert_or_assign(std::move(*key), std::move(*value));
    }
    return map;
}

// Turns the text values into the JSON types of the params. Keys not named here are skipped without
// an error.
Result<json::Value> card_query(const Query& query) {
    json::Object params;
    for (const auto& [key, value] : query) {
        if (key == "q" || key == "tag" || key == "sort" || key == "deck_id") {
            params.insert_or_assign(key, json::Value(value));
        } else if (key == "due" || key == "desc") {
            // Only the exact text "true" counts as true; "1", "TRUE" and an empty value become
            // false.
            params.insert_or_assign(key, json::Value(value == "true"));
        } else if (key == "limit" || key == "offset" || key == "seed") {
            auto n = whole_number(value);
            if (!n)
                return Error::invalid_params(key + " must be a whole number");
            params.insert_or_assign(key, json::Value(*n));
        }
    }
    return json::Value(std::move(params));
}

json::Value deck_filter(const Query& query) {
    auto it = query.find("deck_id");
    // The member is present even without a "deck_id" in the query; it then holds a default
    // json::Value.
    return json::Object{{"deck_id", it == query.end() ? json::Value() : json::Value(it->second)}};
}

json::Value with_path_id(json::Value body, std::string_view member, std::string_view id) {
    // The id in the path replaces one in the body: {"id": "9"} sent to "/v1/cards/7" becomes
    // {"id": "7"}. A body that isn't an object passes through unchanged.
    if (auto o = body.as_object())
        o->insert_or_assign(std::string(member), json::Value(id));
    return body;
}

// `path` must start with "/v1/", which handle makes sure of; substr would throw on a path shorter
// than that prefix.
Result<Route> route(std::string_view http_method, std::string_view path, const Query& query,
                    json::Value body) {
    auto s = split(path.substr(std::string_view("/v1/").size()), '/');
    const std::string_view m = http_method;
    // Compares the segments with a pattern of the same length; "{id}" accepts whatever stands in
    // its place. So "/v1/cards/7/reviews" matches {"cards", "{id}", "reviews"} and s[1] is "7".
    auto is = [&](std::initializer_list<std::string_view> want) {
        if (s.size() != want.size())
            return false;
        std::size_t i = 0;
        for (auto w : want) {
            if (w != "{id}" && s[i] != w)
                return false;
            ++i;
        }
        return true;
    };
    // `list` sets the key that call wraps the result under; `plain` leaves it unset, and the
    // result goes out as it is.
    auto list = [](json::Value params, std::string_view method, std::string key) {
        return Route{std::move(params), std::string(method), std::move(key)};
    };
    auto plain = [](json::Value params, std::string_view method) {
        return Route{std::move(params), std::string(method), std::nullopt};
    };
    if (m == "GET") {
        if (is({"decks"}))
            return list(json::Object{}, methods::DECKS_LIST.name, "decks");
        // A number that doesn't parse leaves route here with card_query's error, before a Route is
        // built.
        if (is({"cards"}))
            return list(TRY(card_query(query)), methods::CARDS_LIST.name, "cards");
        if (is({"tags"}))
            return list(deck_filter(query), methods::TAGS_LIST.name, "tags");
        if (is({"stats"}))
            return plain(deck_filter(query), methods::STATS.name);
        if (is({"settings"}))
            return plain(json::Object{}, methods::SETTINGS_GET.name);
        if (is({"review", "next"}))
            return plain(deck_filter(query), methods::REVIEW_NEXT.name);
        if (is({"cards", "{id}"}))
            return plain(with_id(s[1]), methods::CARDS_GET.name);
        if (is({"cards", "{id}", "reviews"}))
            return plain(with_id(s[1]), methods::CARDS_HISTORY.name);
    } else if (m == "POST") {
        if (is({"decks"}))
            return plain(std::move(body), methods::DECKS_CREATE.name);
        if (is({"cards"}))
            return plain(std::move(body), methods::CARDS_CREATE.name);
        // The id goes in as "card_id" here, whereas the PATCH routes below use "id".
        if (is({"cards", "{id}", "reviews"}))
            return plain(with_path_id(std::move(body), "card_id", s[1]), methods::REVIEW_ANSWER.name);
    } else if (m == "PATCH") {
        if (is({"settings"}))
            return plain(std::move(body), methods::SETTINGS_UPDATE.name);
        if (is({"decks", "{id}"}))
            return plain(with_path_id(std::move(body), "id", s[1]), methods::DECKS_UPDATE.name);
        if (is({"cards", "{id}"}))
            return plain(with_path_id(std::move(body), "id", s[1]), methods::CARDS_UPDATE.name);
    } else if (m == "DELETE") {
        if (is({"decks", "{id}"}))
            return plain(with_id(s[1]), methods::DECKS_DELETE.name);
        if (is({"cards", "{id}"}))
            return plain(with_id(s[1]), methods::CARDS_DELETE.name);
    }
    // A known path with the wrong method ends here too: "DELETE /v1/settings" is reported as not
    // found, with the method in the text.
    return Error::not_found("route", std::string(http_method) + " " + std::string(path));
}

} // namespace kestrin_core::server::web
