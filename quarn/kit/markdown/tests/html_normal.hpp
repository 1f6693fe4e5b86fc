#pragma once
// Brings two HTML renderings of one document to a form where only differences the model
// can express remain: deeper headings read as level 4, images as their alt text, raw HTML,
// titles and line-break tags go, tight and loose list items read alike, and white space
// around blocks and at line ends is dropped.

#include <string>
#include <string_view>

namespace quarn_kit::markdown::html_normal {

std::string normalise(std::string_view html);

} // namespace quarn_kit::markdown::html_normal
