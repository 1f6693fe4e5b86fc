/*
 * Connects to Unix stream sockets, writes whole buffers and cuts incoming bytes into lines.
 * connect_unix turns the path into an address with socket_address and gives back the connected
 * descriptor, which write_all and LineReader then use as a plain number without owning it.
 * LineReader keeps unread bytes between calls, so a descriptor should stay with one reader. Failed
 * system calls come back as io errors carrying the system's text.
 */
#include "core/ipc/socket.hpp"

#include "base/os_error.hpp"
#include "core/model/content.hpp"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace kestrin_core::ipc {

bool socket_address(const std::filesystem::path& path, sockaddr_un& addr) {
    const std::string& p = path.native();
    static_assert(MAX_SOCKET_PATH < sizeof(addr.sun_path));
    // A zero byte inside the path would end it early for the system and name a different socket.
    if (p.size() > MAX_SOCKET_PATH || p.find('\0') != std::string::npos)
        return false;
    addr = {};
    addr.sun_family = AF_UNIX;
    // The copy brings no terminator; the zeroed address supplies it, and the assertion above keeps
    // room for it.
    std::memcpy(addr.sun_path, p.data(), p.size());
    return true;
}

Result<Fd> connect_unix(const std::filesystem::path& path) {
    sockaddr_un addr;
    if (!socket_address(path, addr))
        return Error::io("path must be shorter than SUN_LEN");
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return Error::io(base::os_error_text(errno));
    int rc;
    do
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return Error::io(base::os_error_text(errno));
    return fd;
}

Result<void> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL makes a closed peer show up as EPIPE instead of SIGPIPE.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ENOTSOCK) { // a pipe or file in tests: plain write
                n = ::write(fd, data.data(), data.size());
                if (n < 0 && errno == EINTR)
                    continue;
            }
            if (n < 0)
                return Error::io(base::os_error_text(errno));
        }
        if (n == 0)
            return Error::io("failed to write whole buffer");
        // After a send that took 4 of 10 bytes, the loop goes on with the other 6.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

bool blank(std::string_view s) { return model::trim_whitespace(s).empty(); }

Result<LineReader::Got> LineReader::next(std::string& line) {
    line.clear();
    bool skipping = false;
    for (;;) {
        if (pos_ < len_) {
            const char* start = buf_ + pos_;
            auto* lf = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
            std::size_t take = lf ? static_cast<std::size_t>(lf - start) : len_ - pos_;
            // A line of exactly max_line_ bytes passes. A carriage return counts too, as it is
            // dropped later.
            if (!skipping && line.size() + take > max_line_) {
                skipping = true;
                line.clear();
            }
            if (!skipping)
                line.append(start, take);
            pos_ += take + (lf ? 1 : 0);
            if (lf) {
                if (skipping)
                    return Got::TooLong;
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return Got::Line;
            }
        }
        if (eof_) {
            if (skipping)
                return Got::TooLong;
            // A stream ending right after a line feed gives End, not an extra empty line.
            if (line.empty())
                return Got::End;
            if (line.back() == '\r')
                line.pop_back();
            return Got::Line; // a last line without a line feed
        }
        ssize_t n = ::recv(fd_, buf_, sizeof(buf_), 0);
        if (n < 0 && errno == ENOTSOCK)
            n = ::read(fd_, buf_, sizeof(buf_));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error::io(base::os_error_text(errno));
        }
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
        // Loops once more so that text already gathered is still delivered; later calls then
        // return End without reading.
        if (n == 0)
            eof_ = true;
    }
}

} // namespace kestrin_core::ipc
