// The motion trace of a small window: the header, the frame lines a checker reads (new
// elements declared once, changed boxes, departures and their channels, tracks, the quality
// block), and a springing box traced frame by frame as the spring itself moves.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/read.hpp"
#include "quarn/motion/spring.hpp"
#include "quarn/quarn/tooling_run/trace.hpp"
#include "window_fixture.hpp"

namespace {

using namespace quarn;
using base::json::Value;

// Owns one trace's folder for the length of a test. The process id keeps test processes that run
// side by side apart; tests within one process reuse the name, which works because each removes
// the folder at its end.
struct TraceFile {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quarn-trace-test-" + std::to_string(::getpid()));
    // Built from dir, so it must stay declared after it. The extra "nested" level doesn't exist
    // beforehand, which makes each test depend on the trace creating its folders.
    std::string path = (dir / "nested" / "t.jsonl").string();
    ~TraceFile() { std::filesystem::remove_all(dir); }

    // Read this only once the Trace has been destroyed, since lines may still be held back until
    // then.
    std::vector<std::string> lines() const {
        std::ifstream f(path);
        std::vector<std::string> out;
        for (std::string line; std::getline(f, line);)
            out.push_back(line);
        return out;
    }
};

// Runs `frames` frames of 1/60 s after the window's first, `change` before each, and traces
// all of them (frame 0 included), with the runtime's motion switched off or not.
std::vector<Value> run(const TraceFile& file, int frames, bool trace_all,
                       const std::function<void(tooling_fixture::Window&, int)>& change,
                       bool motion_off = false) {
    // The result holds the header at index 0, frame 0 at index 1 and frame n at index n + 1, so a
    // run of 40 frames gives 42 lines. The tests below index by this rule.
    auto w = tooling_fixture::window();
    {
        // The inner scope destroys the trace before the file is read back.
        auto trace = tooling::Trace::open(file.path, 300, 200, 60, 2);
        trace->trace_all = trace_all;
        w->core().trace_open = true;
        trace->write_frame(w->core(), {}, 0, 0.5);
        for (int n = 1; n <= frames; ++n) {
            change(*w, n);
            w->frame(1.0 / 60);
            // Set after the frame has run and before it is traced. Frame 0 is written earlier, so
            // its line never shows motion switched off.
            w->core().flags.no_animation = motion_off;
            trace->write_frame(w->core(), {}, n * 1000.0 / 60, 0.5);
        }
    }
    std::vector<Value> out;
    for (const std::string& line : file.lines()) {
        // A line that doesn't parse fails the test and is left out, which shifts the indices of
        // the lines after it; look at this failure first.
        auto v = base::json::parse(line);
        EXPECT_TRUE(v) << line;
        if (v)
            out.push_back(std::move(*v));
    }
    return out;
}

// The id the trace declared for a path, or 0.
std::int64_t declared_id(const std::vector<Value>& lines, std::string_view path) {
    // Walks the "m" lists in file order and returns the first match, so an element declared again
    // under the same path gives its earliest id. Zero can stand for "not declared" because the ids
    // start at 1, with the root.
    for (const Value& l : lines)
        if (const Value* m = l.find("m"))
            for (const Value& d : *m->as_array())
                if (*d.find("nm")->as_string() == path)
                    return *d.find("id")->as_i64();
    return 0;
}

// Takes the result of find() as it is: a line without the member passes null and lists nothing.
bool lists(const Value* list, std::int64_t id) {
    if (list)
        for (const Value& v : *list->as_array())
            if (v.as_i64() == id)
                return true;
    return false;
}

TEST(Trace, HeaderIsExactAndTheFolderIsMade) {
    TraceFile file;
    // Even with no further frames, frame 0 is written; only the header is compared here.
    run(file, 0, false, [](auto&, int) {});
    const auto lines = file.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], R"({"clock":"virtual","height":200.0,"hz":60.0,"launch":"quarn","platform":"quarn",)"
                        R"("scale":2.0,"type":"header","unit":"pt","width":300.0})");
}

// The state changes before frame 2 runs, so its first effect can show in lines[3].
void hide_at_2(tooling_fixture::Window& w, int n) {
    if (n == 2)
        w.set_state([](tooling_fixture::State& s) { s.hide = true; });
}

TEST(Trace, FramesDeclareOnceWriteChangesAndListDepartures) {
    TraceFile file;
    const auto lines = run(file, 40, false, hide_at_2);
    // The header, frame 0 and 40 more.
    ASSERT_EQ(lines.size(), 42u);
    const Value& first = lines[1];
    // Times are milliseconds to three decimals, 1000 / 60 = 16.667, and start at 0, while the
    // frame number "n" starts at 1.
    EXPECT_EQ(first.find("t")->as_f64(), 0.0);
    EXPECT_EQ(lines[2].find("t")->as_f64(), 16.667);
    EXPECT_EQ(first.find("n")->as_i64(), 1);

    // Keyed elements only, each declared once, its parent named when the parent is traced.
    const std::int64_t root = declared_id(lines, "root"), half = declared_id(lines, "root/half");
    EXPECT_EQ(root, 1);
    EXPECT_GT(half, root);
    EXPECT_EQ(declared_id(lines, "root/#4"), 0) << "unkeyed elements need --trace-all";
    // The root comes first and so has no "pv"; the second entry names the root's id as its parent.
    EXPECT_EQ(first.find("m")->as_array()->size(), 5u);
    EXPECT_EQ(*first.find("m")->as_array()->at(1).find("pv")->as_i64(), root);
    EXPECT_FALSE(first.find("m")->as_array()->at(0).find("pv"));
    for (std::size_t i = 2; i < lines.size(); ++i)
        EXPECT_FALSE(lines[i].find("m")) << "nothing new in line " << i;

    // The box at a third opacity: [id, x, y, w, h, opacity, extra, flags].
    const Value& half_entry = first.find("e")->as_array()->at(2);
    // Entries follow the order of the declarations here, which puts the half-transparent box at
    // index 2. A third is written as 0.333, to three decimals.
    EXPECT_EQ(*half_entry.as_array()->at(0).as_i64(), half);
    EXPECT_EQ(*half_entry.as_array()->at(5).as_f64(), 0.333);
    // Only the low byte is compared; the byte above it carries the reasons for motion, which other
    // tests check.
    EXPECT_EQ(*half_entry.as_array()->at(7).as_i64() & 0xff, 0x40);
    EXPECT_FALSE(lines[2].find("e")) << "a still frame writes no element";

    // The box fades out, then departs: once in "g", its two channels once in "cg", in the
    // same line, and no after-image while motion is on.
    int departures = 0, channel_goes = 0;
    // Forty frames leave time for the fade to finish, so the departure falls inside the run.
    // Counting over all lines catches a departure that is repeated as well as one that is missing.
    for (const Value& l : lines) {
        const bool gone = lists(l.find("g"), half);
        departures += gone;
        if (const Value* cg = l.find("cg")) {
            EXPECT_TRUE(gone);
            channel_goes += int(cg->as_array()->size());
        }
        EXPECT_FALSE(l.find("ai"));
    }
    EXPECT_EQ(departures, 1);
    EXPECT_EQ(channel_goes, 2);
}

TEST(Trace, TraceNamesAndNamespacesDeclareElementsAgainAndRenameTheirChannels) {
    TraceFile file;
    const auto lines = run(file, 3, false, [](tooling_fixture::Window& w, int n) {
        if (n == 2)
            w.set_state([](tooling_fixture::State& s) { s.named = true; });
    });
    // The header and frames 0 to 3. The names are set before frame 2, so lines[3] is the one that
    // declares them and lines[4] must stay quiet.
    ASSERT_EQ(lines.size(), 5u);
    const std::int64_t box = declared_id(lines, "root/box");
    ASSERT_NE(box, 0);
    EXPECT_EQ(declared_id(lines, "root/#4"), 0) << "unkeyed and unnamed: not traced";

    // The frame that names them declares each again under its name, class and host; the
    // unkeyed box is traced once it has a name.
    std::map<std::string, std::array<std::string, 2>> declared; // name: class, host
    std::map<std::string, std::int64_t> ids;
    // Collected into maps by name, so the checks below don't depend on the order in which elements
    // are declared.
    for (const Value& d : *lines[3].find("m")->as_array()) {
        declared[*d.find("nm")->as_string()] = {*d.find("cls")->as_string(), *d.find("host")->as_string()};
        ids[*d.find("nm")->as_string()] = *d.find("id")->as_i64();
    }
    const std::array<std::string, 2> deck{"Deck", "cards"};
    EXPECT_EQ(declared["root"], deck) << "its own path, now in its namespace";
    EXPECT_EQ(declared["root/greeting"], deck) << "the namespace reaches the subtree";
    EXPECT_EQ(declared["Springy box"], deck);
    EXPECT_EQ(ids["Springy box"], box) << "a new name keeps the element's id";
    EXPECT_EQ(declared["Nameless"], deck);
    EXPECT_FALSE(lines[4].find("m")) << "declared once";

    // The box's channels go under their old names, in the same line that declares them under
    // the new one.
    std::map<std::string, std::int64_t> channel; // name: id
    for (std::size_t i = 1; i < 3; ++i)
        if (const Value* cm = lines[i].find("cm"))
            for (const Value& c : *cm->as_array())
                channel[*c.find("name")->as_string()] = *c.find("id")->as_i64();
    std::vector<std::int64_t> gone;
    // Asserted, since the loops below dereference both lists.
    ASSERT_TRUE(lines[3].find("cg") && lines[3].find("cm"));
    for (const Value& id : *lines[3].find("cg")->as_array())
        gone.push_back(*id.as_i64());
    // Order matters here: scale goes before blur, as they are declared. A name missing from the
    // map reads as id 0 and fails the comparison. The nameless box has nothing to retire, as it
    // wasn't traced before.
    EXPECT_EQ(gone, (std::vector<std::int64_t>{channel["root/box.scale"], channel["root/box.blur"]}));
    std::vector<std::string> made;
    for (const Value& c : *lines[3].find("cm")->as_array())
        made.push_back(*c.find("name")->as_string());
    EXPECT_EQ(made, (std::vector<std::string>{"Springy box.scale", "Springy box.blur", "Nameless.scale",
                                              "Nameless.blur"}));
}

// Writes scroll state straight into the runtime and traces a single frame without running one, so
// nothing can step or clear that state first. It builds its own window because run() offers no
// hook before frame 0.
TEST(Trace, AnElementRidingAGrowingOrScrolledAnchorSaysSoInItsFlags) {
    TraceFile file;
    auto w = tooling_fixture::window();
    runtime::RuntimeCore& rt = w->core();
    for (const runtime::Node& n : rt.nodes)
        if (n.key == "root") {
            // Both entries are looked up by the node's stamp. A goal of 40 makes the root's rows
            // grow, and the line below marks it as scrolled by the user.
            rt.scroll.row_tracks[n.stamp].goal = 40;
            rt.scroll.states[n.stamp].user_scrolled = true;
        }
    {
        auto trace = tooling::Trace::open(file.path, 300, 200, 60, 2);
        trace->write_frame(rt, {}, 0, 0.5);
    }
    std::vector<Value> lines;
    for (const std::string& line : file.lines())
        lines.push_back(*base::json::parse(line));
    const std::int64_t root = declared_id(lines, "root"), half = declared_id(lines, "root/half");
    std::map<std::int64_t, std::int64_t> flags;
    for (const Value& entry : *lines.at(1).find("e")->as_array())
        flags[*entry.as_array()->at(0).as_i64()] = *entry.as_array()->at(7).as_i64();
    // Of the mask 0x05, bit 0x01 means moving and 0x04 the anchor's scroll. The box below the root
    // gets both; the root gets only the first, since the scroll is its own and not that of
    // something above it.
    EXPECT_EQ(flags.at(half) & 0x05, 0x05) << "forced moving, and the anchor's scroll";
    // Shifting binds tighter than &, so this reads (flags >> 8) & 0x22: the reasons sit in the
    // byte above the low flags.
    EXPECT_EQ(flags.at(half) >> 8 & 0x22, 0x22) << "forced motion's reasons";
    EXPECT_EQ(flags.at(root) & 0x05, 0x01) << "its own growth moves it; nothing up its own chain";
    EXPECT_EQ(flags.at(root) >> 8 & 0x22, 0);
}

// The counterpart of the departure test above: the same box is hidden at the same frame, but with
// motion off its going must leave exactly one after-image.
TEST(Trace, MotionOffMarksEveryElementAndLeavesAnAfterImage) {
    TraceFile file;
    const auto lines = run(file, 40, false, hide_at_2, true);
    const std::int64_t half = declared_id(lines, "root/half");
    int images = 0;
    // Starts at frame 1, because frame 0 was written before motion was switched off.
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (const Value* e = lines[i].find("e")) {
            // The mask covers the reasons byte, 0x33 shifted up by eight; all four bits must be
            // set on each entry, whatever else is set.
            for (const Value& entry : *e->as_array())
                EXPECT_EQ(*entry.as_array()->at(7).as_i64() & 0x3300, 0x3300);
        }
        const Value* ai = lines[i].find("ai");
        if (!ai)
            continue;
        ++images;
        const auto& image = *ai->as_array()->at(0).as_array();
        // Asserted before the entries are indexed up to 6.
        ASSERT_EQ(image.size(), 7u);
        EXPECT_EQ(image[0].as_i64(), half);
        EXPECT_EQ(image[3].as_f64(), 40.0);
        EXPECT_EQ(image[5].as_i64(), 20);
        EXPECT_EQ(image[6].as_i64(), 0);
    }
    EXPECT_EQ(images, 1);
}

// Compares the drawn width with the spring sampled on its own, so a wrong time step or a lost
// frame shows as a drift. The width goes from 100 to 200 points and the change is made before
// frame 1.
TEST(Trace, ASpringingBoxMovesAsItsSpringAndItsTracksAreListed) {
    TraceFile file;
    const auto lines = run(file, 90, true, [](tooling_fixture::Window& w, int n) {
        if (n == 1)
            w.set_state([](tooling_fixture::State& s) { s.wide = true; });
    });
    const std::int64_t box = declared_id(lines, "root/box");
    ASSERT_GT(declared_id(lines, "root/#4"), 0) << "--trace-all traces unkeyed elements";
    // Must match the spring the fixture gives its box; change one and the other has to follow.
    const auto spring = quarn_motion::spring::Spring::make(0.3f, 0);
    int checked = 0;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const Value* e = lines[i].find("e");
        if (!e)
            continue;
        for (const Value& entry : *e->as_array()) {
            const auto& a = *entry.as_array();
            if (a[0].as_i64() != box)
                continue;
            // Line i holds frame i − 1, and the first frame after the change already shows one
            // step: lines[2] is compared at 1/60 s, lines[3] at 2/60 s.
            const double t = double(i - 1) / 60;
            const double expected = spring.sample(100, 0, 200, float(t)).value;
            EXPECT_NEAR(*a[3].as_f64(), expected, 0.02) << "frame " << i - 1;
            ++checked;
        }
    }
    // Elements are written only when they change, and the loop skips lines without the box, so
    // without this count the test could pass having compared nothing.
    EXPECT_GT(checked, 10);

    // While it springs, its frame track is listed by id; the unkeyed box's too.
    const Value* tk = lines[3].find("tk");
    ASSERT_TRUE(tk) << "tracks of frame 2";
    bool box_frame = false;
    for (const Value& t : *tk->as_array()) {
        const auto& a = *t.as_array();
        // A track is [element id, property, number]; the search accepts it anywhere in the list,
        // as other elements have tracks too.
        box_frame = box_frame || (a[0].as_i64() == box && *a[1].as_string() == "frame" && a[2].as_i64() == 1);
    }
    EXPECT_TRUE(box_frame);
    // "why" lists what keeps the window animating: filled at frame 2, empty by frame 90, which is
    // 1.5 s in and past the spring's end.
    const Value& quality = *lines[3].find("quality");
    EXPECT_EQ(quality.find("animating")->as_bool(), true);
    EXPECT_FALSE(quality.find("why")->as_array()->empty());
    EXPECT_TRUE(lines.back().find("quality")->find("why")->as_array()->empty()) << "at rest";
}

// Present reports as a window's surface hands them over.
struct FakePresents final : present_time::Source {
    std::vector<present_time::Record> reports;
    // Appends to the caller's list and clears its own, so each report is handed over once.
    void take(std::vector<present_time::Record>& out) override {
        out.insert(out.end(), reports.begin(), reports.end());
        reports.clear();
    }
};

TEST(Trace, ALiveWindowsLinesWaitForTheirPresentTimes) {
    TraceFile file;
    auto w = tooling_fixture::window();
    auto source = std::make_shared<FakePresents>();
    // The zero of the trace's present times: at(16.5) must come out as "present_ms":16.5, so
    // record_presents gets this same instant.
    const present_time::Instant start = present_time::Clock::now();
    const auto at = [&](double ms) {
        return start + std::chrono::duration_cast<present_time::Clock::duration>(
                           std::chrono::duration<double, std::milli>(ms));
    };
    auto stats = std::make_shared<surface_stats::SurfaceStats>();
    stats->s.name = "main";
    // Captured until after the trace's scope has closed, so that what it prints on closing is
    // included.
    testing::internal::CaptureStderr();
    {
        auto trace = tooling::Trace::open_clock(file.path, "wall", 300, 200, 60, 2);
        trace->record_presents(source, start);
        trace->record_surface(stats, [] { return std::string("12 cards"); });
        w->core().trace_open = true;
        // Frames 1 and 2 reach the screen, 3 is dropped, 4 starts a new chain, 5 never hears
        // back and 6 went to no surface image.
        const std::optional<present_time::Instant> presents[] = {at(16.5), at(33.25), std::nullopt, at(70)};
        for (std::uint64_t n = 1; n <= 6; ++n) {
            tooling::FrameTiming timing;
            if (n == 1)
                timing.target_ms = 16;
            if (n <= 5)
                timing.drawable = n;
            // The line is handed over before its report is queued, so the trace has to hold it
            // until a later take() brings the time. Reports are matched to frames by the drawable
            // number.
            trace->write_frame(w->core(), timing, n * 16.0, 0.5);
            if (n <= 4)
                source->reports.push_back({n, presents[n - 1]});
        }
    }
    const std::string err = testing::internal::GetCapturedStderr();

    const auto lines = file.lines();
    // The header and all six frames: those without a report are written too, once the trace
    // closes.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_NE(lines[0].find(R"("clock":"wall")"), std::string::npos);
    EXPECT_NE(lines[0].find(R"("timestamp":"cpu-submit")"), std::string::npos);
    // Present fields close each line, after the pacing target.
    EXPECT_NE(lines[1].find(R"(,"target_ms":16,"present_ms":16.5})"), std::string::npos) << lines[1];
    // The interval is 33.25 − 16.5 = 16.75. Frame 3 was dropped, so its time is null and frame 4
    // has no predecessor to measure from.
    EXPECT_NE(lines[2].find(R"(,"present_ms":33.25,"present_dt_ms":16.75})"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(R"(,"present_ms":null})"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find(R"(,"present_ms":70})"), std::string::npos) << "no interval after a drop";
    // Frame 5 had a drawable but no report and frame 6 had no drawable; neither gets a present
    // field, which keeps "unknown" apart from the null of a dropped frame.
    for (int i : {5, 6})
        EXPECT_EQ(lines[i].find("present_"), std::string::npos) << lines[i];
    // The checks above only look for pieces of text, so each line is also parsed, to prove that
    // the late fields leave it valid JSON.
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(base::json::parse(lines[i])) << lines[i];

    EXPECT_NE(err.find("quarn: frames main: 0 redraws/s"), std::string::npos) << err;
    EXPECT_NE(err.find("quarn: app 12 cards\n"), std::string::npos) << err;
    // The 16.75 is the only interval there is, so it is also the median.
    EXPECT_NE(err.find("\tpresent: 6 frames, 3 presented, 1 skipped at 60 Hz; interval p50 16.75"),
              std::string::npos)
        << err;
}

// Holding lines and summing up presents belong to a live clock. A virtual trace must print nothing
// to stderr and write no present field, or its output would depend on the machine.
TEST(Trace, AVirtualTraceHasNoPresentSummary) {
    TraceFile file;
    testing::internal::CaptureStderr();
    run(file, 2, false, [](auto&, int) {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (const std::string& line : file.lines())
        EXPECT_EQ(line.find("present_"), std::string::npos) << line;
}

} // namespace
