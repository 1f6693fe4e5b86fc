#pragma once
// A short in-memory log of input events for the developer tooling. It only ever receives
// lines the runtime formats for it: typed text never reaches it.

#include <string>
#include <vector>

namespace quarn::runtime::event_log {

using EventLog = std::vector<std::string>;

// Appends the line; a log of 512 lines or more first drops its oldest 256.
void push(EventLog& log, std::string line);

} // namespace quarn::runtime::event_log
