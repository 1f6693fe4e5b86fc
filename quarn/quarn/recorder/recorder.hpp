#pragma once
// The audio recorder's shared record, as headless runs drive it: a recording fed by a
// synthetic input moves with the run's virtual clock one rendered frame at a time, meters its
// input as a microphone would, and is written as a WAV file when it is dropped or when its
// microphone goes away at a set moment. Owners hold it strongly; the thread's headless frames
// reach it weakly, so dropping the owner's last reference ends the recording.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "quarn/quarn/el/live.hpp"
#include "quarn/quarn/headless/recorder.hpp"
#include "quarn/quarn/recorder/input.hpp"
#include "quarn/quarn/recorder/meter.hpp"

namespace quarn::recorder {

inline constexpr std::string_view MICROPHONE_GONE = "the microphone went away";

struct Status {
    enum class Kind : std::uint8_t { Recording, Paused, Interrupted, Failed };
    Kind kind = Kind::Recording;
    std::string message; // what interrupted or failed it
    friend bool operator==(const Status&, const Status&) = default;
};

// What a headless recording hears and where it goes.
struct HeadlessCapture {
    HeadlessInput input;
    std::string path; // the WAV file
    // Recorded seconds after which the microphone goes away, if it does.
    std::optional<double> cutoff;
};

// A WAV written when the microphone went away: its path and its length in seconds.
struct Clip {
    std::string path;
    double seconds = 0;
};

struct Levels {
    float average = float(SILENT_DB); // dB, -160 .. 0
    float peak = float(SILENT_DB);
};

class Shared final : public HeadlessRecording {
  public:
    // A recording of `capture` on this thread's headless clock, from the run's current time.
    static std::shared_ptr<Shared> record_headless(HeadlessCapture capture);
    // Writes the WAV of a recording still recording or paused; a failure is printed.
    ~Shared() override;

    void pause();
    void resume();

    Status status() const;
    // Raised by one at every change of status.
    std::uint64_t changes() const;
    double elapsed() const;
    std::optional<Clip> last_clip() const;
    // Readable from any thread: the two levels of one metering, never mixed.
    Levels levels() const;
    // The level meters draw, 0 .. 1 (-60 dB and below read 0, 0 dB reads 1).
    const std::shared_ptr<live::Source>& level_source() const { return level_; }
    float level() const { return shown_level_.load(std::memory_order_acquire); }

    // Told the change count after each change of status, on the thread that made it.
    void on_change(std::function<void(std::uint64_t)> callback);

    // The thread's headless hooks.
    void reset() override;
    void frame(double time) override;

  private:
    Shared() = default;
    void apply_clock(double now);
    void set_status(Status s);
    void publish_levels(double average, double peak);
    void publish();

    mutable std::mutex mutex_;
    Status status_;
    std::uint64_t changes_ = 0;
    bool running_ = false;
    double anchor_ = 0, base_ = 0, elapsed_ = 0;
    std::optional<HeadlessCapture> capture_;
    Meter meter_;
    std::uint64_t consumed_ = 0; // samples fed to the meter
    std::optional<Clip> last_clip_;

    std::atomic<std::uint64_t> levels_{0};
    std::shared_ptr<live::Source> level_ = std::make_shared<live::Source>();
    std::atomic<float> shown_level_{0};

    std::mutex callback_mutex_; // never held with `mutex_`
    std::function<void(std::uint64_t)> callback_;
    std::uint64_t told_ = 0;
};

} // namespace quarn::recorder
