#pragma once
// A Document written back as HTML, the way CommonMark's own renderer writes it, so the model
// can be checked against the published examples. Headings of level 4 stand for 4 to 6, code
// spans drop their padding, and every list item's text is a paragraph.

#include <string>

#include "quarn/kit/markdown/document.hpp"

namespace quarn_kit::markdown::projection {

std::string to_html(const Document& doc);

} // namespace quarn_kit::markdown::projection
