// The display texts at every boundary of their scales, and card titles and previews.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "app/ui/card_text.hpp"
#include "app/ui/time.hpp"

namespace {

using namespace kestrin_desktop::ui;

// A fixed instant, 10 March 2026 at 12:00 UTC, so no result depends on the clock. The relative
// tests only use distances from it.
constexpr std::int64_t NOW = 1'773'144'000'000;

// One boundary: a distance in milliseconds and the text wanted for it. The lambda given to check()
// decides whether the distance lies before or after NOW.
struct Case {
    std::int64_t d;
    const char* want;
};

// A mismatch doesn't stop the loop, and the message names the function and the distance, so one
// run shows every boundary that moved.
void check(const char* name, const std::function<std::string(std::int64_t)>& f,
           std::initializer_list<Case> cases) {
    for (const auto& c : cases)
        EXPECT_EQ(f(c.d), c.want) << name << " of " << c.d << " ms";
}

// The pairs sit one millisecond either side of a limit and pin rounding down: 119'999 ms is still
// one minute. A negative age, a time five seconds ahead of NOW, counts as just now, and days have
// no larger unit above them.
TEST(DisplayTexts, Ago) {
    check("ago", [](std::int64_t d) { return time::ago(NOW - d, NOW); },
          {{-5'000, "just now"},
           {59'999, "just now"},
           {60'000, "1 min ago"},
           {119'999, "1 min ago"},
           {3'599'999, "59 min ago"},
           {3'600'000, "1 h ago"},
           {86'399'999, "23 h ago"},
           {86'400'000, "1 d ago"},
           {40 * 86'400'000LL, "40 d ago"}});
}

// Here halves round up, so 89'999 ms is one minute and 90'000 ms is two. Minutes may reach 60,
// since the hour scale only starts at 3'600'000 ms.
TEST(DisplayTexts, InText) {
    check("in_text", [](std::int64_t d) { return time::in_text(NOW + d, NOW); },
          {{-86'400'000, "in under a minute"},
           {59'999, "in under a minute"},
           {60'000, "in 1 minute"},
           {89'999, "in 1 minute"},
           {90'000, "in 2 minutes"},
           {3'570'000, "in 60 minutes"},
           {3'599'999, "in 60 minutes"},
           {3'600'000, "in 1 hour"},
           {5'399'999, "in 1 hour"},
           {5'400'000, "in 2 hours"},
           {84'599'999, "in 23 hours"},
           {84'600'000, "tomorrow"},
           {129'599'999, "tomorrow"},
           {129'600'000, "in 2 days"},
           {5'183'999'999, "in 60 days"},
           {5'184'000'000, "in 2 months"},
           {7'776'000'000, "in 3 months"}});
}

// Same limits as in_text from 90'000 ms up, but anything shorter, overdue times included, reads "1
// min".
TEST(DisplayTexts, DueText) {
    check("due_text", [](std::int64_t d) { return time::due_text(NOW + d, NOW); },
          {{-3'600'000, "1 min"},
           {0, "1 min"},
           {89'999, "1 min"},
           {90'000, "2 min"},
           {3'599'999, "60 min"},
           {3'600'000, "1 hour"},
           {5'399'999, "1 hour"},
           {5'400'000, "2 hours"},
           {84'599'999, "23 hours"},
           {84'600'000, "tomorrow"},
           {129'599'999, "tomorrow"},
           {129'600'000, "2 days"},
           {5'183'999'999, "60 days"},
           {5'184'000'000, "2 months"}});
}

// The upper scale is the one due_text uses, except that the day nearest to 24 hours reads "1 day"
// and anything under a minute "At once".
TEST(DisplayTexts, IntervalText) {
    EXPECT_EQ(time::interval_text(std::nullopt, NOW), "\u2014");
    check("interval_text", [](std::int64_t d) { return time::interval_text(NOW, NOW + d); },
          {{-1, "At once"},
           {59'999, "At once"},
           {60'000, "1 min"},
           {3'599'999, "60 min"},
           {3'600'000, "1 hour"},
           {5'399'999, "1 hour"},
           {5'400'000, "2 hours"},
           {84'599'999, "23 hours"},
           {84'600'000, "1 day"},
           {129'599'999, "1 day"},
           {129'600'000, "2 days"},
           {5'183'999'999, "60 days"},
           {5'184'000'000, "2 months"}});
}

TEST(DisplayTexts, CountsAndNextTimes) {
    EXPECT_EQ(time::remaining_text(3, 2), "3 due \u00b7 2 new");
    EXPECT_EQ(time::remaining_text(3, 0), "3 due");
    EXPECT_EQ(time::remaining_text(0, 3), "3 new");
    EXPECT_EQ(time::remaining_text(0, 0), "Nothing due");
    EXPECT_EQ(time::next_text(0), "again at once");
    EXPECT_EQ(time::next_text(1), "next in 1 day");
    EXPECT_EQ(time::next_text(12), "next in 12 days");
}

TEST(DisplayTexts, AbsoluteInLocalTime) {
    const char* old = std::getenv("TZ");
    // A copy, because the setenv calls below may invalidate the pointer getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(time::absolute(1'772'701'620'000), "5 Mar 2026 at 09:07");
    // Before 1970 the seconds round towards minus infinity.
    EXPECT_EQ(time::absolute(-1), "31 Dec 1969 at 23:59");
    ::setenv("TZ", "Asia/Kolkata", 1);
    ::tzset();
    // The same instant 5 h 30 min further east: 09:07 becomes 14:37, so minutes of a zone offset
    // count too.
    EXPECT_EQ(time::absolute(1'772'701'620'000), "5 Mar 2026 at 14:37");
    // TZ belongs to the whole process, so it is put back for later tests; a variable that wasn't
    // set is removed rather than left empty.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(DisplayTexts, CardTitleAndPreview) {
    // Marks are stripped as a run at the start, while a single asterisk further on stays, hence
    // "item*". White space includes the no-break and ideographic spaces.
    const std::pair<const char*, const char*> titles[] = {
        {"\n\n  ## **Bold** `code` title", "Bold code title"},
        {"\n \n\t\n", ""},
        {"- > *item*\r\nnext", "item*"},
        {"\u00a0Plain\u3000\nsecond", "Plain"},
        {"**la biblioteca**\n---\nthe library", "la biblioteca"},
    };
    for (auto [in, want] : titles)
        EXPECT_EQ(card_title(in), want) << in;
    // Only the start of the whole text loses its "#" and ">", so a "---" on a later line survives,
    // while asterisks go everywhere. A line separator (U+2028) counts as white space.
    const std::pair<const char*, const char*> previews[] = {
        {"> *quote*\n\nsecond   line", "quote second line"},
        {"  # Title\n---\n**bold** and `code`", "Title --- bold and code"},
        {"", ""},
        {"\u2003a\u2028b", "a b"},
    };
    for (auto [in, want] : previews)
        EXPECT_EQ(card_preview(in), want) << in;
}

} // namespace
