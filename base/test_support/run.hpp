#pragma once
// Runs a shell command for a test and keeps what it wrote on its standard output and how it
// ended.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace base::test_support {

struct Ran {
    int status = -1; // the exit status; -1 when the command could not run or did not exit
    std::string out;
};

inline Ran run_shell(const std::string& command) {
    Ran r;
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return r;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        r.out.append(buf, n);
    const int st = ::pclose(p);
    r.status = st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

} // namespace base::test_support
