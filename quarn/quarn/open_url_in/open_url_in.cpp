/*
 * Routes incoming links through one process-wide inbox, guarded by its mutex. A link goes to the
 * front listener; with no listener it is held if holding is on, and dropped otherwise. The first
 * listen() takes over the held links and ends the holding. Callbacks are called after the mutex is
 * released.
 */
#include "quarn/quarn/open_url_in/open_url_in.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quarn::open_url_in {

namespace {

using Callback = std::shared_ptr<const std::function<void(std::string)>>;

struct Inbox {
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, Callback>> listeners;
    // No value means that links aren't held; an empty list means that holding is on and nothing
    // has come yet.
    std::optional<std::vector<std::string>> early;
    // Starts at 1 because a moved-from Listening carries 0.
    std::uint64_t next_id = 1;
};

Inbox& inbox() {
    static Inbox* const the = new Inbox; // outlives the windows' guards at exit
    return *the;
}

bool scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

} // namespace

bool is_url_argument(std::string_view arg) {
    const std::size_t colon = arg.find(':');
    if (colon == 0 || colon == std::string_view::npos || colon + 1 == arg.size())
        return false;
    const char first = arg.front();
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')))
        return false;
    for (std::size_t i = 0; i < colon; ++i)
        if (!scheme_char(arg[i]))
            return false;
    return true;
}

void start_early_buffer(std::span<const std::string> launch_args) {
    Inbox& in = inbox();
    const std::lock_guard lock(in.mutex);
    // A repeated start keeps what is already held.
    if (!in.listeners.empty() || in.early)
        return;
    in.early.emplace();
    for (const std::string& a : launch_args)
        if (is_url_argument(a))
            in.early->push_back(a);
}

void end_early_buffer() {
    Inbox& in = inbox();
    const std::lock_guard lock(in.mutex);
    in.early.reset();
}

void deliver(std::string url) {
    Inbox& in = inbox();
    Callback first;
    {
        const std::lock_guard lock(in.mutex);
        if (!in.listeners.empty())
            first = in.listeners.front().second;
        else if (in.early)
            in.early->push_back(std::move(url));
    }
    // The shared copy keeps the callback alive even if its Listening is dropped meanwhile, and
    // without the lock it may call listen() itself.
    if (first)
        (*first)(std::move(url));
}

Listening listen(std::function<void(std::string)> callback) {
    Inbox& in = inbox();
    auto shared = std::make_shared<const std::function<void(std::string)>>(std::move(callback));
    std::optional<std::vector<std::string>> held;
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(in.mutex);
        id = in.next_id++;
        in.listeners.emplace_back(id, shared);
        // Done under the same lock as the registration, so no link can fall between the held list
        // and the new listener.
        held = std::exchange(in.early, std::nullopt);
    }
    if (held)
        for (std::string& url : *held)
            (*shared)(std::move(url));
    return Listening(id);
}

Listening::~Listening() {
    if (id_ == 0)
        return;
    Inbox& in = inbox();
    const std::lock_guard lock(in.mutex);
    std::erase_if(in.listeners, [&](const auto& l) { return l.first == id_; });
}

} // namespace quarn::open_url_in
