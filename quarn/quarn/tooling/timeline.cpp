/*
 * Turns parsed options and a script's events into the frame numbers of a run. Times in seconds,
 * given directly or through a mark, are multiplied by the frame rate and rounded to frames. The
 * start comes first, then the length of the range, then the snapshot, because each later value may
 * depend on the earlier ones. A mark that cannot be resolved ends the planning early with an error
 * that lists the script's marks.
 */
#include "quarn/quarn/tooling/timeline.hpp"

#include <cmath>
#include <optional>

#include "quarn/quarn/tooling/num.hpp"
#include "quarn/quarn/tooling/parse_num.hpp"

namespace quarn::tooling {
namespace {

// Returns the first match in list order, so of two marks with one name the later entry is never
// used.
std::optional<double> mark_time(const std::vector<Ev>& events, std::string_view name) {
    for (const Ev& e : events)
        if (auto m = std::get_if<kind::Mark>(&e.kind); m && m->name == name)
            return e.time;
    return std::nullopt;
}

std::string listed(const std::vector<Ev>& events) {
    auto names = mark_names(events);
    if (names.empty())
        return "none";
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i)
            s += ", ";
        s += names[i];
    }
    return s;
}

base::Error error(std::string message) {
    return base::Error::new_with(base::Code::InvalidParams, std::move(message));
}

} // namespace

std::vector<std::string> mark_names(const std::vector<Ev>& events) {
    std::vector<std::string> out;
    for (const Ev& e : events)
        if (auto m = std::get_if<kind::Mark>(&e.kind))
            out.push_back(m->name);
    return out;
}

// Tries the whole text as a name before splitting it, so a mark whose own name looks like `a+1`
// stays reachable.
base::Result<double> resolve_mark(const std::vector<Ev>& events, std::string_view text) {
    if (auto t = mark_time(events, text))
        return *t;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '+' && text[i] != '-')
            continue;
        // The tail keeps its sign, so one addition serves both directions. For `a-b-1` the tail
        // `-b-1` is no number and the scan moves on to `-1`, leaving the name `a-b`.
        auto seconds = parse_num::f64(text.substr(i));
        if (!seconds || !std::isfinite(*seconds))
            continue;
        std::string_view name = text.substr(0, i);
        if (auto t = mark_time(events, name))
            return num::max(*t + *seconds, 0);
        // The first sign followed by a finite number settles the split; an unknown name there is
        // an error, not a reason to scan further.
        return error("no mark " + std::string(name) + " in the script (marks: " + listed(events) + ")");
    }
    if (text.find_first_of("+-") != std::string_view::npos)
        return error("invalid mark time " + std::string(text) +
                     ": expected an exact mark name or NAME+SECONDS/NAME-SECONDS (marks: " + listed(events) +
                     ")");
    return error("no mark " + std::string(text) + " in the script (marks: " + listed(events) + ")");
}

base::Result<Timeline> Timeline::of(const args::Args& args, const std::vector<Ev>& events) {
    Timeline tl;
    // At least 1, so that the division below cannot be by zero.
    tl.fps = num::max(args.fps, 1);
    tl.interval = 1 / tl.fps;

    double start_time = args.start;
    if (args.start_mark)
        start_time = TRY(resolve_mark(events, *args.start_mark));
    std::optional<double> at_time = args.at;
    if (args.at_mark)
        at_time = TRY(resolve_mark(events, *args.at_mark));

    tl.start = num::round_u64(tl.fps * start_time);
    // One second past the last entry, or 1 s for an empty script. It relies on the last entry
    // being the latest in time.
    double script_end = events.empty() ? 1 : events.back().time + 1;

    using Kind = args::RunLength::Kind;
    // An explicit frame count beats a duration in seconds, and both beat the automatic length.
    // `--out` alone asks for the automatic length only while no duration is set. If nothing
    // applies, `frames` stays 0.
    bool automatic = false;
    if (args.frames)
        tl.frames = *args.frames;
    else if (args.duration.kind == Kind::Seconds)
        tl.frames = std::max<std::uint64_t>(num::round_u64(tl.fps * args.duration.seconds), 1);
    else if (args.video || args.duration.kind == Kind::Auto ||
             (args.duration.kind == Kind::Unset && args.out))
        automatic = true;
    if (automatic) {
        double end = mark_time(events, "end").value_or(script_end);
        // An end before the start gives one frame, as the unsigned subtraction would otherwise
        // wrap. An end at 1.5 s is frame 90, so from start 0 the range has 91 frames.
        std::uint64_t v = num::round_u64(tl.fps * end);
        // The range ends on the "end" mark's frame, inclusive.
        tl.frames = v < tl.start ? 1 : num::add(v - tl.start, 1);
    }

    // Defaults to the last frame of the range, or to the script's end when there is no range.
    // Start 30 with 10 frames gives frame 39.
    double snapshot = tl.frames > 0 ? double(num::sub(num::add(tl.start, tl.frames), 1)) * tl.interval
                                    : (events.empty() ? 0 : script_end);
    if (at_time)
        snapshot = *at_time;
    tl.at = num::round_u64(tl.fps * snapshot);
    // The run must reach both the snapshot and the end of the range. Counting at least one frame
    // keeps `last` from falling below `start` when there is no range.
    tl.last = std::max(tl.at, num::sub(num::add(tl.start, std::max<std::uint64_t>(tl.frames, 1)), 1));
    return tl;
}

} // namespace quarn::tooling
