#pragma once
// The event stream and the Document as JSON, for reviewed goldens and for reading by eye.

#include <string>
#include <string_view>

#include "quarn/kit/markdown/document.hpp"

namespace quarn_kit::markdown::dump {

// One event per line.
std::string events_json(std::string_view source);

// The whole Document, one entry of each sequence per line.
std::string document_json(const Document& doc);

} // namespace quarn_kit::markdown::dump
