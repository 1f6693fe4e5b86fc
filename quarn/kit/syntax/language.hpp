#pragma once
// The languages the highlighter knows and the kinds of token it marks.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn_kit::syntax {

// The value selects the scanner; `Plain` means no highlighting.
enum class Language : std::uint8_t {
    JavaScript = 0,
    TypeScript = 1,
    Tsx = 2,
    Json = 3,
    Rust = 4,
    Swift = 5,
    Go = 6,
    Python = 7,
    Css = 8,
    Shell = 9,
    Markup = 10,
    Sql = 11,
    Yaml = 12,
    Diff = 13,
    Plain = 14,
};

// A fence's language name, ASCII case-insensitive and whole ("file.rs" and " rust" are Plain).
Language language_from_name(std::string_view name);

// The variant's own name ("JavaScript", "Plain").
std::string_view language_name(Language language);

// Also the index into the ten colours of a `SyntaxTheme`.
enum class TokenKind : std::uint8_t {
    Keyword = 0,
    String = 1,
    Number = 2,
    Comment = 3,
    Type = 4,
    Function = 5,
    Property = 6,
    Punctuation = 7,
    Inserted = 8,
    Deleted = 9,
};
inline constexpr std::size_t TOKEN_KINDS = 10;

std::string_view token_kind_name(TokenKind kind);
// The kind named `name` exactly ("Keyword"), or none.
std::optional<TokenKind> token_kind_from_name(std::string_view name);

} // namespace quarn_kit::syntax
