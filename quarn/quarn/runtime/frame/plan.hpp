#pragma once
// What a frame step decides, apart from what it does: from the facts gathered so far, whether
// the layout is brought up to date, why, in which mode and with which animation, what happens to
// the calm-frame count of layout reads, and at the end whether another frame is wanted. The step
// asks at three moments (before an action that needs the layout, at the settle point after the
// drain, at the end) and carries out the plan it gets; nothing here touches the runtime.

#include <cstdint>
#include <iosfwd>

namespace quarn::runtime::step_plan {

// Rebuild-reason bits of a step's flushes, as the frame probe and the runtime record them.
namespace reason {
inline constexpr std::uint16_t HOOKS = 0x0001;
inline constexpr std::uint16_t HANDLED = 0x0002;
inline constexpr std::uint16_t ANSWERED = 0x0004;
inline constexpr std::uint16_t READS = 0x0008;
inline constexpr std::uint16_t STATE = 0x0010;
inline constexpr std::uint16_t ASPECT = 0x0020;
inline constexpr std::uint16_t FORCED = 0x0040;
inline constexpr std::uint16_t WINDOW = 0x0080;
inline constexpr std::uint16_t DRAIN = 0x0100;
} // namespace reason

// Where in the step the plan is asked for.
enum class Moment : std::uint8_t {
    BeforeLayoutInput, // before a key, file drag, input-method text or paste: they read the layout
    Settle,            // after the drain and the requests the handlers left
    End,               // after motion and paint
};

struct Facts {
    Moment moment = Moment::Settle;
    bool state_changed = false;   // the state changed since the tree was last built
    bool handled = false;         // a hook or an action changed something since the last flush
    std::uint16_t gathered = 0;   // reason bits of the hooks and actions since the last flush
    bool answered = false;        // an element query's answer changed
    bool reads_answered = false;  // layout reads were answered
    bool image_aspect = false;    // an image's aspect ratio changed
    bool aspect_mode = false;     // ... and its element lets only frame tracks follow it
    bool forced_relayout = false; // the next build starts afresh, without motion
    bool window_change = false;   // a list scrolled past its mounted rows
    bool scroll_moving = false;   // a scroll glide, spring or stick-to-bottom step is running
    bool applied_before = false;  // a tree has been applied
    // At the end: what asks for another frame, and whether the clock runs at all.
    bool rows_more = false;   // rows to report or mount
    bool hover_more = false;  // hover amounts moving or hover actions queued
    bool video_more = false;  // a video playing
    bool live_more = false;   // live data still arriving
    bool motion_more = false; // the motion and paint want another frame
    bool clock_runs = true;   // the time scale is above 0
};

// Whether the layout is brought up to date now.
enum class Flush : std::uint8_t { Skip, Rebuild };
// The calm-frame count that stops layout reads answered while nothing else moves.
enum class Calm : std::uint8_t { Keep, Restart, Count };
// What the rebuild may move: everything, or (when only an image's aspect ratio changed) the frame
// tracks alone, or nothing of the layout.
enum class Layout : std::uint8_t { Full, FrameTracksOnly, NoLayoutMotion };
// A forced relayout rebuilds at once and afresh; otherwise the handlers' wishes stand.
enum class Animation : std::uint8_t { AsAsked, Off };
// An idle rebuild has no cause but layout reads or an aspect ratio: the view may take shortcuts.
enum class Cause : std::uint8_t { Change, Idle };
// Whether the step asks for another frame.
enum class Next : std::uint8_t { Rest, Frame };
// The animation sources the step reports: kept, or all dropped while the clock stands.
enum class Sources : std::uint8_t { Keep, Drop };

// The reasons of one flush, printed by name.
struct Reasons {
    std::uint16_t bits = 0;
    friend bool operator==(const Reasons&, const Reasons&) = default;
};

struct Plan {
    Flush flush = Flush::Skip;
    Reasons reasons{};
    Calm calm = Calm::Keep;
    Layout layout = Layout::Full;
    Animation animation = Animation::AsAsked;
    Cause cause = Cause::Change;
    Next next = Next::Rest;
    Sources sources = Sources::Keep;
    friend bool operator==(const Plan&, const Plan&) = default;
};

Plan decide(const Facts& facts);

std::ostream& operator<<(std::ostream& os, Moment v);
std::ostream& operator<<(std::ostream& os, Flush v);
std::ostream& operator<<(std::ostream& os, Calm v);
std::ostream& operator<<(std::ostream& os, Layout v);
std::ostream& operator<<(std::ostream& os, Animation v);
std::ostream& operator<<(std::ostream& os, Cause v);
std::ostream& operator<<(std::ostream& os, Next v);
std::ostream& operator<<(std::ostream& os, Sources v);
std::ostream& operator<<(std::ostream& os, Reasons v);
std::ostream& operator<<(std::ostream& os, const Plan& p);
void PrintTo(const Plan& p, std::ostream* os);

} // namespace quarn::runtime::step_plan
