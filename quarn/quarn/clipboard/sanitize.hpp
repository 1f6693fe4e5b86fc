#pragma once
// Makes outside HTML harmless before anything reads it: a single pass that copies text,
// removes comments, declarations and dangerous elements with their content, drops some tags
// while keeping their content, and writes every other tag again with a lower-cased name and
// only the attributes that pass the filters. Markup it can't read safely ends the output.
//
// The output feeds this system's own HTML import, never a web view: style checks block
// known-dangerous constructs rather than allowing a fixed set, so layout CSS passes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"

namespace quarn::clipboard::sanitize {

constexpr std::size_t MAX_INPUT_BYTES = 4 * 1024 * 1024;

struct Attribute {
    std::string name;                      // lower-cased
    std::optional<std::string_view> value; // the raw source text between its quote marks
};

struct Tag {
    std::string name;                  // lower-cased
    std::vector<Attribute> attributes; // those that passed the filters, in source order
    std::size_t end = 0;               // just after the ">", from where the name starts
    bool self_closing = false;
};

base::SecretString sanitize_html(std::string_view html);

// Reads one tag from the text right after "<" or "</"; nothing when it has no closing ">"
// or holds an unclosed quoted value.
std::optional<Tag> parse_tag(std::string_view s);
void write_tag(const Tag& tag, base::SecretString& out);

bool url_allowed(std::string_view value, bool data_images);
bool is_data_image(std::string_view normalized);
bool style_allowed(std::string_view style);
bool style_text_allowed(std::string_view style);
// Character references decoded for the checks only; the output keeps the source text.
base::SecretString unescape(std::string_view s);

} // namespace quarn::clipboard::sanitize
