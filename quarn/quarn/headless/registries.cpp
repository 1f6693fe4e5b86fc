#include <utility>
#include <vector>

#include "quarn/quarn/headless/recorder.hpp"
#include "quarn/quarn/headless/video.hpp"

namespace quarn {
namespace {

// A frame may add or reset while it runs the list, so each walk runs over a copy.
template <class T>
struct Registry {
    std::vector<std::shared_ptr<T>> entries;

    void frame(double time) {
        if (entries.empty())
            return;
        const auto walk = entries;
        for (const auto& e : walk)
            e->frame(time);
    }
};

thread_local Registry<recorder::HeadlessRecording> recordings;
thread_local Registry<video::HeadlessVideo> videos;

} // namespace

namespace recorder {
void headless_add(std::shared_ptr<HeadlessRecording> recording) {
    recordings.entries.push_back(std::move(recording));
}
void headless_reset() { recordings.entries.clear(); }
void headless_frame(double time) { recordings.frame(time); }
std::size_t headless_count() { return recordings.entries.size(); }
} // namespace recorder

namespace video {
void headless_add(std::shared_ptr<HeadlessVideo> v) { videos.entries.push_back(std::move(v)); }
void headless_reset() { videos.entries.clear(); }
void headless_frame(double time) { videos.frame(time); }
std::size_t headless_count() { return videos.entries.size(); }
} // namespace video

} // namespace quarn
