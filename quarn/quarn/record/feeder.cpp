/*
 * Carries frames from the recorder to an encoder process through a bounded queue and a pipe. A
 * sender calls send while feed, on its own thread, loops over receive and writes each frame to the
 * pipe. The queue ends in two ways: close lets the waiting frames through first, stop drops them
 * and turns senders away. Both sides share one mutex and one condition variable, so every change
 * wakes all waiters and each checks its own condition again.
 */
#include "quarn/quarn/record/feeder.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>
#include <utility>

#include "base/os_error.hpp"
#include "base/replace_file.hpp"

extern char** environ;

namespace quarn::record::feeder {

bool Frames::send(Rows frame) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || queue_.size() < QUEUE_FRAMES; });
    if (stopped_)
        return false;
    queue_.push_back(std::move(frame));
    // Waking just one could pick another waiting sender and leave the receiver asleep.
    changed_.notify_all();
    return true;
}

void Frames::close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

std::optional<Rows> Frames::receive() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    // Past the wait, an empty queue can only mean closed. With two frames left at close, two more
    // calls return them and the third returns none.
    if (queue_.empty())
        return std::nullopt;
    auto frame = std::move(queue_.front());
    queue_.pop_front();
    changed_.notify_all();
    return frame;
}

void Frames::stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    // Dropping the rows also lets go of read-back buffers that the frame loop may be waiting for.
    queue_.clear();
    changed_.notify_all();
}

Encoder& Encoder::operator=(Encoder&& o) noexcept {
    if (this != &o) {
        // The old process moves into a local, whose destructor ends and reaps it after the new one
        // has taken its place.
        Encoder dropped(std::move(*this));
        pid = std::exchange(o.pid, -1);
        input = std::move(o.input);
    }
    return *this;
}

Encoder::~Encoder() {
    // Must come before the kill: an id of 0 or -1 would signal a whole group of processes.
    if (pid <= 0)
        return;
    input.reset();
    int status = 0;
    // Collects an encoder that has already ended; one still running is killed, not waited for.
    if (waitpid(pid, &status, WNOHANG) == pid)
        return;
    ::kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

base::Result<Encoder> spawn(const std::vector<std::string>& argv) {
    if (argv.empty())
        return base::Error::invalid_params("no encoder to start");
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    // Close-on-exec from the start, so no child keeps a write end. An encoder holding its own
    // would never see the end of its input.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return base::Error::io(argv[0] + ": " + base::os_error_text(errno));
    base::Fd read_end(ends[0]);
    base::Fd write_end(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves the child's standard input open across exec; both pipe ends close on exec.
    posix_spawn_file_actions_adddup2(&actions, read_end.get(), 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    // The spawn call wants mutable pointers. This copy is complete before they are taken and
    // outlives the call.
    std::vector<std::string> owned = argv;
    for (auto& a : owned)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    // The error is the return value, not errno.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc == ENOENT)
        return base::Error::new_with(base::Code::NotFound, argv[0] + ": " + base::os_error_text(rc));
    if (rc != 0)
        return base::Error::io(argv[0] + ": " + base::os_error_text(rc));
    return Encoder{pid, std::move(write_end)};
}

// On Linux a raw status of 256 reads "exit status 1", and 9 reads "killed by signal 9".
std::string status_text(int status) {
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

std::optional<std::string> feed(Frames& frames, Encoder encoder, const std::string& output) {
    int write_error = 0;
    while (auto rows = frames.receive()) {
        // Taking the rows lets go of their read-back buffer before the write, which may block at
        // the encoder's pace.
        const std::vector<std::uint8_t> frame = std::move(*rows).take();
        const std::string_view bytes(reinterpret_cast<const char*>(frame.data()), frame.size());
        write_error = base::write_all(encoder.input.get(), bytes);
        if (write_error != 0)
            break;
    }
    // Senders still waiting on a full queue would otherwise wait for ever.
    frames.stop();
    // Must come before the wait: the encoder learns that the video is over from the end of its
    // input, and each side would otherwise wait for the other.
    encoder.input.reset();
    int status = 0;
    pid_t waited = -1;
    while ((waited = waitpid(encoder.pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // Waited for, or not ours to wait for: the drop must not kill whatever holds the id now.
    encoder.pid = -1;
    if (waited < 0)
        return "ffmpeg: " + base::os_error_text(errno);
    // Checked before the exit status, so an encoder that quit early is reported as such even if it
    // exited with 0.
    if (write_error != 0)
        return "ffmpeg stopped reading frames (" + base::os_error_text(write_error) + "; " +
               status_text(status) + "); see its message above";
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        return "ffmpeg failed writing " + output + " (" + status_text(status) + ")";
    return std::nullopt;
}

} // namespace quarn::record::feeder
