/*
 * Translates between text names and the enums for languages and token kinds by searching or
 * indexing constant tables. Fence names are lowered and looked up among aliases, so several
 * spellings lead to one language, while display names are read by position. An unmatched name
 * gives Plain or no value rather than an error. The returned views point at string literals, so
 * they stay valid for the whole run.
 */
#include "quarn/kit/syntax/language.hpp"

#include <array>

namespace quarn_kit::syntax {

namespace {

struct Named {
    std::string_view name;
    Language language;
};

// Keys must be lower case, because the lookup lowers its input and then compares exactly. A key of
// more than 11 bytes would also need a larger buffer in `language_from_name`.
constexpr Named NAMES[] = {
    {"js", Language::JavaScript},
    {"jsx", Language::JavaScript},
    {"mjs", Language::JavaScript},
    {"cjs", Language::JavaScript},
    {"javascript", Language::JavaScript},
    {"ts", Language::TypeScript},
    {"mts", Language::TypeScript},
    {"cts", Language::TypeScript},
    {"typescript", Language::TypeScript},
    {"tsx", Language::Tsx},
    {"json", Language::Json},
    {"jsonc", Language::Json},
    {"json5", Language::Json},
    {"rs", Language::Rust},
    {"rust", Language::Rust},
    {"swift", Language::Swift},
    {"go", Language::Go},
    {"golang", Language::Go},
    {"py", Language::Python},
    {"py3", Language::Python},
    {"pyi", Language::Python},
    {"python", Language::Python},
    {"python3", Language::Python},
    {"css", Language::Css},
    {"sh", Language::Shell},
    {"zsh", Language::Shell},
    {"bash", Language::Shell},
    {"shell", Language::Shell},
    {"shellscript", Language::Shell},
    {"htm", Language::Markup},
    {"xml", Language::Markup},
    {"svg", Language::Markup},
    {"html", Language::Markup},
    {"xhtml", Language::Markup},
    {"sql", Language::Sql},
    {"mysql", Language::Sql},
    {"sqlite", Language::Sql},
    {"postgres", Language::Sql},
    {"postgresql", Language::Sql},
    {"yml", Language::Yaml},
    {"yaml", Language::Yaml},
    {"diff", Language::Diff},
    {"patch", Language::Diff},
};

// The position is the enum value: Tsx is 2, so its name stands third. A reordered enum needs the
// same order here.
constexpr std::array<std::string_view, 15> LANGUAGE_NAMES = {
    "JavaScript", "TypeScript", "Tsx",    "Json", "Rust", "Swift", "Go",   "Python",
    "Css",        "Shell",      "Markup", "Sql",  "Yaml", "Diff",  "Plain"};

// Read in both directions, number to name and name to number, so the order must follow the values
// of `TokenKind`.
constexpr std::array<std::string_view, TOKEN_KINDS> KIND_NAMES = {
    "Keyword",  "String",   "Number",      "Comment",  "Type",
    "Function", "Property", "Punctuation", "Inserted", "Deleted"};

} // namespace

Language language_from_name(std::string_view name) {
    // The longest accepted name has 11 bytes; anything longer is Plain.
    char lower[12];
    if (name.size() >= sizeof lower)
        return Language::Plain;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // Changes ASCII capitals only, so "RS" becomes "rs" and the bytes of multi-byte characters
        // pass through as they are.
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    std::string_view key(lower, name.size());
    for (const Named& n : NAMES)
        if (n.name == key)
            return n.language;
    return Language::Plain;
}

std::string_view language_name(Language language) {
    // The bounds test below covers a number cast to the enum from outside its range.
    auto i = static_cast<std::size_t>(language);
    return i < LANGUAGE_NAMES.size() ? LANGUAGE_NAMES[i] : "Plain";
}

std::string_view token_kind_name(TokenKind kind) {
    auto i = static_cast<std::size_t>(kind);
    return i < KIND_NAMES.size() ? KIND_NAMES[i] : "?";
}

std::optional<TokenKind> token_kind_from_name(std::string_view name) {
    // The matching position becomes the kind, with case respected: "String" gives 1, "string"
    // gives none.
    for (std::size_t i = 0; i < KIND_NAMES.size(); ++i)
        if (KIND_NAMES[i] == name)
            return static_cast<TokenKind>(i);
    return std::nullopt;
}

} // namespace quarn_kit::syntax
