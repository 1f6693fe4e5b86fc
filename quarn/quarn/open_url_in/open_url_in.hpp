#pragma once
// Links the desktop asks this program to open ("scheme:rest" arguments at launch, or handed
// over later from any thread), passed to the program's open-URL callback. Links that arrive
// while the program is still starting wait until a window listens.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace quarn::open_url_in {

// Whether a launch argument is a link ("scheme:rest") rather than a file or an option.
bool is_url_argument(std::string_view arg);

// Starts holding links for the first listener, with the launch arguments that are links.
// Called once, as the event loop starts.
void start_early_buffer(std::span<const std::string> launch_args);

// Ends the holding once the windows exist: links nobody took are dropped, as are later ones
// while nobody listens.
void end_early_buffer();

// Hands a link to the first listener, or holds it while starting; any thread.
void deliver(std::string url);

// A listener's registration; dropping it stops the listener.
class Listening {
  public:
    explicit Listening(std::uint64_t id) : id_(id) {}
    Listening(Listening&& o) noexcept : id_(o.id_) { o.id_ = 0; }
    Listening& operator=(Listening&&) = delete;
    Listening(const Listening&) = delete;
    ~Listening();

  private:
    std::uint64_t id_;
};

// Adds a listener (after any others) and gives it the links held while starting, in the order
// they came. Only the first listener hears later links. `callback` runs on the thread that
// delivers, outside the inbox's lock.
Listening listen(std::function<void(std::string)> callback);

} // namespace quarn::open_url_in
