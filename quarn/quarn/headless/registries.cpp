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

// Recordings are held weakly: their owners end them by dropping them.
struct Recordings {
    std::vector<std::weak_ptr<recorder::HeadlessRecording>> entries;
    std::optional<double> time;

    // The live ones, in order; dropped ones leave the list.
    std::vector<std::shared_ptr<recorder::HeadlessRecording>> live() {
        std::vector<std::shared_ptr<recorder::HeadlessRecording>> out;
        std::vector<std::weak_ptr<recorder::HeadlessRecording>> kept;
        for (const auto& w : entries)
            if (auto strong = w.lock()) {
                out.push_back(std::move(strong));
                kept.push_back(w);
            }
        entries = std::move(kept);
        return out;
    }
};

thread_local Recordings recordings;
thread_local Registry<video::HeadlessVideo> videos;

} // namespace

namespace recorder {
void headless_add(const std::shared_ptr<HeadlessRecording>& recording) {
    recordings.entries.emplace_back(recording);
}
void headless_reset() {
    // Each recording first catches up with the run that ends.
    for (const auto& r : recordings.live())
        r->reset();
    recordings.time = 0.0;
}
void headless_frame(double time) {
    recordings.time = time;
    for (const auto& r : recordings.live())
        r->frame(time);
}
std::size_t headless_count() { return recordings.live().size(); }
std::optional<double> headless_time() { return recordings.time; }
} // namespace recorder

namespace video {
void headless_add(std::shared_ptr<HeadlessVideo> v) { videos.entries.push_back(std::move(v)); }
void headless_reset() { videos.entries.clear(); }
void headless_frame(double time) { videos.frame(time); }
std::size_t headless_count() { return videos.entries.size(); }
} // namespace video

} // namespace quarn
