// Timeline marks: with KESTRIN_TIMELINE set before the first mark, every mark from every thread
// is one whole line (clock, thread CPU time, thread name, text), in the order each thread made
// them, and a text too long for a line is cut, never run into the next.

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "base/timeline.hpp"

namespace {

TEST(Timeline, MarksFromManyThreadsStayWholeLines) {
    base::test_support::TempDir dir;
    const auto file = dir.path / "timeline";
    ASSERT_EQ(::setenv("KESTRIN_TIMELINE", file.c_str(), 1), 0);
    ASSERT_TRUE(base::timeline::on());

    constexpr int THREADS = 4, MARKS = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([t] {
            ::pthread_setname_np(::pthread_self(), ("marker-" + std::to_string(t)).c_str());
            for (int i = 0; i < MARKS; ++i)
                base::timeline::mark("step " + std::to_string(i));
        });
    for (auto& t : threads)
        t.join();
    base::timeline::mark(std::string(400, 'x'));
    ::unsetenv("KESTRIN_TIMELINE");

    const std::regex line(R"(([0-9]+\.[0-9]{3}) ([0-9]+\.[0-9]{3}) (\S+) (.*))");
    std::map<std::string, int> next;
    std::ifstream in(file);
    std::string text;
    int lines = 0;
    double last_clock = 0;
    while (std::getline(in, text)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        ++lines;
        last_clock = std::stod(m[1]);
        if (m[3].str().starts_with("marker-")) {
            EXPECT_EQ(m[4].str(), "step " + std::to_string(next[m[3]]++)) << text;
        } else {
            EXPECT_LT(text.size(), 256u);
            EXPECT_TRUE(m[4].str().starts_with("xxxx")) << text;
        }
    }
    EXPECT_EQ(lines, THREADS * MARKS + 1);
    EXPECT_GT(last_clock, 0);
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(next["marker-" + std::to_string(t)], MARKS) << t;
}

} // namespace
