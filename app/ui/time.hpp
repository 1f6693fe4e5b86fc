#pragma once
// The short texts the screens show for times, intervals and counts. Pure: times are
// milliseconds since the Unix epoch and the caller passes "now".

#include <cstdint>
#include <optional>
#include <string>

namespace kestrin_desktop::ui::time {

// "just now", "5 min ago", "3 h ago", "2 d ago" (rounded down).
std::string ago(std::int64_t past, std::int64_t now);
// "in under a minute", "in 2 minutes", "tomorrow", "in 3 months" (rounded to nearest).
std::string in_text(std::int64_t due, std::int64_t now);
// As in_text without "in": "1 min" for anything overdue.
std::string due_text(std::int64_t due, std::int64_t now);
// The length of a scheduling interval: "—" without a start, "At once", "10 min", "1 day".
std::string interval_text(std::optional<std::int64_t> start, std::int64_t end);
// "3 due · 2 new", "3 due", "2 new", "Nothing due".
std::string remaining_text(std::uint64_t due, std::uint64_t fresh);
// "again at once", "next in 1 day", "next in 4 days".
std::string next_text(std::int64_t days);
// "5 Mar 2026 at 09:07" in local time (UTC when the local conversion fails).
std::string absolute(std::int64_t ms);

} // namespace kestrin_desktop::ui::time
