#include "core/server/lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "core/home.hpp"

namespace kestrin_core::server {

namespace {

// The next field of a /proc/locks line, skipping spaces.
std::string_view field(std::string_view& line) {
    auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return line = {};
    line.remove_prefix(start);
    auto end = line.find(' ');
    auto f = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return f;
}

template <class T>
bool number(std::string_view text, T& out, int base = 10) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// Whether the holder of `fd`'s lock is a process we can't signal: another user's.
bool held_by_stranger(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    std::ifstream in("/proc/locks");
    std::stringstream text;
    text << in.rdbuf();
    auto holder = lock_holder(text.str(), major(st.st_dev), minor(st.st_dev), st.st_ino);
    return holder && ::kill(*holder, 0) != 0 && errno == EPERM;
}

} // namespace

std::optional<pid_t> lock_holder(std::string_view proc_locks, unsigned major, unsigned minor,
                                 unsigned long inode) {
    while (!proc_locks.empty()) {
        auto eol = proc_locks.find('\n');
        std::string_view line = proc_locks.substr(0, eol);
        proc_locks.remove_prefix(eol == std::string_view::npos ? proc_locks.size() : eol + 1);
        // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF"; waiters have "->" after the number.
        field(line);
        auto kind = field(line);
        if (kind == "->")
            continue;
        field(line); // ADVISORY or MANDATORY
        field(line); // READ or WRITE
        pid_t pid;
        if (!number(field(line), pid) || pid <= 0)
            continue;
        auto where = field(line);
        auto c1 = where.find(':'), c2 = where.rfind(':');
        unsigned maj, min;
        unsigned long ino;
        if (c1 == c2 || !number(where.substr(0, c1), maj, 16) ||
            !number(where.substr(c1 + 1, c2 - c1 - 1), min, 16) || !number(where.substr(c2 + 1), ino))
            continue;
        if (maj == major && min == minor && ino == inode)
            return pid;
    }
    return std::nullopt;
}

Result<Fd> lock_home(const std::filesystem::path& home) {
    TRY(make_home(home));
    // flock belongs to the open file description, so a second bind in this same process
    // opens its own description and is refused too (POSIX record locks would let it pass).
    Fd fd(::open((home / "core.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid())
        return Error::from_io_error(errno);
    // Whoever can open the lock file can hold it and keep every core out: a file left open to
    // others by an older version is closed to them now.
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        (void)::fchmod(fd.get(), 0600);
    int rc;
    do
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        if (errno == EWOULDBLOCK && held_by_stranger(fd.get()))
            return Error::io("the library is locked by another process");
        return Error::new_with(Code::AlreadyRunning, "a core is already running for " + home.string());
    }
    return fd;
}

} // namespace kestrin_core::server
