#pragma once
// Video frame timing: eight pairs of timestamp queries leased one pair per measured frame, the
// completion steps that hear once the GPU has finished a frame (with its GPU times when the
// frame was measured), and the completion thread that polls the device so those steps run
// even while no new frame is drawn.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace quarn::gpu {
class Device;
class Encoder;
class QuerySet;
} // namespace quarn::gpu

namespace quarn::native_surface::pipeline {

using Clock = std::chrono::steady_clock;

class TimingSlot;

// The query set "video frame timestamps": 16 timestamp queries in pairs starting at 0, 2 .. 14.
class QueryPool : public std::enable_shared_from_this<QueryPool> {
  public:
    static constexpr uint32_t QUERIES = 16;
    // None when the device's queue can't write timestamps.
    static std::shared_ptr<QueryPool> create(gpu::Device& device);
    // The last free pair, or none while all eight are leased.
    std::shared_ptr<TimingSlot> lease();
    size_t free_pairs() const;
    const std::shared_ptr<gpu::QuerySet>& queries() const { return queries_; }

  private:
    friend class TimingSlot;
    std::shared_ptr<gpu::QuerySet> queries_;
    mutable std::mutex mutex_;
    std::vector<uint32_t> free_;
};

// One leased pair: the pass's begin at `index`, its end at `index + 1`. The pair goes back to
// the pool when the last reference is dropped: the renderer's (replaced at the next prepare)
// or a readback's still waiting for the GPU.
class TimingSlot {
  public:
    TimingSlot(std::shared_ptr<QueryPool> pool, uint32_t index);
    ~TimingSlot();
    TimingSlot(const TimingSlot&) = delete;
    TimingSlot& operator=(const TimingSlot&) = delete;

    const std::shared_ptr<QueryPool> pool;
    const uint32_t index;
};

// Seconds on the GPU's timestamp clock.
struct GpuTimes {
    double start = 0, end = 0;
    bool operator==(const GpuTimes&) const = default;
};

// The times of two little-endian u64 tick counts (begin, then end): none unless end ≥ begin
// and end ≠ 0 (an end that was never written reads as 0), or with fewer than 16 bytes.
std::optional<GpuTimes> gpu_times(std::span<const std::byte> ticks, double seconds_per_tick);

// A sending end of the completion channel: each message wakes the completion thread to poll
// the device until its queue is empty. The thread ends once every sending end is gone.
class CompletionSender {
  public:
    struct Channel;
    explicit CompletionSender(std::shared_ptr<Channel> channel);
    CompletionSender(const CompletionSender& other);
    CompletionSender& operator=(const CompletionSender& other);
    CompletionSender(CompletionSender&& other) noexcept = default;
    CompletionSender& operator=(CompletionSender&& other) noexcept;
    ~CompletionSender();
    void send() const;
    // Lets go of this sending end and waits until the thread has ended, which it does once
    // the steps still holding an end have run. Whoever owns the GPU work waits this way, so
    // the thread never outlives it (nor runs on while the process exits).
    void close();

  private:
    void release();
    std::shared_ptr<Channel> channel_;
};

// The thread's name: "quarn-video-completion" cut to the 15 bytes Linux keeps of a name.
inline constexpr const char* COMPLETION_THREAD = "quarn-vcomplete";

// Starts the completion thread over `device` and returns the first sending end; a thread that
// can't be started stops the program with "video completion thread".
CompletionSender start_completion_thread(std::shared_ptr<gpu::Device> device);
// Completion threads running in this process.
int completion_threads();

// What a completion step hands on, on the thread that polled the device: the GPU times when
// they were measured and read back, and when the GPU work was seen done.
using Finish = std::function<void(std::optional<GpuTimes> times, Clock::time_point completed)>;

// Once the GPU has finished the submission of `encoder`: `finish` without GPU times.
void attach_plain_completion(gpu::Encoder& encoder, Finish finish);
// Once the GPU has finished the submission of `encoder`, whose pass wrote `slot`'s pair:
// notes the time, submits a copy of the pair into a readback buffer, wakes the completion
// thread through `sender`, and when the copy is read `finish`es with the times (none when
// they are invalid or the read failed), the slot dropped first.
void attach_timestamp_completion(gpu::Encoder& encoder, CompletionSender sender,
                                 std::shared_ptr<TimingSlot> slot, Finish finish);

} // namespace quarn::native_surface::pipeline
