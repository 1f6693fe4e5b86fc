#pragma once
// Timeline marks for measuring where start-up and frame time goes. With KESTRIN_TIMELINE naming
// a file, each mark appends one line there: the monotonic clock in milliseconds (the clock a
// script's own monotonic time reads), the thread's CPU time in milliseconds, the thread's name
// and the mark's text. Without it a mark costs a check of one static.
//
//   base::timeline::mark("gpu: device open");

#include <string_view>

namespace base::timeline {

// Whether marks are written (KESTRIN_TIMELINE was set when the first mark was made).
bool on();

void mark(std::string_view what);

} // namespace base::timeline
