/*
 * Rebuilds a run's summary from its written trace by walking the text once, line by line, and
 * passing the collected intervals, lags and counts to summarize. Lines that don't parse as JSON
 * are skipped, so a damaged line costs only itself.
 */
#include <cstdint>
#include <string>

#include "base/json/read.hpp"
#include "base/json/value.hpp"
#include "quarn/quarn/present_time/present_time.hpp"

namespace quarn::present_time {

std::optional<Summary> trace_summary(std::string_view text) {
    double hz = 60;
    bool header = false, any_present = false;
    std::uint64_t frames = 0, presented = 0, skipped = 0;
    std::vector<double> intervals, lags;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        auto parsed = base::json::parse(line);
        if (!parsed)
            continue;
        const base::json::Value& v = parsed.value();
        // The first line that parses is taken as the header whatever it holds, and is never
        // counted as a frame. A rate of 0 or below keeps the 60, which also protects the division
        // by the rate in summarize.
        if (!header) {
            header = true;
            if (const auto* h = v.find("hz"); h && h->as_f64() && *h->as_f64() > 0)
                hz = *h->as_f64();
            continue;
        }
        if (!v.find("t"))
            continue;
        ++frames;
        const auto* present = v.find("present_ms");
        if (!present)
            continue;
        any_present = true;
        // A null isn't a number, so it lands in the skipped count below.
        if (auto ms = present->as_f64()) {
            ++presented;
            if (const auto* dt = v.find("present_dt_ms"); dt && dt->as_f64())
                intervals.push_back(*dt->as_f64());
            if (const auto* target = v.find("target_ms"); target && target->as_f64())
                lags.push_back(*ms - *target->as_f64());
        } else {
            ++skipped;
        }
    }
    if (!any_present)
        return std::nullopt;
    return summarize(intervals, lags, hz, frames, presented, skipped);
}

} // namespace quarn::present_time
