#pragma once
// A small JSON reader for the layout probe's documents: objects keep their key order.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace quarn::layout::probe {

struct Json;
struct JsonMember;
using JsonArray = std::vector<Json>;
using JsonObject = std::vector<JsonMember>;

struct Json {
    std::variant<std::nullptr_t, bool, double, std::string, JsonArray, JsonObject> v;

    bool is_number() const { return std::holds_alternative<double>(v); }
    bool is_string() const { return std::holds_alternative<std::string>(v); }
    bool is_array() const { return std::holds_alternative<JsonArray>(v); }
    bool is_object() const { return std::holds_alternative<JsonObject>(v); }
    double number() const { return std::get<double>(v); }
    const std::string& string() const { return std::get<std::string>(v); }
    const JsonArray& array() const { return std::get<JsonArray>(v); }
    const JsonObject& object() const { return std::get<JsonObject>(v); }
    const Json* find(std::string_view key) const;
};

// A named member, declared apart so that the object's vector holds a complete type.
struct JsonMember {
    std::string key;
    Json value;
};

base::Result<Json> parse_json(std::string_view text);

} // namespace quarn::layout::probe
