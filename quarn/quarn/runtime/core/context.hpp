#pragma once
// What every handler run and every log line of a runtime starts from: a fresh handler context
// and the event log's notes.

#include <string>
#include <string_view>

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime {

// A context for one handler run: the input time of the moment, the runtime's facts and, only
// when someone keeps log lines (the event log or an open trace), a log collection.
el_tx::Tx for_runtime(const RuntimeCore& rt);

// Whether anyone keeps log lines: the event log is on or a trace frame is open.
inline bool logging(const RuntimeCore& rt) { return rt.log_events || rt.trace_open; }

// Writes a formatted note to the event log (when it is on) and the open trace's notes.
void note_line(RuntimeCore& rt, std::string line);

// A note in the event log and the open trace; `format` runs only when one of them is on, so
// no line is built while nobody keeps them.
template <class Format>
void note_event(RuntimeCore& rt, Format&& format) {
    if (!logging(rt))
        return;
    ++rt.counters.note_formats;
    note_line(rt, format());
}
inline void note_event(RuntimeCore& rt, std::string_view fixed) {
    note_event(rt, [&] { return std::string(fixed); });
}

} // namespace quarn::runtime
