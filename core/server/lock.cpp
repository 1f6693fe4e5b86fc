#include "core/server/lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>

namespace kestrin_core::server {

Result<Fd> lock_home(const std::filesystem::path& home) {
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    if (ec)
        return Error::from_io_error(ec.value());
    // flock belongs to the open file description, so a second bind in this same process
    // opens its own description and is refused too (POSIX record locks would let it pass).
    Fd fd(::open((home / "core.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!fd.valid())
        return Error::from_io_error(errno);
    int rc;
    do
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return Error::new_with(Code::already_running, "a core is already running for " + home.string());
    return fd;
}

} // namespace kestrin_core::server
