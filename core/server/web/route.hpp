#pragma once
// The "/v1/" routes of web access: reading the URL query and mapping a method and path onto
// one of the core's methods with its params.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base.hpp"
#include "core/json/value.hpp"

namespace kestrin_core::server::web {

using Query = std::map<std::string, std::string, std::less<>>;

// The query text's pairs, decoded; a later pair replaces an earlier one with the same key. A
// pair that doesn't decode is `invalid_params`: skipping it would quietly drop a filter.
Result<Query> parse_query(std::string_view query);

// "+" as a space and "%XY" as that byte; nothing when a "%" lacks two hex digits or the
// result isn't UTF-8.
std::optional<std::string> percent_decode(std::string_view text);

struct Route {
    json::Value params;
    std::string method;                  // the core method, such as "cards.list"
    std::optional<std::string> list_key; // a list result is wrapped under this member
};

// The route of `http_method` on `path` (which starts "/v1/"); `not_found` for "route" when
// the table has none.
Result<Route> route(std::string_view http_method, std::string_view path, const Query& query,
                    json::Value body);

// The params of "cards.list" from the URL query.
Result<json::Value> card_query(const Query& query);
// {"deck_id": value or null}.
json::Value deck_filter(const Query& query);
// The body with `member` set to `id` when it is an object; anything else unchanged.
json::Value with_path_id(json::Value body, std::string_view member, std::string_view id);

} // namespace kestrin_core::server::web
