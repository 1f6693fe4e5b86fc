// The motion trace: line format, change detection, escapes and value channels.

#include "quarn/motion/scene/trace.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace quarn_motion::scene::trace;
using quarn_motion::scene::Pose;
using quarn_motion::store::EventKind;
using quarn_motion::store::StoreEvent;

// The trace writes into `out` through its sink, so `out` is declared first: members are built in
// declaration order and destroyed in reverse, which keeps the string alive for as long as the
// trace.
struct TraceFixture {
    std::string out;
    MotionTrace trace{std::make_unique<StringSink>(out), 60.0, 2.0f, "cls", "host"};
    // Clearing `out` first makes the returned text the output of this one call, while the trace
    // itself keeps its history between calls.
    std::string frame(std::span<const Pose> poses, double clock, std::span<const NodeId> removed = {},
                      std::span<const StoreEvent> events = {}, std::span<const Intent> intents = {}) {
        out.clear();
        trace.frame(poses, removed, events, intents, clock);
        return out;
    }
};

Pose pose(NodeId id, float x, std::uint32_t flags = 1) {
    Pose p;
    p.id = id;
    p.rect = {x, 2, 30, 40};
    p.corners = {{4, 0, 0, 0}};
    p.flags = flags;
    return p;
}

// Nodes get trace ids from 1 in the order they appear: node 3 becomes 1 and node 7 becomes 2, so
// the child's parent 3 is written as `"pv":1`. Coordinates are rounded to hundredths, 0.125 to
// 0.13 and 1.0075 to 1.01.
TEST(Trace, FirstLineNamesNodesAndLaterLinesOnlyWhatChanged) {
    TraceFixture f;
    Pose child = pose(7, 1.0075f);
    child.parent = 3;
    const Pose poses[] = {pose(3, 0.125f), child};
    EXPECT_EQ(f.frame(poses, 0.0),
              "{\"t\":0,\"n\":1,\"sc\":2,\"m\":[{\"id\":1,\"cls\":\"cls\",\"nm\":\"3\",\"host\":\"host\"},"
              "{\"id\":2,\"cls\":\"cls\",\"nm\":\"7\",\"host\":\"host\",\"pv\":1}],"
              "\"e\":[[1,0.13,2,30,40,1,4,1],[2,1.01,2,30,40,1,4,1]]}\n");
    // Flags alone do not make a new entry; 50 ms at 60 fps is 3 frames.
    const Pose again[] = {pose(3, 0.125f, 0x301), child};
    EXPECT_EQ(f.frame(again, 0.05), "{\"t\":50,\"n\":3,\"sc\":2}\n");
    // A rename writes the metadata again; a removal forgets the last entry.
    f.trace.set_name(3, "tab\tname");
    const NodeId removed[] = {7};
    // From 50 to 66.7 ms is 16.7 ms, about 1.002 frames at 60 fps, hence `"n":1`. The removed node
    // 7 is listed under its trace id 2.
    EXPECT_EQ(f.frame(again, 0.0667, removed),
              "{\"t\":66.7,\"n\":1,\"sc\":2,\"m\":[{\"id\":1,\"cls\":\"cls\",\"nm\":\"tab\\u0009name\","
              "\"host\":\"host\"}],\"g\":[2]}\n");
    const Pose back[] = {child};
    // The child's pose has not changed since the first line, yet it is written again because the
    // removal dropped the entry it would be compared with. It keeps trace id 2.
    EXPECT_NE(f.frame(back, 0.08).find("\"e\":[[2,"), std::string::npos);
}

TEST(Trace, ClipIsWrittenOnlyForInsetsAboveAQuarterPoint) {
    struct Case {
        float insets[4];
        const char* entry;
    };
    // Insets run left, top, right, bottom. Exactly 0.25 on each side writes no clip. A right inset
    // of 10 narrows 30 to 20, and a top inset of 50 on a height of 40 gives a height of 0, not
    // -10.
    const Case cases[] = {
        {{0.25f, 0.25f, 0.25f, 0.25f}, "[1,10,2,30,40,1,4,1]"},
        {{0, 0, 10, 0}, "[1,10,2,30,40,1,4,1,10,2,20,40]"},
        {{5, 50, 0, 0}, "[1,10,2,30,40,1,4,1,15,52,25,0]"},
    };
    for (const Case& c : cases) {
        TraceFixture f;
        Pose p = pose(1, 10);
        std::copy(c.insets, c.insets + 4, p.mask.inset);
        const std::string line = f.frame(std::span(&p, 1), 0);
        EXPECT_NE(line.find(c.entry), std::string::npos) << line;
    }
}

// The same completion event reads "(replaced)" when its second field is 0 and plain when it is 1.
// Notes follow the events in the same list, with quotes and newlines escaped, and are emptied once
// written.
TEST(Trace, EventsNotesAndIntentsUseTheirTextForms) {
    TraceFixture f;
    const StoreEvent events[] = {
        {EventKind::Settled, 0, 10, 0, 0, 0, 42},
        {EventKind::Completed, 0, 1, 0, 0, 9, 42},
        {EventKind::Completed, 1, 1, 0, 0, 11, 42},
    };
    f.trace.note("frame \"late\"\n");
    const Pose p = pose(42, 1);
    const Intent intents[] = {{42, 20, 0.3f}, {5, 3, 0.0f}};
    const std::string line = f.frame(std::span(&p, 1), 1.0, {}, events, intents);
    EXPECT_NE(line.find("\"ev\":[\"settled 42:10\",\"completed #9 (replaced)\",\"completed #11\","
                        "\"frame \\\"late\\\"\\n\"]"),
              std::string::npos)
        << line;
    // Node 5 has an intent but no pose, so it gets the next trace id, 2, and a rectangle of zeros.
    // The 0.3 becomes 300.
    EXPECT_NE(line.find("\"ai\":[[1,1,2,30,40,20,300],[2,0,0,0,0,3,0]]"), std::string::npos) << line;
    EXPECT_TRUE(f.trace.notes.empty());
}

// JSON has no NaN, so it becomes `null`; negative zero loses its sign, and very small or large
// values are spelled out in full digits.
TEST(Trace, NumbersAreShortestWithoutExponent) {
    struct Case {
        double v;
        const char* text;
    };
    const Case cases[] = {{100.0, "100"},
                          {0.25, "0.25"},
                          {1e-7, "0.0000001"},
                          {-0.0, "0"},
                          {1e21, "1000000000000000000000"},
                          {std::numeric_limits<double>::quiet_NaN(), "null"}};
    for (const Case& c : cases) {
        std::string s;
        append_number(s, c.v);
        EXPECT_EQ(s, c.text);
    }
    EXPECT_EQ(json_str("a\\b\x01"), "\"a\\\\b\\u0001\"");
}

TEST(Trace, ChannelsDeclareOnceListChangesAndReportSilence) {
    TraceChannels ch;
    std::string line;
    // The sample returns the value as traced, rounded to four decimals: 1.23456 gives 1.2346.
    EXPECT_EQ(ch.sample("scroll", "position", 1.23456f), 1.2346);
    ch.owner("scroll", 4, "pt");
    ch.write_json(line);
    EXPECT_EQ(line,
              ",\"cm\":[{\"id\":1,\"name\":\"scroll\",\"kind\":\"position\", \"owner\":4,\"unit\":\"pt\"}]"
              ",\"c\":[[1,1.2346]]");
    line.clear();
    ch.sample("scroll", "position", 1.23456f); // same value: nothing to say
    ch.write_json(line);
    EXPECT_EQ(line, "");
    ch.owner("scroll", 4, "ratio");             // a new unit declares again
    ch.sample("level", "level", std::nanf("")); // ignored
    ch.write_json(line);
    // Only the declaration is repeated, since the value did not change. The NaN sample leaves no
    // trace at all, not even a declaration of its channel.
    EXPECT_EQ(
        line,
        ",\"cm\":[{\"id\":1,\"name\":\"scroll\",\"kind\":\"position\", \"owner\":4,\"unit\":\"ratio\"}]");
    line.clear();
    ch.remove("scroll");
    ch.write_json(line);
    // A removal is reported once by channel id; the next write is empty again.
    EXPECT_EQ(line, ",\"cg\":[1]");
    line.clear();
    ch.write_json(line);
    EXPECT_EQ(line, "");
    // The death check runs its statement in a child process, so `ch` here is unaffected.
    EXPECT_DEATH(ch.sample("x", "speed", 1), "unknown trace channel kind");
}

} // namespace
