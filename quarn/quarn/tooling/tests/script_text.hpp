#pragma once
// A script given as JSON text, read into its sorted events as --script would.

#include <gtest/gtest.h>

#include "quarn/quarn/tooling/script.hpp"

inline std::vector<quarn::tooling::Ev> events_of(std::string_view text) {
    auto doc = quarn::tooling::json::parse(text);
    EXPECT_TRUE(doc.ok()) << text;
    return quarn::tooling::script::parse_events(quarn::tooling::load_script(*doc));
}
