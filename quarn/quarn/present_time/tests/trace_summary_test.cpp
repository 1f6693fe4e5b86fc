// The closing line of a live window's trace, read back from the file as written.

#include <gtest/gtest.h>

#include <string>

#include "quarn/quarn/present_time/present_time.hpp"

namespace trace_summary_test {

using quarn::present_time::trace_summary;

// A wall-clock trace whose header has no rate: a chain of three presents, one shown never, a
// new chain, a bunched and a missed interval, and a frame whose present never came.
const std::string WALL_TRACE =
    R"({"clock":"wall","height":600.0,"scale":2.0,"timestamp":"cpu-submit","type":"header","unit":"pt","width":800.0})"
    "\n"
    R"({"t":0.0,"cpu_ms":4.0,"target_ms":16.0,"present_ms":17.5})"
    "\n"
    R"({"t":16.7,"cpu_ms":3.0,"target_ms":33.0,"present_ms":34.0,"present_dt_ms":16.5})"
    "\n"
    R"({"t":33.4,"target_ms":50.0,"present_ms":51.0,"present_dt_ms":17.0})"
    "\n"
    R"({"t":50.1,"target_ms":66.0,"present_ms":null})"
    "\n"
    R"({"t":66.8,"target_ms":83.0,"present_ms":101.0})"
    "\n"
    R"({"t":83.5,"target_ms":100.0,"present_ms":102.0,"present_dt_ms":1.0})"
    "\n"
    R"({"t":100.2,"target_ms":116.0,"present_ms":140.0,"present_dt_ms":38.0})"
    "\n"
    R"({"t":116.9})"
    "\n";

TEST(TraceSummary, TheClosingLineOfAWallClockTrace) {
    const auto s = trace_summary(WALL_TRACE);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->text(),
              "\tpresent: 8 frames, 6 presented, 1 skipped at 60 Hz; interval p50 16.50 p95 38.00 max "
              "38.00 ms; 1 bunched (<2 ms), 1 missed (>25.00 ms); lag p50 1.50 p95 24.00 max 24.00 ms");
    // A rate of 0 is no rate either: 60 Hz, so more than 25 ms is a missed frame.
    std::string zero = WALL_TRACE;
    zero.replace(zero.find("\"height\""), 0, "\"hz\":0,");
    EXPECT_EQ(trace_summary(zero)->text(), s->text());
    std::string fast = WALL_TRACE;
    fast.replace(fast.find("\"height\""), 0, "\"hz\":120,");
    EXPECT_NE(trace_summary(fast)->text().find("3 missed (>12.50 ms)"), std::string::npos);
}

} // namespace trace_summary_test
