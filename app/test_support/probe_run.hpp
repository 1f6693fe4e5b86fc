#pragma once
// Runs app-probe over a list of JSON command lines and reads back what it printed, one value
// per line: states, trees and node lists. Plus the few ways the tests look into a dumped tree.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/read.hpp"
#include "base/test_support/temp_dir.hpp"

// The probe's path, defined by the build for each test target that runs it; declared here too
// so the header stands on its own.
extern const char* const KESTRIN_APP_PROBE;

namespace probe_run {

using base::json::Value;

// Every line the probe printed for `commands`, the command file written into `dir`. Each line
// must be JSON; with `strict`, none may be the probe's own error.
inline std::vector<Value> run_probe(const base::test_support::TempDir& dir,
                                    const std::vector<std::string>& commands, bool strict = false) {
    const std::filesystem::path input = dir.path / "commands.jsonl";
    {
        std::ofstream out(input);
        for (const auto& c : commands)
            out << c << '\n';
    }
    const std::string cmd = std::string("'") + KESTRIN_APP_PROBE + "' < '" + input.string() + "'";
    std::vector<Value> lines;
    FILE* p = ::popen(cmd.c_str(), "r");
    EXPECT_NE(p, nullptr);
    if (!p)
        return lines;
    std::string line;
    for (int c; (c = std::fgetc(p)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        auto v = base::json::parse(line);
        EXPECT_TRUE(v.ok()) << line;
        if (strict && v) {
            EXPECT_EQ(v->find("probe_error"), nullptr) << line;
        }
        if (v)
            lines.push_back(std::move(*v));
        line.clear();
    }
    EXPECT_EQ(::pclose(p), 0);
    return lines;
}

// The same in a folder of its own; no line may be a probe error.
inline std::vector<Value> run_probe(const std::vector<std::string>& commands) {
    base::test_support::TempDir dir;
    return run_probe(dir, commands, true);
}

// The value of every {"tree":…} line among `lines`, in order.
inline std::vector<Value> trees(const std::vector<Value>& lines) {
    std::vector<Value> out;
    for (const Value& l : lines)
        if (const Value* t = l.find("tree"))
            out.push_back(*t);
    return out;
}

// The tree of the last {"tree":…} line the probe printed for `commands`; null when none.
inline Value last_tree(const std::vector<std::string>& commands) {
    std::vector<Value> all = trees(run_probe(commands));
    return all.empty() ? Value() : std::move(all.back());
}

// A string member, "<none>" when absent or not a string.
inline std::string text(const Value& state, std::string_view key) {
    const Value* v = state.find(key);
    return v && v->as_string() ? *v->as_string() : std::string("<none>");
}

// An element's children in a dumped tree.
inline const std::vector<Value>& children(const Value& e) {
    static const std::vector<Value> none;
    const Value* k = e.find("children");
    return k && k->as_array() ? *k->as_array() : none;
}

// The first element keyed `key` at or below `e`, depth first; null when there is none.
inline const Value* by_key(const Value& e, std::string_view key) {
    if (const Value* k = e.find("key"); k && k->as_string() && *k->as_string() == key)
        return &e;
    for (const Value& c : children(e))
        if (const Value* hit = by_key(c, key))
            return hit;
    return nullptr;
}

// Every text at or below `e`, in order.
inline std::vector<std::string> texts(const Value& e) {
    std::vector<std::string> out;
    if (const Value* t = e.find("text"))
        out.push_back(t->as_string() ? *t->as_string() : std::string());
    for (const Value& c : children(e))
        for (auto& t : texts(c))
            out.push_back(std::move(t));
    return out;
}

} // namespace probe_run
