// Present-time records: the log's numbering and watermark, trace lines completed by Presents,
// percentiles and the summary line.

#include <gtest/gtest.h>

#include "quarn/quarn/present_time/present_time.hpp"

namespace {

using namespace quarn::present_time;
using namespace std::chrono_literals;

// Reports are given as offsets from this instant, so each expected present_ms is simply the offset
// in milliseconds.
const Instant ANCHOR = Instant(1000s);

// Stands in for Log as the source: take hands over everything queued and empties the queue, so no
// report is delivered twice.
struct Reports final : Source {
    std::vector<Record>* queue;
    void take(std::vector<Record>& out) override {
        out.insert(out.end(), queue->begin(), queue->end());
        queue->clear();
    }
};

struct Trace {
    std::vector<Record> reports;
    // The source points at this object's own `reports`, so a Trace must stay where it was built;
    // moving it would leave the pointer on the old vector.
    Presents presents{ANCHOR, [this] {
                          auto r = std::make_unique<Reports>();
                          r->queue = &reports;
                          return r;
                      }()};
    std::string out;
    void push(int n, std::optional<std::uint64_t> drawable, bool continues = true) {
        // The object is left open because finish appends any present fields and the closing brace.
        presents.push("{\"n\":" + std::to_string(n), drawable, continues,
                      [this](std::string_view s) { out += s; });
    }
    void report(std::uint64_t drawable, std::optional<std::chrono::microseconds> at) {
        reports.emplace_back(drawable, at ? std::optional(ANCHOR + *at) : std::nullopt);
    }
};

TEST(Presents, CompletesLinesInOrderAndRestartsIntervalsAfterAGap) {
    Trace t;
    t.push(1, 1);
    t.report(1, 16'667us);
    t.push(2, 2);
    t.report(2, 33'334us);
    t.push(3, 3);
    t.report(3, std::nullopt); // never shown
    t.push(4, 4);
    t.report(4, 66'668us);
    t.push(5, 5);
    t.report(5, 83'335us);
    t.push(6, std::nullopt); // no image
    t.push(7, 7, false);     // a new chain
    t.report(7, 100'002us);
    t.push(8, 8);
    EXPECT_EQ(t.out, "{\"n\":1,\"present_ms\":16.667}\n"
                     "{\"n\":2,\"present_ms\":33.334,\"present_dt_ms\":16.667}\n"
                     "{\"n\":3,\"present_ms\":null}\n"
                     "{\"n\":4,\"present_ms\":66.668}\n"
                     "{\"n\":5,\"present_ms\":83.335,\"present_dt_ms\":16.667}\n"
                     "{\"n\":6}\n"
                     "{\"n\":7,\"present_ms\":100.002}\n");
    EXPECT_TRUE(t.presents.awaiting());
    t.presents.drain([&](std::string_view s) { t.out += s; }, true);
    EXPECT_EQ(t.out.substr(t.out.rfind("{\"n\":8")), "{\"n\":8}\n");
}

TEST(Presents, ALineWithoutAReportHoldsTheQueueFor32Frames) {
    Trace t;
    t.push(1, 1);
    for (int n = 2; n <= 32; ++n) {
        t.push(n, n);
        t.report(std::uint64_t(n), std::chrono::microseconds(n * 16'667));
    }
    EXPECT_EQ(t.out, "");
    t.push(33, 33);
    // Line 1 goes out bare after waiting 32 frames; the presented lines behind it follow.
    EXPECT_EQ(t.out.substr(0, t.out.find('\n') + 1), "{\"n\":1}\n");
    EXPECT_NE(t.out.find("{\"n\":3,\"present_ms\":50.001,\"present_dt_ms\":16.667}\n"), std::string::npos);
    EXPECT_EQ(t.presents.pending(), 1u);
}

TEST(PresentTime, MillisecondsAndMediaTimes) {
    EXPECT_EQ(ms_since(Instant(1s), Instant(999'500us)), -0.5);
    EXPECT_EQ(ms_since(Instant(1s), Instant(1s + 16'666'666ns)), 16.667);
    const Instant now = Instant(5s);
    // The media time is 2.5 s ahead of its clock's reading, so the instant is 5 s + 2.5 s.
    EXPECT_EQ(media_to_instant(12.5, now, 10.0), Instant(7500ms));
    EXPECT_EQ(media_to_instant(9.0, now, 10.0), Instant(4s));
    EXPECT_EQ(media_to_instant(1.0, now, 10.0), now); // would fall before the clock's origin
}

TEST(Log, NumbersImagesAndRaisesTheWatermarkOnlyForShownOnes) {
    int wakes = 0;
    Log log(false, [&] { ++wakes; });
    EXPECT_EQ(log.acquired(), 1u);
    EXPECT_EQ(log.acquired(), 2u);
    EXPECT_EQ(log.last_acquired(), 2u);
    EXPECT_EQ(log.last_acquired(), std::nullopt);
    log.presented(2, 0.0); // dropped
    EXPECT_EQ(log.watermark(), 0u);
    log.set_wake_on_present(true);
    log.presented(1, media_now());
    // Repeating a number leaves the watermark at 1 but wakes again: wakes follow shown reports,
    // not rises of the watermark.
    log.presented(1, media_now());
    EXPECT_EQ(log.watermark(), 1u);
    EXPECT_EQ(wakes, 2);
    std::vector<Record> out;
    log.take(out);
    ASSERT_EQ(out.size(), 3u);
    // Records keep the order of the reports, so the dropped image 2 comes first, with no instant.
    EXPECT_EQ(out[0], Record(2, std::nullopt));
    EXPECT_TRUE(out[1].second);
    out.clear();
    log.take(out);
    EXPECT_TRUE(out.empty());

    Log shadow(true);
    shadow.presented(shadow.acquired(), media_now());
    shadow.take(out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(shadow.watermark(), 1u);
}

TEST(Summary, PercentilesAndTheDisplayLine) {
    EXPECT_EQ(percentiles({}), std::nullopt);
    EXPECT_EQ(percentiles({5}), (Stats{5, 5, 5}));
    std::vector<double> twenty;
    // Filled in descending order, so the expected ranks come out only if percentiles sorts.
    for (int i = 20; i >= 1; --i)
        twenty.push_back(i);
    EXPECT_EQ(percentiles(twenty), (Stats{10, 19, 20}));

    // The limit is 1500 / 59.94, about 25.03 ms, so only 30.0 is missed and only 1.5 is bunched.
    // Sorted, the four intervals give p50 at index 1 (16.6) and p95 at index 3 (30.0).
    Summary s = summarize({16.6, 1.5, 30.0, 16.7}, {}, 59.94, 6, 5, 1);
    EXPECT_EQ(s.bunched, 1u);
    EXPECT_EQ(s.missed, 1u);
    EXPECT_EQ(summarize({}, {}, 60, 0, 0, 0).text(),
              "\tpresent: 0 frames, 0 presented, 0 skipped at 60 Hz; interval none; 0 bunched (<2 ms), "
              "0 missed (>25.00 ms); lag none");
    EXPECT_EQ(s.text(),
              "\tpresent: 6 frames, 5 presented, 1 skipped at 60 Hz; interval p50 16.60 p95 30.00 max "
              "30.00 ms; 1 bunched (<2 ms), 1 missed (>25.03 ms); lag none");
}

} // namespace

namespace {

TEST(TraceSummary, CountsFrameLinesFromATraceFile) {
    // Four lines carry "t" and count as frames: two with a numeric present time, one null that
    // counts as skipped, and one without the field that counts as neither. Both lags are 1.0, from
    // 9.0 - 8.0 and 17.5 - 16.5.
    const char* trace = "{\"hz\":120,\"width\":640}\n"
                        "not json\n"
                        "{\"n\":1,\"t\":0.5,\"target_ms\":8.0,\"present_ms\":9.0}\n"
                        "{\"n\":1,\"t\":8.9,\"target_ms\":16.5,\"present_ms\":17.5,\"present_dt_ms\":8.5}\r\n"
                        "{\"n\":1,\"t\":17.0,\"present_ms\":null}\n"
                        "{\"n\":1,\"t\":25.0}\n"
                        "{\"other\":1}\n";
    auto s = trace_summary(trace);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->frames, 4u);
    EXPECT_EQ(s->presented, 2u);
    EXPECT_EQ(s->skipped, 1u);
    EXPECT_EQ(s->refresh_hz, 120);
    EXPECT_EQ(s->interval, (Stats{8.5, 8.5, 8.5}));
    EXPECT_EQ(s->lag, (Stats{1.0, 1.0, 1.0}));
    // A frame without "present_ms" isn't enough for a summary.
    EXPECT_EQ(trace_summary("{\"hz\":60}\n{\"n\":1,\"t\":1.0}\n"), std::nullopt);
}

} // namespace
