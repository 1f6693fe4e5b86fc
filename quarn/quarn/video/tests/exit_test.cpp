// The process ends while the videos' own threads still post to the main queue: the tick thread
// and the poster workers are detached, so their posts can come while (and after) the
// process's static objects are torn down. Such a post must land harmlessly.

#include <gtest/gtest.h>

#include <string>

#include "base/test_support/run.hpp"

namespace exit_test {

TEST(VideoExit, TheTickThreadPostingWhileTheProcessEndsHarmsNothing) {
    // The queue is kept on purpose at exit: leaks are not the question here.
    const auto ran = base::test_support::run_shell("ASAN_OPTIONS=detect_leaks=0 '" +
                                                   std::string(VIDEO_EXIT_PROBE) + "' 2>&1");
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_EQ(ran.out, "");
}

} // namespace exit_test
