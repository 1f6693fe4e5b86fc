#include "quarn/quarn/runtime/frame/plan.hpp"

#include <cstddef>
#include <iterator>
#include <ostream>

namespace quarn::runtime::step_plan {

namespace {

// Before input that reads the layout: a change or a handled action since the last flush brings
// the tree up to date first, so the input meets what it acts on.
Plan plan_before_layout_input(const Facts& f) {
    Plan p;
    if (!f.handled && !f.state_changed)
        return p;
    p.flush = Flush::Rebuild;
    p.reasons.bits = reason::DRAIN | (f.state_changed ? reason::STATE : 0) | f.gathered;
    if (f.forced_relayout)
        p.animation = Animation::Off;
    return p;
}

Plan plan_settle(const Facts& f) {
    Plan p;
    const bool asked = f.answered || f.reads_answered;
    if (f.state_changed || f.image_aspect || f.window_change || f.forced_relayout || f.handled) {
        p.flush = Flush::Rebuild;
        p.calm = Calm::Restart;
    } else if (f.scroll_moving) {
        // Reads follow a moving scroll as long as it moves; the calm count starts when it stops.
        p.calm = Calm::Restart;
        p.flush = asked ? Flush::Rebuild : Flush::Skip;
    } else if (asked) {
        // Reads that keep moving the layout while nothing else moves are counted, and stop.
        p.calm = Calm::Count;
        p.flush = Flush::Rebuild;
    }
    if (p.flush == Flush::Skip)
        return p;
    if (f.image_aspect && !f.state_changed && !f.handled)
        p.layout = f.aspect_mode ? Layout::FrameTracksOnly : Layout::NoLayoutMotion;
    if (f.forced_relayout)
        p.animation = Animation::Off;
    if (!f.state_changed && !f.handled && !f.answered && f.applied_before)
        p.cause = Cause::Idle;
    std::uint16_t bits = f.gathered;
    if (f.answered)
        bits |= reason::ANSWERED;
    if (f.reads_answered)
        bits |= reason::READS;
    if (f.state_changed)
        bits |= reason::STATE;
    if (f.image_aspect)
        bits |= reason::ASPECT;
    if (f.forced_relayout)
        bits |= reason::FORCED;
    if (f.window_change)
        bits |= reason::WINDOW;
    p.reasons.bits = bits;
    return p;
}

// Rows to mount, hover and video follow the window's clock; motion and live data stand still
// with a stopped time scale, and so do the animation sources reported.
Plan plan_end(const Facts& f) {
    Plan p;
    const bool more =
        f.rows_more || f.hover_more || f.video_more || (f.clock_runs && (f.live_more || f.motion_more));
    p.next = more ? Next::Frame : Next::Rest;
    p.sources = f.clock_runs ? Sources::Keep : Sources::Drop;
    return p;
}

template <class E, std::size_t N>
std::ostream& print_name(std::ostream& os, E v, const char* const (&names)[N]) {
    const auto i = static_cast<std::size_t>(v);
    return i < N ? os << names[i] : os << "?" << i;
}

} // namespace

Plan decide(const Facts& facts) {
    switch (facts.moment) {
    case Moment::BeforeLayoutInput:
        return plan_before_layout_input(facts);
    case Moment::Settle:
        return plan_settle(facts);
    case Moment::End:
        return plan_end(facts);
    }
    return {};
}

std::ostream& operator<<(std::ostream& os, Moment v) {
    return print_name(os, v, {"BeforeLayoutInput", "Settle", "End"});
}
std::ostream& operator<<(std::ostream& os, Flush v) { return print_name(os, v, {"Skip", "Rebuild"}); }
std::ostream& operator<<(std::ostream& os, Calm v) { return print_name(os, v, {"Keep", "Restart", "Count"}); }
std::ostream& operator<<(std::ostream& os, Layout v) {
    return print_name(os, v, {"Full", "FrameTracksOnly", "NoLayoutMotion"});
}
std::ostream& operator<<(std::ostream& os, Animation v) { return print_name(os, v, {"AsAsked", "Off"}); }
std::ostream& operator<<(std::ostream& os, Cause v) { return print_name(os, v, {"Change", "Idle"}); }
std::ostream& operator<<(std::ostream& os, Next v) { return print_name(os, v, {"Rest", "Frame"}); }
std::ostream& operator<<(std::ostream& os, Sources v) { return print_name(os, v, {"Keep", "Drop"}); }

std::ostream& operator<<(std::ostream& os, Reasons v) {
    static constexpr const char* NAMES[] = {"hooks",  "handled", "answered", "reads", "state",
                                            "aspect", "forced",  "window",   "drain"};
    if (v.bits == 0)
        return os << "none";
    const char* sep = "";
    for (unsigned i = 0; i < 16; ++i) {
        if (!(v.bits & (1u << i)))
            continue;
        os << sep;
        if (i < std::size(NAMES))
            os << NAMES[i];
        else
            os << "bit" << i;
        sep = "|";
    }
    return os;
}

std::ostream& operator<<(std::ostream& os, const Plan& p) {
    return os << "{flush " << p.flush << ", reasons " << p.reasons << ", calm " << p.calm << ", layout "
              << p.layout << ", animation " << p.animation << ", cause " << p.cause << ", next " << p.next
              << ", sources " << p.sources << "}";
}

void PrintTo(const Plan& p, std::ostream* os) { *os << p; }

} // namespace quarn::runtime::step_plan
