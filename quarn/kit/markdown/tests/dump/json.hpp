#pragma once
// The event stream and the Document as JSON, for reviewed goldens and for reading by eye.

#include <string>
#include <string_view>

#include "quarn/kit/markdown/document.hpp"
#include "quarn/kit/markdown/tests/dump/records.hpp"

namespace quarn_kit::markdown::dump {

// One event per line.
std::string events_json(std::string_view source);

// The whole Document, one entry of each sequence per line.
std::string document_json(const Document& doc);
// The same of a document's records (which a test may have trimmed or put together).
std::string records_json(const Records& doc);

} // namespace quarn_kit::markdown::dump
