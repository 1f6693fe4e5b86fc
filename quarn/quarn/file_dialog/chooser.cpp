/*
 * Turns a file dialog request into zenity's command line, runs it as a child process and holds the
 * answer until the window takes it. `start` ties the child's standard output to a pipe and gives
 * the reading end to a waiter thread, which collects the output, reaps the child, stores the
 * answer and then calls the wake function. That thread, `take` and `stop` meet in one shared
 * record under a mutex. Destruction goes through `stop`, which ends a child still running and
 * joins the thread.
 */
#include "quarn/quarn/file_dialog/chooser.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/fd.hpp"
#include "base/os_error.hpp"

extern char** environ;

namespace quarn::file_dialog {

namespace {

// A path is at most a few kilobytes; anything longer isn't an answer.
constexpr std::size_t MOST_OUTPUT = 64 * 1024;

std::string without(std::string_view s, std::string_view dropped) {
    std::string out;
    for (const char c : s)
        if (dropped.find(c) == std::string_view::npos)
            out += c;
    return out;
}

} // namespace

std::vector<std::string> zenity_arguments(const Pending& dialog) {
    std::vector<std::string> args{"--file-selection", "--title=" + dialog.title};
    if (dialog.kind == Kind::Save) {
        args.emplace_back("--save");
        args.emplace_back("--confirm-overwrite");
    } else if (dialog.kind == Kind::Folder) {
        args.emplace_back("--directory");
    }
    // An empty directory is the chooser's own default; a trailing slash opens the folder itself.
    std::string start;
    if (dialog.directory && !dialog.directory->empty()) {
        start = *dialog.directory;
        if (start.back() != '/')
            start += '/';
    }
    // "/home/me" and "a.txt" give "/home/me/a.txt"; without a directory the name stands alone.
    if (dialog.file_name)
        start += *dialog.file_name;
    if (!start.empty())
        args.push_back("--filename=" + start);
    for (const Filter& f : dialog.filters) {
        // The name "A|B" with extensions png and jpg gives "--file-filter=AB | *.png *.jpg".
        // Patterns are separated by spaces, so white space is taken out of extensions too, and one
        // left empty is skipped.
        std::string arg = "--file-filter=" + without(f.name, "|") + " |";
        for (const std::string& e : f.extensions)
            if (std::string ext = without(e, "| \t\n"); !ext.empty())
                arg += " *." + ext;
        args.push_back(std::move(arg));
    }
    return args;
}

// `pid` is set before the waiter starts and read without the lock; the mutex guards `ended`,
// `stopped` and `answer`.
struct Chooser::Shared {
    std::mutex mutex;
    pid_t pid = 0;
    bool ended = false;   // the child exited; its pid may be reused once reaped
    bool stopped = false; // no answer is wanted any more
    // The outer optional says whether there is an answer to take, the inner one whether a path was
    // chosen.
    std::optional<std::optional<std::string>> answer;
    std::thread waiter;
};

Chooser::Chooser(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

Chooser::~Chooser() { stop(); }

base::Result<std::unique_ptr<Chooser>> Chooser::start(const Pending& dialog, std::function<void()> wake,
                                                      const std::string& program) {
    int ends[2];
    // Close-on-exec keeps both ends out of the child; the copy made onto its standard output
    // doesn't carry the flag.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return base::Error::from_io_error(errno);
    base::Fd read_end(ends[0]);
    base::Fd write_end(ends[1]);

    std::vector<std::string> args = zenity_arguments(dialog);
    // These pointers reach into `program` and the strings of `args`, which must stay unchanged
    // until the spawn returns.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // `posix_spawnp` returns the error number itself rather than setting `errno`.
    if (rc != 0) {
        const base::Code code = rc == ENOENT ? base::Code::NotFound : base::Code::Io;
        return base::Error::new_with(code, program + ": " + base::os_error_text(rc));
    }
    // While this process held a writing end, the waiter's read would never see the end of the
    // output.
    write_end.reset();

    auto shared = std::make_shared<Shared>();
    shared->pid = pid;
    // The thread borrows the record by plain pointer; that holds because `stop` joins it before
    // the record is released.
    shared->waiter = std::thread([s = shared.get(), fd = std::move(read_end), wake = std::move(wake)] {
        std::string out;
        char buf[4096];
        for (;;) {
            const ssize_t n = read(fd.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            // Past the limit the output is still read but dropped, so the child can't block on a
            // full pipe.
            if (out.size() < MOST_OUTPUT)
                out.append(buf, std::size_t(n));
        }
        // Wait without reaping first: until the pid is reaped under the lock, `stop` can't
        // signal another process that took it over.
        siginfo_t info{};
        while (waitid(P_PID, id_t(s->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        bool tell = false;
        {
            const std::lock_guard lock(s->mutex);
            while (waitpid(s->pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            s->ended = true;
            if (!s->stopped) {
                const bool chose = info.si_code == CLD_EXITED && info.si_status == 0;
                // Only the newline ending the output goes; one within the path stays.
                if (chose && !out.empty() && out.back() == '\n')
                    out.pop_back();
                s->answer.emplace(chose && !out.empty() && out.size() < MOST_OUTPUT ? std::optional(out)
                                                                                    : std::nullopt);
                tell = true;
            }
        }
        // Called after the lock is released, so `wake` may call `take`. It mustn't call `stop`,
        // which would join the thread it runs on.
        if (tell && wake)
            wake();
    });
    return std::unique_ptr<Chooser>(new Chooser(std::move(shared)));
}

std::optional<std::optional<std::string>> Chooser::take() {
    const std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->answer, std::nullopt);
}

void Chooser::stop() {
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->stopped)
            return;
        shared_->stopped = true;
        shared_->answer.reset();
        // Under the lock, not `ended` means not yet reaped, so the pid still belongs to this
        // child.
        if (!shared_->ended)
            kill(shared_->pid, SIGTERM);
    }
    // Joined outside the lock, since the waiter needs the mutex to finish.
    if (shared_->waiter.joinable())
        shared_->waiter.join();
}

} // namespace quarn::file_dialog
