#pragma once
// A rendered Markdown element tree written back as HTML, read from the elements alone: headings
// by role and level, lists by their markers, checkbox rows, quotes, rules, code boxes, tables by
// their keys and alignment, inline styles from the text spans, strike ranges and link records.
// The CommonMark check compares it with the document's own HTML.

#include <string>
#include <string_view>

#include "quarn/kit/markdown/style.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::markdown::tree_html {

// `strong_weight` tells strong text from other weights. Inline-code padding is found by the
// ranges a selectable text leaves out of copies, so render selectable for this.
std::string to_html(const quarn::el::El& root, float strong_weight);

// The inline tags of normalised HTML (a, del, strong, em, code outside pre) in one nesting,
// decided by the styles of each character alone; code blocks lose their language class.
std::string canonical_inline(std::string_view html);

} // namespace quarn_kit::markdown::tree_html
