#pragma once
// The motion trace of one window: a JSON-lines file, a header line and then one line per frame
// that says which elements appeared (declared once per name, class and host), which changed
// their box, opacity or state, which left, which animation tracks the frame sampled and why
// the runtime was animating. Unchanged elements cost no output, so a checker outside the
// program can judge the motion frame by frame from a short file.

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarn/motion/scene/trace.hpp"
#include "quarn/quarn/present_time/present_time.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/surface_stats/surface_stats.hpp"
#include "quarn/quarn/tooling_run/elements.hpp"

namespace quarn::tooling {

// How a frame was timed: a live window's paced time, the surface image it went to and whether
// it follows the previous frame without a pause; none of these on the virtual clock.
struct FrameTiming {
    std::optional<double> target_ms;
    std::optional<std::uint64_t> drawable;
    bool continues = true;
};

// The name a track's property key is listed under in "tk".
std::string_view track_label(std::uint32_t key);

class Trace {
  public:
    // How long closing, or a window's frame limit, waits for the last present times.
    static constexpr std::chrono::milliseconds SETTLE{150};

    // Creates the file (and its missing folders) and writes the header; a file that cannot
    // be created ends the run with the path and the system's message.
    static std::unique_ptr<Trace> open_clock(const std::string& path, std::string_view clock, float width,
                                             float height, double hz, float scale);
    static std::unique_ptr<Trace> open(const std::string& path, float width, float height, double hz,
                                       float scale) {
        return open_clock(path, "virtual", width, height, hz, scale);
    }
    // Prints the surface's statistics when one is attached; with present times, waits up to
    // 150 ms for the last ones, writes every line and prints the present summary.
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // The path's trace id: handed out from 1 in order of first sight, never reused.
    std::uint32_t id(std::string_view path);
    // Writes the frame's line: `t_ms` on the trace's clock, `cpu_ms` what the frame took.
    // Takes the runtime's trace notes.
    void write_frame(runtime::RuntimeCore& rt, const FrameTiming& timing, double t_ms, double cpu_ms);

    // A live window's frames: each line waits for its frame's present time from `source`,
    // counted from `start`, and is written once known, or without one after 32 frames.
    void record_presents(std::shared_ptr<present_time::Source> source, present_time::Instant start);
    // The window's surface statistics and a text of the program's own, printed at closing.
    void record_surface(std::shared_ptr<surface_stats::SurfaceStats> stats,
                        std::function<std::string()> app_stats);
    // Waits up to `timeout` for the present times still due, then writes every waiting line.
    void settle_presents(std::chrono::nanoseconds timeout);

    bool trace_all = false;
    quarn_motion::scene::trace::TraceChannels channels;

  private:
    Trace(std::FILE* out, std::string path);
    void write(std::string_view text);

    // The eleven integers an element's line entry is compared by; NaN opacity has its own value.
    using State = std::array<std::int64_t, 11>;
    struct Declared {
        std::string name, cls, host;
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    struct Eq {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    };

    std::FILE* out_;
    std::string path_;
    std::optional<present_time::Presents> presents_;
    std::shared_ptr<surface_stats::SurfaceStats> surface_;
    std::function<std::string()> app_stats_;
    std::vector<char> buffer_;
    std::unordered_map<std::string, std::uint32_t, Hash, Eq> ids_;
    // Indexed by id (slot 0 unused).
    std::vector<std::optional<Declared>> declared_;
    std::vector<std::optional<State>> last_state_;
    std::vector<std::optional<std::array<std::string, 2>>> channel_names_;
    // The scale and blur last sampled into an id's channels: unchanged values are not sampled
    // again, which keeps a still frame cheap.
    std::vector<std::optional<std::array<float, 2>>> sampled_;
    std::vector<std::uint64_t> seen_; // the frame an id was last seen in
    std::vector<std::uint32_t> live_; // ids with a last state
    std::uint64_t frame_ = 0;
    std::vector<ElementRecord> records_;
    std::vector<std::uint32_t> record_ids_; // per record: its id, 0 when filtered out
    // Per place in the record list: the path last traced there and its id (0: none yet).
    std::vector<std::pair<std::string, std::uint32_t>> place_ids_;
    std::vector<std::uint64_t> moving_; // node ids with an active built-in track
    std::string line_, m_, e_, ai_, g_; // reused scratch
};

} // namespace quarn::tooling
