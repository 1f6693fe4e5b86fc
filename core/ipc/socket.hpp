#pragma once
// Unix stream sockets and the line framing that both ends of core.sock use.

#include <sys/un.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base.hpp"

namespace kestrin_core::ipc {

// Both ends read through a buffer of this size.
inline constexpr std::size_t READ_BUFFER_SIZE = 8192;
// The longest socket path: what every platform's socket address holds, less its zero byte.
inline constexpr std::size_t MAX_SOCKET_PATH = 103;

// `path` as a socket address, when it fits: at most max_socket_path bytes, no zero byte.
bool socket_address(const std::filesystem::path& path, sockaddr_un& addr);

// A blocking connection to the socket at `path`; an `io` error carries the system's text.
Result<Fd> connect_unix(const std::filesystem::path& path);

// Writes all of `data`, continuing partial writes and retrying interrupted ones. A peer that
// has gone away is an error, never a signal that ends the process.
Result<void> write_all(int fd, std::string_view data);

// Whether `text` holds nothing but Unicode White_Space characters (true when empty).
bool blank(std::string_view text);

// Splits a byte stream into lines ended by a line feed; a carriage return right before the
// line feed is dropped, and a last line without one still counts.
class LineReader {
  public:
    enum class Got { Line, End, TooLong };

    // A line longer than `max_line` bytes is skipped up to its line feed and reported as too_long.
    explicit LineReader(int fd, std::size_t max_line = SIZE_MAX) : fd_(fd), max_line_(max_line) {}

    // The next line into `line` (reusing its buffer), or the end of the stream; a failed read
    // is an `io` error carrying os_error_text.
    Result<Got> next(std::string& line);

  private:
    int fd_;
    std::size_t max_line_;
    std::size_t pos_ = 0, len_ = 0;
    bool eof_ = false;
    char buf_[READ_BUFFER_SIZE];
};

} // namespace kestrin_core::ipc
