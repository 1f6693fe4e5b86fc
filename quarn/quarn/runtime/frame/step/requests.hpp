#pragma once
// The runtime's two ends of the handler context: a fresh context for one handler run, filled
// with what the handler may read, and carrying out the requests the runtime itself owns
// (window, clipboard, dialogs, pop-up menus, glyph mode, colour encoding, focus, title and
// window frame) in their fixed order.

#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime {

// A context for one handler run: the input time of the moment, the runtime's facts and, only
// when someone keeps log lines (the event log or an open trace), a log collection.
el_tx::Tx for_runtime(const RuntimeCore& rt);

// Carries out the runtime's requests of `tx` and takes them out of it; requests of other
// phases (scrolls, reveals, selection, wake-ups, flights, log lines) stay.
void apply_requests(RuntimeCore& rt, el_tx::Tx& tx);

// Opens every link (real windows) or records it among the opened links (headless runs).
void open_queued_urls(RuntimeCore& rt, std::vector<el_tx::UrlRequest>& urls);

// The copy's pills that lie on character boundaries of `plain` and hold no line break.
std::vector<Pill> pills_on(std::string_view plain, std::string_view html);

// Writes a formatted note to the event log (when it is on) and the open trace's notes.
void note_line(RuntimeCore& rt, std::string line);

// A note in the event log and the open trace; `format` runs only when one of them is on.
template <class Format>
void note_event(RuntimeCore& rt, Format&& format) {
    if (!rt.log_events && !rt.trace_open)
        return;
    ++rt.counters.note_formats;
    note_line(rt, format());
}
inline void note_event(RuntimeCore& rt, std::string_view fixed) {
    note_event(rt, [&] { return std::string(fixed); });
}

// Empties the scroll-to requests and the reveal list.
void clear_frame_lists(RuntimeCore& rt);

} // namespace quarn::runtime
