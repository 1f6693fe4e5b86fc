#pragma once
// Runs a piece of code in a child process and reports how it ended and what it wrote on
// standard error, so a test can check a dying path's exact line and status.

#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

struct Death {
    int status = -1; // exit status; -1 when the child did not exit normally
    std::string err;
};

inline Death run_child(const std::function<void()>& body) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 2);
        body();
        _exit(0);
    }
    close(fds[1]);
    Death d;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        d.err.append(buf, std::size_t(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    d.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return d;
}
