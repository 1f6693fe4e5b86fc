// quarn-motion-probe: prints the engine's numbers for a fixed script as JSON, one member
// per line, so a change in the arithmetic anywhere shows up as a diff of the golden file.

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "quarn/motion/easing.hpp"
#include "quarn/motion/layer.hpp"
#include "quarn/motion/looping.hpp"
#include "quarn/motion/spring.hpp"
#include "quarn/motion/store/store.hpp"

namespace {

using namespace quarn_motion;

// Shortest text that reads back to the same float (or double); null for NaN and infinities.
std::string num(float v) {
    // JSON has no literal for these values, and printf would write words that a parser rejects.
    if (!std::isfinite(v))
        return "null";
    char buf[32];
    // Nine significant digits identify any float, so the last try matches at the latest. Most
    // short values stop at six, and %g drops trailing zeros: 0.1f prints as 0.1.
    for (int precision = 6; precision <= 9; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, double(v));
        if (std::strtof(buf, nullptr) == v)
            break;
    }
    return buf;
}

std::string num(double v) {
    if (!std::isfinite(v))
        return "null";
    char buf[40];
    // The same search for doubles, where 17 digits are always enough and 15 keep short decimals
    // short.
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, v);
        if (std::strtod(buf, nullptr) == v)
            break;
    }
    return buf;
}

void springs() {
    struct Case {
        float duration, bounce, from, velocity, to;
    };
    // Covers zero, positive and negative bounce, one bounce barely off zero, and starts at rest or
    // already moving. The third case moves towards its target, from 20 at −300 to 0; the fourth
    // moves away, from 1 at 5 to 0.
    const Case cases[] = {
        {0.3f, 0.0f, 0.0f, 0.0f, 100.0f},     {0.5f, 0.3f, 0.0f, 0.0f, 1.0f},
        {0.4f, -0.5f, 20.0f, -300.0f, 0.0f},  {1.0f, 0.8f, 1.0f, 5.0f, 0.0f},
        {0.24f, 0.00005f, 0.0f, 40.0f, 8.0f}, {2.0f, -0.9f, 0.0f, 0.0f, 1.0f},
    };
    const float times[] = {0.0f, 0.016f, 0.05f, 0.1f, 0.2f, 0.35f, 0.5f, 1.0f, 2.0f};
    std::printf("\"springs\":[\n");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const spring::Spring s = spring::Spring::make(c.duration, c.bounce);
        std::printf(" {\"duration\":%s,\"bounce\":%s,\"from\":%s,\"velocity\":%s,\"to\":%s,\"settle\":%s,"
                    "\"samples\":[",
                    num(c.duration).c_str(), num(c.bounce).c_str(), num(c.from).c_str(),
                    num(c.velocity).c_str(), num(c.to).c_str(),
                    num(s.settling_duration_from(c.from, c.velocity, c.to, 0.001f)).c_str());
        for (std::size_t k = 0; k < std::size(times); ++k) {
            const spring::State st = s.sample(c.from, c.velocity, c.to, times[k]);
            std::printf("%s[%s,%s,%s]", k ? "," : "", num(times[k]).c_str(), num(st.value).c_str(),
                        num(st.velocity).c_str());
        }
        // JSON allows no comma after the last element, so the final row goes without one. The
        // other tables do the same.
        std::printf("]}%s\n", i + 1 < std::size(cases) ? "," : "");
    }
    std::printf("],\n");
}

void easings() {
    static constexpr easing::Stop tent[] = {{0, 0}, {0.5f, 1}, {1, 0}};
    struct Named {
        const char* name;
        easing::Easing easing;
    };
    // The names go straight into JSON strings without escaping, so they must not contain quotes or
    // backslashes.
    const Named all[] = {
        {"linear", easing::Easing::linear()},
        {"ease", easing::EASE},
        {"ease-in", easing::EASE_IN},
        {"ease-out", easing::EASE_OUT},
        {"ease-in-out", easing::EASE_IN_OUT},
        {"overshoot", easing::Easing::cubic(0.3f, -0.6f, 0.6f, 1.6f)},
        {"steps-4-start", easing::Easing::steps(4, easing::StepPosition::JumpStart)},
        {"steps-4-end", easing::Easing::steps(4, easing::StepPosition::JumpEnd)},
        {"steps-4-none", easing::Easing::steps(4, easing::StepPosition::JumpNone)},
        {"steps-4-both", easing::Easing::steps(4, easing::StepPosition::JumpBoth)},
        {"piecewise-tent", easing::Easing::piecewise(tent)},
    };
    std::printf("\"easings\":[\n");
    for (std::size_t i = 0; i < std::size(all); ++i) {
        std::printf(" {\"name\":\"%s\",\"grid\":[", all[i].name);
        // Runs from −0.1 to 1.1, so the output also records what an easing gives just outside its
        // 0 to 1 range. Because k starts at −1, the comma test below compares with −1 and not with
        // 0.
        for (int k = -1; k <= 11; ++k) {
            const float x = float(k) / 10.0f;
            const easing::Eval e = all[i].easing.eval_with_slope(x);
            std::printf("%s[%s,%s,%s]", k > -1 ? "," : "", num(x).c_str(), num(e.value).c_str(),
                        num(e.slope).c_str());
        }
        std::printf("]}%s\n", i + 1 < std::size(all) ? "," : "");
    }
    std::printf("],\n");
}

void loops() {
    // The weights differ from frame to frame, so the weight column of the output changes along
    // with the value.
    static const sequence::Keyframe frames[] = {
        {easing::Easing::linear(), 0.0, 0.0f, 1.0f},
        {easing::EASE_IN_OUT, 0.4, 1.0f, 0.5f},
        {easing::Easing::linear(), 1.0, 0.25f, 0.0f},
    };
    struct Named {
        const char* name;
        looping::LoopSpec spec;
    };
    const Named all[] = {
        {"spin", {looping::LoopPattern::spin(), 2.0, 0.5}},
        {"pulse", {looping::LoopPattern::pulse(0.4f, 1.0f), 1.2, 0.0}},
        {"sway", {looping::LoopPattern::sway({-3, 0}, {3, 1}), 1.5, 0.25}},
        {"sequence", {looping::LoopPattern::sequence_of(frames, 1.0), 0.8, 0.1}},
    };
    std::printf("\"loops\":[\n");
    for (std::size_t i = 0; i < std::size(all); ++i) {
        // The track is created at 1.0, the time of the first row. The spin's delay of 0.5
        // therefore puts its start at 1.5, and the four rows before that show it waiting.
        looping::LoopTrack track(all[i].spec, 1.0);
        std::printf(" {\"name\":\"%s\",\"frames\":[", all[i].name);
        for (int k = 0; k <= 24; ++k) {
            // 0.125 is a power of two, so these times are exact. The 25 rows run from 1.0 to 4.0,
            // and the switch at k = 12 falls on 2.5.
            const double t = 1.0 + k * 0.125;
            if (k == 12)
                track.enabled(false, t); // the second half fades out
            // Not every pattern has an offset or a pose. Where one is missing its column holds
            // null, so rows keep the same length for all loops.
            const auto offset = track.offset(false, t);
            const auto pose = track.pose(false, t);
            std::printf("%s[%s,%s,%s,%s,%s,%d]", k ? "," : "", num(t).c_str(), num(track.phase(t)).c_str(),
                        num(track.sample_at(false, t, t)).c_str(), offset ? num(offset->x).c_str() : "null",
                        pose ? num(pose->weight).c_str() : "null", track.active(t) ? 1 : 0);
        }
        std::printf("]}%s\n", i + 1 < std::size(all) ? "," : "");
    }
    std::printf("],\n");
}

const char* kind_name(store::EventKind k) { return k == store::EventKind::Settled ? "settled" : "completed"; }

// Runs four properties on three nodes through one store and prints a row per frame with the lane
// values, what changed and the events. Each frame follows a fixed order: set the time, make the
// edits, tick, then read the results.
void store_script() {
    using layer::Layer;
    using layer::MotionSpec;
    store::AnimationStore s;
    const auto spec = [](Layer l, std::uint64_t token = 0, float delay = 0.0f) {
        MotionSpec m;
        m.layer = l;
        m.token = token;
        m.delay = delay;
        return m;
    };
    // The last argument matches the number of starting values: 4, 1, 2 and 1. The returned handles
    // are what animate_raw needs later.
    const std::uint32_t frame = s.ensure(1, 1, 0, std::array{0.f, 0.f, 100.f, 40.f}, 4);
    const std::uint32_t opacity = s.ensure(1, 3, 3, std::array{0.f}, 1);
    const std::uint32_t offset = s.ensure(2, 2, 0, std::array{0.f, 0.f}, 2);
    const std::uint32_t scroll = s.ensure(3, 9, 9, std::array{10.f}, 1);

    std::printf("\"store\":[\n");
    const int frames = 75;
    for (int f = 0; f <= frames; ++f) {
        // Computed from the frame number and not added up, so rounding errors do not build up over
        // the run.
        const double t = f / 60.0;
        // Time moves first, so that animations added in this frame start at this frame's time and
        // not at the previous one.
        s.advance_time(t);
        if (f == 0) {
            MotionSpec a = spec(Layer::spring(0.35f, 0.15f), 1);
            s.animate_raw(frame, std::array{20.f, 10.f, 140.f, 70.f}, a);
            MotionSpec b = spec(Layer::tween(0.3f, easing::EASE_OUT), 2);
            s.animate_raw(opacity, std::array{1.f}, b);
            // Waits 0.2, which is 12 frames, so it comes into play at the frame where the other
            // properties get new targets.
            MotionSpec c = spec(Layer::spring(0.3f, 0.0f), 3, 0.2f);
            s.animate_raw(offset, std::array{8.f, -8.f}, c);
            MotionSpec d = spec(Layer::decay(4.0f), 4);
            // The start speed of 200 is used because the mode says it is given; here the decay
            // does not take its speed from earlier motion.
            d.velocity_mode = layer::VelocityMode::Given;
            d.velocity = 200.0f;
            s.animate_raw(scroll, std::array{0.f}, d);
        }
        if (f == 12) { // retarget mid-flight: velocity carries over
            MotionSpec a = spec(Layer::spring(0.35f, 0.15f), 5);
            s.animate_raw(frame, std::array{0.f, 0.f, 80.f, 40.f}, a);
            // At t = 0.2 the first opacity tween, 0.3 long, is still running, so two animations
            // act on the same lane for a while.
            MotionSpec b = spec(Layer::tween(0.25f, easing::Easing::linear()));
            s.animate_raw(opacity, std::array{0.25f}, b); // additive: an overlay
        }
        if (f == 30)
            s.set_node_time_scale(2, 0.5f);
        // Comes after the edits, so a new animation already counts in the row of the frame that
        // added it.
        s.tick();
        std::printf(" {\"t\":%s,\"lanes\":[", num(t).c_str());
        for (std::size_t lane = 0; lane < s.value.size(); ++lane)
            std::printf("%s%s", lane ? "," : "", num(s.value[lane]).c_str());
        std::printf("],\"changed\":[");
        for (std::size_t i = 0; i < s.changed.size(); ++i)
            std::printf("%s%u", i ? "," : "", s.changed[i].index);
        std::printf("],\"events\":[");
        const auto events = s.current_events();
        for (std::size_t i = 0; i < events.size(); ++i) {
            const store::StoreEvent& e = events[i];
            // The cast matches %llu on platforms where a 64-bit integer is a different type from
            // unsigned long long.
            std::printf("%s{\"kind\":\"%s\",\"node\":%llu,\"prop\":%u", i ? "," : "", kind_name(e.kind),
                        static_cast<unsigned long long>(e.node), unsigned(e.prop));
            // Only completion events print a token and a finished flag; a settled row ends after
            // the property.
            if (e.kind == store::EventKind::Completed)
                std::printf(",\"token\":%llu,\"finished\":%u", static_cast<unsigned long long>(e.token),
                            unsigned(e.finished));
            std::printf("}");
        }
        std::printf("]}%s\n", f < frames ? "," : "");
    }
    // No comma here, unlike after the other three tables, because this is the last member of the
    // object.
    std::printf("]\n");
}

} // namespace

int main() {
    std::printf("{\n");
    springs();
    easings();
    loops();
    // Has to stay last: the three calls before it each end with a comma that needs another member
    // to follow.
    store_script();
    std::printf("}\n");
    return 0;
}
