#pragma once
// The session bus as the framework uses it: one connection owned by a thread of its own
// ("quarn-dbus"), started on first use. sd-bus connections aren't safe to share between
// threads, so every use of the connection is work posted to that thread; answers go back to
// whoever asked through callbacks they hand over (a window's services wake, say).

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct sd_bus;

namespace quarn::portal {

class Bus {
  public:
    // A connection to the bus at `address` ("unix:path=..."); empty: the user's session bus
    // (DBUS_SESSION_BUS_ADDRESS). Nothing connects until the first post.
    explicit Bus(std::string address = {});
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // The process's session bus.
    static Bus& session();
    // Whether this process has a session bus to try at all (an address in the environment, or
    // the user's bus socket): without one, callers go straight to what they do without a bus.
    static bool session_configured();

    // Runs `work` on the bus thread with the connection, or with null when no bus can be
    // reached. Work runs in the order it was posted. A connection that broke is made again
    // for the next work.
    void post(std::function<void(sd_bus*)> work);
    // Ends the thread once the work posted so far ran; a later post starts it again.
    void stop();

    struct Thread;

  private:
    std::string address_;
    std::mutex owner_; // starts and stops the worker
    std::shared_ptr<Thread> thread_;
};

// The bus name without the leading colon, dots as underscores: how the portal names a
// caller in the paths of its request objects (":1.42" → "1_42").
std::string sender_path_part(std::string_view unique_name);

} // namespace quarn::portal
