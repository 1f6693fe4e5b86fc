#pragma once
// The tools' script lines: one flat JSON object per line whose values are strings, integers
// or booleans. Enough for replay scripts, nothing more.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quarn::edit::tools {

using Value = std::variant<std::string, std::int64_t, bool>;

struct Line {
    std::map<std::string, Value, std::less<>> fields;

    std::string str(std::string_view key, std::string_view fallback = {}) const;
    std::int64_t num(std::string_view key, std::int64_t fallback = 0) const;
    bool flag(std::string_view key, bool fallback = false) const;
    bool has(std::string_view key) const { return fields.find(key) != fields.end(); }
};

// The object on one line, or the reason it can't be read.
std::variant<Line, std::string> read_line(std::string_view text);

// A JSON string literal of UTF-8 text.
std::string quoted(std::string_view s);

} // namespace quarn::edit::tools
