#pragma once
// Runs quarn-tooling-demo with arguments through the shell and keeps what it printed.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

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
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = read_text(err_path);
    std::remove(err_path.c_str());
    return r;
}
