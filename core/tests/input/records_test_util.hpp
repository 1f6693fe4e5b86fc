#pragma once
// Helpers of the record JSON tests: decode a text through both reading paths and report
// the outcome as one string, so that tables can hold the exact message.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json/decode.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"

namespace kestrin_core::records_test {

// The message of a failed decode, or "ok".
template <class T>
std::string outcome(const Result<T>& r) {
    return r ? "ok" : r.error().message;
}

// Reads `text` the way the client does: parsed into a value first, then decoded.
template <class T>
Result<T> via_value(std::string_view text) {
    auto v = json::parse(text);
    KESTRIN_ASSERT(v.ok(), "test input must be valid JSON");
    return json::from_value<T>(*v);
}

template <class T>
Result<T> via_text(std::string_view text) {
    return json::from_text<T>(text);
}

struct DecodeCase {
    std::string_view json;
    std::string_view message; // "ok" for a successful decode
};

template <class T, std::size_t N>
void expect_value_decodes(const DecodeCase (&cases)[N]) {
    for (const auto& c : cases)
        EXPECT_EQ(outcome(via_value<T>(c.json)), c.message) << c.json;
}

template <class T, std::size_t N>
void expect_text_decodes(const DecodeCase (&cases)[N]) {
    for (const auto& c : cases)
        EXPECT_EQ(outcome(via_text<T>(c.json)), c.message) << c.json;
}

} // namespace kestrin_core::records_test
