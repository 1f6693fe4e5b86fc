/*
 * Turns time differences, counts and instants into short English texts. The relative functions
 * take a difference in milliseconds and test limits from small to large, so each branch relies on
 * the earlier ones having returned. Above an hour, in_text, due_text and interval_text share
 * hours_and_up, while ago has its own scale and rounds down. Nothing here reads the clock;
 * absolute alone depends on outside state, the process's time zone.
 */
#include "app/ui/time.hpp"

#include <time.h>

#include <cstdio>

namespace kestrin_desktop::ui::time {

namespace {

constexpr std::int64_t MINUTE = 60'000;
constexpr std::int64_t HOUR = 3'600'000;
constexpr std::int64_t DAY = 86'400'000;
// A flat 30 days: month texts are approximate and never look at the calendar.
constexpr std::int64_t MONTH = 30 * DAY;

// To the nearest whole unit, halves up; d is never negative here.
std::int64_t rounded(std::int64_t d, std::int64_t unit) { return (d + unit / 2) / unit; }

// The plural is a bare "s", so only units with a regular plural fit.
std::string count(std::int64_t n, const char* unit) {
    if (n == 1)
        return std::string("1 ") + unit;
    return std::to_string(n) + " " + unit + "s";
}

// The scale shared by due and interval texts above an hour.
std::string hours_and_up(std::int64_t d, const char* near_day) {
    // One and a half hours, where rounding would first give 2. Callers deal with anything under an
    // hour before they come here.
    if (d < 5'400'000)
        return count(1, "hour");
    // 23.5 hours: below this the rounded value is at most 23, so "24 hours" never appears.
    if (d < 84'600'000)
        return count(rounded(d, HOUR), "hour");
    if (d < 129'600'000)
        return near_day;
    // The limit is 60 days, so days count up to 60 and months start at 2: 75 days gives (75 + 15)
    // / 30 = 3 months.
    if (d < 2 * MONTH)
        return count(rounded(d, DAY), "day");
    return count(rounded(d, MONTH), "month");
}

} // namespace

std::string ago(std::int64_t past, std::int64_t now) {
    const std::int64_t d = now - past;
    // Also catches a `past` later than `now`, whose difference is negative.
    if (d < MINUTE)
        return "just now";
    if (d < HOUR)
        return std::to_string(d / MINUTE) + " min ago";
    if (d < DAY)
        return std::to_string(d / HOUR) + " h ago";
    return std::to_string(d / DAY) + " d ago";
}

std::string in_text(std::int64_t due, std::int64_t now) {
    const std::int64_t d = due - now;
    if (d < MINUTE)
        return "in under a minute";
    if (d < 90'000)
        return "in 1 minute";
    if (d < HOUR)
        return "in " + count(rounded(d, MINUTE), "minute");
    // Answered here because "tomorrow" takes no "in" before it. Both limits must equal those in
    // hours_and_up, so that its near_day branch is never reached from this function.
    if (d >= 84'600'000 && d < 129'600'000)
        return "tomorrow";
    return "in " + hours_and_up(d, "");
}

std::string due_text(std::int64_t due, std::int64_t now) {
    const std::int64_t d = due > now ? due - now : 0;
    if (d < HOUR) {
        // Under 30 seconds this rounds to 0, which the next line lifts to 1.
        const std::int64_t minutes = rounded(d, MINUTE);
        return std::to_string(minutes < 1 ? 1 : minutes) + " min";
    }
    return hours_and_up(d, "tomorrow");
}

std::string interval_text(std::optional<std::int64_t> start, std::int64_t end) {
    if (!start)
        return "\u2014";
    // An end before its start counts as no time at all; rounded() also needs a value that isn't
    // negative.
    const std::int64_t d = end > *start ? end - *start : 0;
    if (d < MINUTE)
        return "At once";
    if (d < HOUR)
        return std::to_string(rounded(d, MINUTE)) + " min";
    return hours_and_up(d, "1 day");
}

std::string remaining_text(std::uint64_t due, std::uint64_t fresh) {
    if (due && fresh)
        return std::to_string(due) + " due \u00b7 " + std::to_string(fresh) + " new";
    if (due)
        return std::to_string(due) + " due";
    if (fresh)
        return std::to_string(fresh) + " new";
    return "Nothing due";
}

std::string next_text(std::int64_t days) {
    if (days == 0)
        return "again at once";
    if (days == 1)
        return "next in 1 day";
    return "next in " + std::to_string(days) + " days";
}

std::string absolute(std::int64_t ms) {
    static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Division truncates towards zero, so negative times are rounded down by hand: -1 ms gives
    // -(1000 / 1000) = -1 s, which is 23:59:59 on the day before the epoch.
    const std::int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    int day, month, hour, minute;
    long long year;
    struct tm tm {};
    const time_t t = static_cast<time_t>(seconds);
    if (localtime_r(&t, &tm)) {
        day = tm.tm_mday;
        month = tm.tm_mon;
        year = tm.tm_year + 1900LL;
        hour = tm.tm_hour;
        minute = tm.tm_min;
    } else {
        // The civil date of a day count in the proleptic Gregorian calendar.
        std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
        const std::int64_t secs = seconds - days * 86400;
        hour = static_cast<int>(secs / 3600);
        minute = static_cast<int>(secs % 3600 / 60);
        // Shifts day 0 from 1 January 1970 to 1 March of year 0. With years starting in March, the
        // leap day comes last and month lengths follow one formula.
        days += 719468;
        const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
        const std::int64_t doe = days - era * 146097;
        // Year within the 400-year era, 0 to 399: the leap days passed so far are taken out before
        // dividing by 365.
        const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        // Months counted from March as 0. For 1 January 1970, doe is 135080, yoe 369 and doy 306,
        // so mp is 1532 / 153 = 10, the day is 306 - 306 + 1 = 1 and m is 1.
        const std::int64_t mp = (5 * doy + 2) / 153;
        day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
        const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
        month = static_cast<int>(m - 1);
        // January and February end the March-based year, so they belong to the next civil one: 369
        // + 4 * 400 + 1 = 1970.
        year = yoe + era * 400 + (m <= 2);
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d %s %lld at %02d:%02d", day, MONTHS[month], year, hour, minute);
    return buf;
}

} // namespace kestrin_desktop::ui::time
