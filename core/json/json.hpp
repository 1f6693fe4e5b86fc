#pragma once
// The JSON engine of the core: values, parsing, typed decoding and writing.
//
// - json::Value (value.hpp): a document; objects keep their keys sorted by bytes.
// - json::parse (read.hpp): text to a Value, last of a repeated key wins.
// - json::Decoder (decode.hpp): records read straight from text or from a Value, with the
//   decode messages users see; json::from_text<T>, json::from_value<T>.
// - json::Writer, json::Builder (write.hpp): records written in field order as text, or
//   built as a Value; json::to_text, json::to_value.
//
// Every failure is a kestrin_core::Error with code invalid_params and the reader's message.

#include "core/json/decode.hpp"
#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/json/write.hpp"
