/*
 * These tests pin down how command-line times, script marks and event lists become a frame plan,
 * and what text comes back when a mark cannot be resolved. `plan` parses the arguments, runs
 * `Timeline::of` and reduces the result to four frame numbers that the tables compare as a whole.
 * Script text goes through `events_of` first, so each case starts from the same kinds of input a
 * run has. Mark resolution is covered through the options for its errors and by direct calls to
 * `resolve_mark` for its seconds.
 */
#include <gtest/gtest.h>

#include "quarn/quarn/tooling/script.hpp"
#include "quarn/quarn/tooling/timeline.hpp"
#include "script_text.hpp"

using namespace quarn::tooling;

namespace {

// Whatever parsing puts in `rest` is dropped on return, so a case sees only what reached the
// parsed options.
args::Args options(std::vector<std::string> argv) {
    std::vector<std::string> rest;
    return args::Args::parse_with_rest(std::move(argv), rest);
}

// Holds only the frame counts, leaving out `fps` and `interval`, so that one comparison covers a
// case. The defaulted equality and the stream operator let `EXPECT_EQ` compare plans and print
// both sides.
struct Plan {
    std::uint64_t start, frames, at, last;
    friend bool operator==(const Plan&, const Plan&) = default;
};

std::ostream& operator<<(std::ostream& os, const Plan& p) {
    return os << "{start " << p.start << ", frames " << p.frames << ", at " << p.at << ", last " << p.last
              << "}";
}

// A failed plan records a test failure with its message and then yields an all-zero `Plan`, so the
// loop goes on to the next case. The zeros alone could match a row that wants zeros; the
// `EXPECT_TRUE` is what makes such a case fail.
Plan plan(std::vector<std::string> argv, const std::vector<Ev>& events) {
    auto tl = Timeline::of(options(std::move(argv)), events);
    EXPECT_TRUE(tl.ok()) << (tl.ok() ? "" : tl.error().message);
    return tl.ok() ? Plan{tl->start, tl->frames, tl->at, tl->last} : Plan{};
}

// The last event is at 2 s, so the script ends at 3 s, which is frame 180 at 60 frames per second.
const char* two_seconds = R"([{"t": 2, "type": "move", "x": 1, "y": 1}])";
// The mark comes before the last event, so a range ending at frame 90 shows that the mark was
// used, and one ending at 180 that it was not.
const char* end_mark =
    R"([{"t": 1.5, "type": "mark", "name": "end"}, {"t": 2, "type": "move", "x": 1, "y": 1}])";
const char* open_mark = R"([{"t": 0.5, "type": "mark", "name": "open"}])";
// `open-menu` begins with `open` but must not answer to it, since names are compared whole.
const char* close_and_open_menu =
    R"([{"t": 0.1, "type": "mark", "name": "close"}, {"t": 0.2, "type": "mark", "name": "open-menu"}])";

} // namespace

TEST(Timeline, Plans) {
    struct Case {
        std::vector<std::string> argv;
        const char* script;
        Plan want;
    };
    // Each plan reads start, frames, at, last. With `--start mark:open --frames 10` the mark at
    // 0.5 s gives frame 30, ten frames run from 30 to 39, and both the snapshot and the last frame
    // are 39. With `--at 10 --frames 5` the range ends at frame 4, yet the run must go on to frame
    // 600 for the snapshot. Huge values stop at `UINT64_MAX` and negative times at frame 0.
    const Case cases[] = {
        {{}, "[]", {0, 0, 0, 0}},
        {{"--video", "v.mp4"}, two_seconds, {0, 181, 180, 180}},
        {{"--video", "v.mp4"}, end_mark, {0, 91, 90, 90}},
        {{"--duration", "auto"}, end_mark, {0, 91, 90, 90}},
        {{"--out", "dir"}, two_seconds, {0, 181, 180, 180}},
        {{"--out", "dir", "--duration", "1"}, two_seconds, {0, 60, 59, 59}},
        {{"--start", "mark:open", "--frames", "10"}, open_mark, {30, 10, 39, 39}},
        {{"--at", "mark:open+0.25"}, open_mark, {0, 0, 45, 45}},
        {{"--at", "mark:open-1"}, open_mark, {0, 0, 0, 0}},
        {{"--at", "-1"}, "[]", {0, 0, 0, 0}},
        {{"--at", "mark:before"}, R"([{"t": -2, "type": "mark", "name": "before"}])", {0, 0, 0, 0}},
        {{"--at", "10", "--frames", "5"}, "[]", {0, 5, 600, 600}},
        {{"--duration", "0.001"}, "[]", {0, 1, 0, 0}},
        {{"--duration", "0"}, "[]", {0, 1, 0, 0}},
        {{"--start", "2", "--video", "v.mp4"}, "[]", {120, 1, 120, 120}},
        {{}, two_seconds, {0, 0, 180, 180}},
        // A start at frame 0 with no range must not wrap below zero.
        {{"--frames", "0", "--start", "0"}, "[]", {0, 0, 0, 0}},
        {{"--frames", "1e30"}, "[]", {0, UINT64_MAX, UINT64_MAX, UINT64_MAX}},
        {{"--start", "1e300", "--frames", "3"}, "[]", {UINT64_MAX, 3, UINT64_MAX, UINT64_MAX}},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& a : c.argv)
            label += a + " ";
        // The arguments and the script are printed on failure because the rows have no names.
        EXPECT_EQ(plan(c.argv, events_of(c.script)), c.want) << label << c.script;
    }
}

// A rate of 0 is raised to 1, which keeps the interval finite: 3 s is then frame 3.
TEST(Timeline, FpsZeroStepsOnceASecond) {
    auto tl = Timeline::of(options({"--fps", "0", "--at", "3"}), {});
    ASSERT_TRUE(tl.ok());
    EXPECT_EQ(tl->fps, 1);
    EXPECT_EQ(tl->interval, 1);
    EXPECT_EQ(tl->at, 3u);
}

TEST(Timeline, MarkErrorsListTheMarks) {
    struct Case {
        std::vector<std::string> argv;
        const char* script;
        std::string message;
    };
    // A suffix that is no finite number gives the "invalid mark time" text, while a good suffix on
    // an unknown name reports the name alone. When both options name missing marks, the start is
    // resolved first, so the message is about `a`.
    const Case cases[] = {
        {{"--at", "mark:open"}, close_and_open_menu, "no mark open in the script (marks: close, open-menu)"},
        {{"--at", "mark:open+x"},
         close_and_open_menu,
         "invalid mark time open+x: expected an exact mark name or NAME+SECONDS/NAME-SECONDS (marks: close, "
         "open-menu)"},
        {{"--at", "mark:open+1"},
         close_and_open_menu,
         "no mark open in the script (marks: close, open-menu)"},
        {{"--start", "mark:a", "--at", "mark:b"}, "[]", "no mark a in the script (marks: none)"},
        {{"--at", "mark:"}, "[]", "no mark  in the script (marks: none)"},
        {{"--at", "mark:x+inf"},
         "[]",
         "invalid mark time x+inf: expected an exact mark name or NAME+SECONDS/NAME-SECONDS (marks: none)"},
    };
    for (const auto& c : cases) {
        auto tl = Timeline::of(options(c.argv), events_of(c.script));
        // An `ASSERT` is needed here because the next line reads the error, which a successful
        // result does not have.
        ASSERT_FALSE(tl.ok()) << c.message;
        EXPECT_EQ(tl.error().message, c.message);
    }
}

TEST(Timeline, MarkTexts) {
    // The names themselves contain signs and one is repeated, so that a text can be read in more
    // than one way.
    auto evs = events_of(R"([
        {"t": 1, "type": "mark", "name": "a+1"},
        {"t": 2, "type": "mark", "name": "menu-open"},
        {"t": 3, "type": "mark", "name": "menu-open"},
        {"t": 4, "type": "mark", "name": "a"}
    ])");
    struct Case {
        const char* text;
        double seconds;
    };
    // For `menu-open-0.5` the first sign leaves `-open-0.5`, which is no number, so the second
    // sign splits it: 2 - 0.5 = 1.5. `a+1e0` matches no name exactly, so it is `a` at 4 s plus 1,
    // not the mark `a+1`.
    const Case cases[] = {
        {"a+1", 1},       // the exact name wins over a split
        {"a+2", 6},       // a plus 2
        {"menu-open", 2}, // the earliest of two marks
        {"menu-open+0.5", 2.5},
        {"menu-open-0.5", 1.5},
        {"a-10", 0}, // clamped at zero
        {"a+1e0", 5},
    };
    for (const auto& c : cases) {
        auto t = resolve_mark(evs, c.text);
        ASSERT_TRUE(t.ok()) << c.text;
        EXPECT_DOUBLE_EQ(*t, c.seconds) << c.text;
    }
    EXPECT_EQ(mark_names(evs), (std::vector<std::string>{"a+1", "menu-open", "menu-open", "a"}));
}
