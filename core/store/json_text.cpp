// The JSON text of string lists that the store keeps in columns and binds as scopes.

#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "core/store/internal.hpp"

namespace kestrin_core::store {

std::string encode_string_array(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k)
            out += ',';
        json::append_string(out, items[k]);
    }
    out += ']';
    return out;
}

std::optional<std::vector<std::string>> decode_string_array(std::string_view text) {
    auto value = json::parse(text);
    if (!value.ok())
        return std::nullopt;
    const json::Array* array = value->as_array();
    if (!array)
        return std::nullopt;
    std::vector<std::string> items;
    items.reserve(array->size());
    for (const json::Value& v : *array) {
        const std::string* s = v.as_string();
        if (!s)
            return std::nullopt;
        items.push_back(*s);
    }
    return items;
}

} // namespace kestrin_core::store
