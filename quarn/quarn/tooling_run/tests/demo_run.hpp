#pragma once
// Runs quarn-tooling-demo with arguments through the shell and keeps what it printed.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "base/json/value.hpp"
#include "base/test_support/run.hpp"
#include "base/test_support/temp_dir.hpp"

// A fresh folder, and the paths of names in it as shell words take them.
struct Folder {
    base::test_support::TempDir dir{"quarn-runner"};
    const std::filesystem::path& path = dir.path;
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

struct DemoRun {
    int status = -1;
    std::string out, err;
};

inline std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// `env` goes before the program (VAR=value ...), `args` after it; both are shell words.
inline DemoRun run_demo(const std::string& args, const std::string& env = "") {
    const std::string err_path = "/tmp/quarn-tooling-demo-" + std::to_string(::getpid()) + ".err";
    const std::string command =
        env + " '" + std::string(TOOLING_DEMO) + "' " + args + " 2>'" + err_path + "'";
    DemoRun r;
    auto ran = base::test_support::run_shell(command);
    r.status = ran.status;
    r.out = std::move(ran.out);
    r.err = read_text(err_path);
    std::remove(err_path.c_str());
    return r;
}

// The element of a --tree document with this key, or none.
inline const base::json::Value* element(const base::json::Value& tree, std::string_view key) {
    for (const auto& e : *tree.find("elements")->as_array())
        if (const auto* k = e.find("key"); k && *k->as_string() == key)
            return &e;
    return nullptr;
}

// Its text, or nothing.
inline std::string text_of(const base::json::Value& tree, std::string_view key) {
    const base::json::Value* e = element(tree, key);
    const base::json::Value* t = e ? e->find("text") : nullptr;
    return t ? *t->as_string() : "";
}
