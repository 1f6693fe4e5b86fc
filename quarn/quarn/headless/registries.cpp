#include <utility>
#include <vector>

#include "quarn/quarn/headless/recorder.hpp"
#include "quarn/quarn/headless/video.hpp"

namespace quarn {
namespace {

// Recordings and videos are held weakly: their owners end them by dropping them.
template <class T>
struct Weakly {
    std::vector<std::weak_ptr<T>> entries;
    std::optional<double> time;

    // The live ones, in order; dropped ones leave the list. A frame may add while it runs
    // over them, so it runs over this copy.
    std::vector<std::shared_ptr<T>> live() {
        std::vector<std::shared_ptr<T>> out;
        std::vector<std::weak_ptr<T>> kept;
        for (const auto& w : entries)
            if (auto strong = w.lock()) {
                out.push_back(std::move(strong));
                kept.push_back(w);
            }
        entries = std::move(kept);
        return out;
    }
};

thread_local Weakly<recorder::HeadlessRecording> recordings;
thread_local Weakly<video::HeadlessVideo> videos;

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
void headless_add(const std::shared_ptr<HeadlessVideo>& v) { videos.entries.emplace_back(v); }
// Videos their owners still hold go on into the new run.
void headless_reset() { videos.time = 0.0; }
void headless_frame(double time) {
    videos.time = time;
    for (const auto& v : videos.live())
        v->frame(time);
}
std::size_t headless_count() { return videos.live().size(); }
} // namespace video

} // namespace quarn
