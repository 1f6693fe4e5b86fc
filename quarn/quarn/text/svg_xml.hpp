#pragma once
// The small reader icon documents go through: the text is cut into elements at every '>', and
// attributes are found by name in an element's text. It understands exactly this much; nothing
// is inherited from enclosing groups, and quoting other than `name="value"` is not recognised.

#include <optional>
#include <string_view>
#include <vector>

namespace quarn::text::svg_xml {

struct Element {
    std::string_view name;
    std::string_view text; // the whole element text, name first, attributes after it
};

// Every element of the document in order, closing tags and empty pieces left out.
std::vector<Element> elements(std::string_view document);

// The value of `name="..."` in an element text: the name counts only after white space and
// directly followed by `="`; the value runs to the next '"'.
std::optional<std::string_view> attribute_value(std::string_view element, std::string_view name);

} // namespace quarn::text::svg_xml
