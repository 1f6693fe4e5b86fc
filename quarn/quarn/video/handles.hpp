#pragma once
// Weak handles to videos, their wake cells and recordings made strong for a piece of work:
// whatever is gone (or never was) is passed over. And the warm list: the idle videos that keep
// their players, the newest four.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quarn::video {

// The live objects of `handles`, in order; empty handles and objects gone are skipped.
template <class T>
std::vector<std::shared_ptr<T>> upgrade_all(std::span<const std::weak_ptr<T>> handles) {
    std::vector<std::shared_ptr<T>> live;
    live.reserve(handles.size());
    for (const auto& h : handles)
        if (auto strong = h.lock())
            live.push_back(std::move(strong));
    return live;
}

inline constexpr std::size_t WARM_VIDEOS = 4;

// Lists an idle video as warm unless it is listed already. Once more than four are listed, all
// but the newest four leave the list; those of them still alive come back, oldest first, for
// their players to be torn down.
template <class T>
std::vector<std::shared_ptr<T>> keep_warm(std::vector<std::weak_ptr<T>>& warm,
                                          const std::shared_ptr<T>& idle) {
    const bool listed = std::any_of(warm.begin(), warm.end(), [&](const std::weak_ptr<T>& w) {
        return !w.owner_before(idle) && !idle.owner_before(w);
    });
    if (!listed)
        warm.emplace_back(idle);
    if (warm.size() <= WARM_VIDEOS)
        return {};
    const std::size_t evicted = warm.size() - WARM_VIDEOS;
    auto out = upgrade_all(std::span<const std::weak_ptr<T>>(warm.data(), evicted));
    warm.erase(warm.begin(), warm.begin() + static_cast<std::ptrdiff_t>(evicted));
    return out;
}

// The players a playback tick goes on driving: handles whose video is gone are dropped, the
// given video stays, and any other stays only when `flag` could read its flag under the
// video's media lock (without waiting for it) and found it clear. `flag(T&)` gives none when
// the lock is held elsewhere. A dropped handle is released as it goes.
template <class T, class Flag>
void filter_players(std::vector<std::weak_ptr<T>>& players, const std::shared_ptr<T>& given, Flag&& flag) {
    std::erase_if(players, [&](const std::weak_ptr<T>& h) {
        const std::shared_ptr<T> video = h.lock();
        if (!video)
            return true;
        if (video == given)
            return false;
        const std::optional<bool> set = flag(*video);
        return !set || *set;
    });
}

// An HTTP header's name and value.
struct Header {
    std::string name;
    std::string value;
};

// The names of the headers, in order; `header_values` gives their values position by position.
std::vector<std::string> header_names(std::span<const Header> headers);
std::vector<std::string> header_values(std::span<const Header> headers);

} // namespace quarn::video
