#pragma once
// Runs app-probe over a list of JSON command lines and reads back one state per line.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/read.hpp"
#include "base/test_support/temp_dir.hpp"

namespace probe_run {

inline std::vector<base::json::Value> run_probe(const base::test_support::TempDir& dir,
                                                const std::vector<std::string>& commands) {
    const std::filesystem::path input = dir.path / "commands.jsonl";
    {
        std::ofstream out(input);
        for (const auto& c : commands)
            out << c << '\n';
    }
    const std::string cmd = std::string("'") + KESTRIN_APP_PROBE + "' < '" + input.string() + "'";
    std::vector<base::json::Value> states;
    FILE* p = ::popen(cmd.c_str(), "r");
    EXPECT_NE(p, nullptr);
    if (!p)
        return states;
    std::string line;
    for (int c; (c = std::fgetc(p)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        auto v = base::json::parse(line);
        EXPECT_TRUE(v.ok()) << line;
        if (v)
            states.push_back(std::move(*v));
        line.clear();
    }
    EXPECT_EQ(::pclose(p), 0);
    return states;
}

// A string member, "<none>" when absent or not a string.
inline std::string text(const base::json::Value& state, std::string_view key) {
    const base::json::Value* v = state.find(key);
    return v && v->as_string() ? *v->as_string() : std::string("<none>");
}

} // namespace probe_run
