#pragma once
// The promises a Document makes about itself and its source, checked on any input: the
// corpus tests and the fuzzer both call it.

#include <string>
#include <string_view>
#include <vector>

#include "quarn/kit/markdown/document.hpp"

namespace quarn_kit::markdown::invariants {

// Every broken promise, one line each; empty when the document keeps them all. `source` is
// the text the parse read (parser::readable of the caller's text).
std::vector<std::string> check(std::string_view source, const Document& doc);

} // namespace quarn_kit::markdown::invariants
