#pragma once
// Paces a window's drawing by the vertical blank of its display. A source thread stores the
// coming vertical blank in a slot and wakes the loop; the window's draw asks `next_frame`
// whether to aim at that blank, draw at once, or skip this turn. One process-wide record of
// the last failure to create a link feeds the pacing mode and spaces re-creation a second
// apart.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quarn::display_link {

using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC
using Instant = Clock::time_point;

inline constexpr std::uint64_t CAP_PERIOD_NS = 16'666'666; // the 60 Hz cap
inline constexpr auto RETRY_SPACING = std::chrono::seconds(1);

// What a link stands on: the vertical-blank source of the display a window is on.
class Source {
  public:
    virtual ~Source() = default;
    // Unparks the source; false with an error number when it can't run.
    virtual bool start(int* error) = 0;
    // Parks it and clears its slot.
    virtual void stop() = 0;
    // The coming vertical blank stored since the last call, in monotonic nanoseconds; 0 for
    // none.
    virtual std::uint64_t take() = 0;
    virtual std::uint64_t period_ns() const = 0;
    // The display the window is on now, none when it is on none; binding to a display takes
    // up that display's refresh period.
    virtual std::optional<std::uint32_t> current_display() = 0;
    virtual void bind(std::uint32_t display) = 0;
};

// Opens a source for the window, or gives the error number of what failed.
using Opener = std::function<std::variant<std::unique_ptr<Source>, int>()>;
// Whether the 60 Hz low-power cap applies to a display.
using LowPower = std::function<bool(std::uint32_t display)>;

struct NextFrame {
    enum class Kind : std::uint8_t { Target, Now, Skip };
    Kind kind = Kind::Now;
    Instant target{}; // Target: the vertical blank the frame is meant for
    friend bool operator==(const NextFrame&, const NextFrame&) = default;
};

struct Pacing {
    enum class Mode : std::uint8_t { Idle, DisplayLink, Unpaced, Failed };
    Mode mode = Mode::Idle;
    int code = 0; // Failed: the error number of the last creation
    std::string text() const;
    friend bool operator==(const Pacing&, const Pacing&) = default;
};

class DisplayLink {
  public:
    // Opens the link bound to the window's display, stopped; none when `open` fails. Failures
    // print once per run of them; a success after them prints that a display woke.
    static std::optional<DisplayLink> create(const Opener& open, LowPower low_power = {},
                                             Instant now = Clock::now());
    // As create, unless the last failure is less than a second old.
    static std::optional<DisplayLink> retry(const Opener& open, LowPower low_power = {},
                                            Instant now = Clock::now());

    DisplayLink(DisplayLink&&) noexcept = default;
    DisplayLink& operator=(DisplayLink&&) noexcept = default;
    ~DisplayLink();

    bool start();
    void stop();
    bool running() const { return running_; }
    // Rebinds to the window's current display.
    void update_display();
    NextFrame next_frame() { return next_frame(Clock::now()); }
    NextFrame next_frame(Instant now);
    // The period frames are paced at: the display's, or the 60 Hz cap's under low power.
    std::uint64_t period_ns() const;
    double refresh_hz() const;
    std::optional<std::uint32_t> display() const { return display_; }
    void presented(Instant at) { last_present_ = at; }
    std::optional<Instant> last_present() const { return last_present_; }

  private:
    DisplayLink(std::unique_ptr<Source> source, LowPower low_power);
    void recompute_cap();

    std::optional<std::uint32_t> display_;
    std::optional<Instant> last_present_;
    std::optional<Instant> last_frame_;
    std::unique_ptr<Source> source_;
    LowPower low_power_;
    bool cap_ = false;
    bool running_ = false;
};

// The pacing mode of a window's surface.
Pacing pacing(const DisplayLink* link, bool frames_wanted);

// The failure record, for tests: forgets the last failure and its report.
void reset_failures();

} // namespace quarn::display_link
