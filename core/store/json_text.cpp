// The JSON text of string lists that the store keeps in columns and binds as scopes.

#include "core/json/decode.hpp"
#include "core/json/write.hpp"
#include "core/store/internal.hpp"

namespace kestrin_core::store {

std::string encode_string_array(const std::vector<std::string>& items) { return json::to_text(items); }

std::optional<std::vector<std::string>> decode_string_array(std::string_view text) {
    auto items = json::from_text<std::vector<std::string>>(text);
    if (!items)
        return std::nullopt;
    return std::move(*items);
}

} // namespace kestrin_core::store
