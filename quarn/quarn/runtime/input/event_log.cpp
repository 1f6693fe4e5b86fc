#include "quarn/quarn/runtime/input/event_log.hpp"

namespace quarn::runtime::event_log {

void push(EventLog& log, std::string line) {
    // Dropping half at once keeps the cost of a push constant on average.
    if (log.size() >= 512)
        log.erase(log.begin(), log.begin() + 256);
    log.push_back(std::move(line));
}

} // namespace quarn::runtime::event_log
