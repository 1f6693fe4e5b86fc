#pragma once
// What the request handler sees of one HTTP request and its connection, and what one running
// web access shares with its connection threads. The HTTP server behind it (Beast) stays in
// its own source file.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/server/changes.hpp"

namespace kestrin_core::server::web {

struct Field {
    std::string_view name;
    std::string_view value;
};

// Shared by a running web access and every connection it accepted; outlives both.
class Site {
  public:
    explicit Site(std::optional<std::filesystem::path> dir) : web_dir(std::move(dir)) {}

    const std::optional<std::filesystem::path> web_dir;

    bool stopped() const { return stopped_.load(std::memory_order_acquire); }
    // Marks web access stopped and wakes every event stream, which then ends.
    void stop();

    // An open event stream: woken when web access stops; unregistered when dropped.
    class Stream {
      public:
        Stream(Site& site, changes::Sender wake);
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

      private:
        Site& site_;
        std::list<changes::Sender>::iterator at_;
    };

  private:
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::list<changes::Sender> streams_;
};

// One request as the handler sees it.
class Exchange {
  public:
    virtual ~Exchange() = default;

    virtual std::string_view method() const = 0;
    virtual std::string_view target() const = 0;
    // The value of the first "authorization" header, in any letter case.
    virtual std::optional<std::string_view> authorization() const = 0;
    // The body length the request declares.
    virtual std::optional<std::uint64_t> declared_length() const = 0;
    // The body, when it could be read and holds at most `limit` bytes.
    virtual std::optional<std::string> read_body(std::size_t limit) = 0;
    // Sends the answer: the given fields in order, then the body; the server adds framing.
    virtual void respond(unsigned status, std::span<const Field> fields, std::string_view body) = 0;
    // Hands over the raw connection: the server writes nothing more on it and closes it once
    // the handler returns.
    virtual int take_connection() = 0;
    virtual Site& site() = 0;
};

// Writes all of `data` to a socket; false when the peer is gone or reads nothing for a while.
bool send_all(int fd, std::string_view data);

} // namespace kestrin_core::server::web
