#pragma once
// Turns an HTML fragment (a browser's, a mail program's or our own copy) into the rich-text
// model. A forgiving single-pass scanner, not a document-tree parser: it never fails,
// ignores what it doesn't know and lets broken markup degrade to plain text.

#include <optional>
#include <string_view>

#include "base/secret.hpp"
#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn::edit::html_import {

TextEdit parse_html(std::string_view html);
// Character references decoded; used for text runs and attribute values.
base::SecretString decode_entities(std::string_view text);
// The decoded value of a named attribute in a tag's attribute text.
std::optional<base::SecretString> find_attribute(std::string_view attributes, std::string_view name);
// Whether a link may carry this href: no scheme, or http, https, mailto or tel.
bool link_allowed(std::string_view href);

} // namespace quarn::edit::html_import
