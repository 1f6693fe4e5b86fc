/*
 * Builds the context a handler run starts with from the runtime's current facts, and hands log
 * lines to whoever keeps them.
 */
#include "quarn/quarn/runtime/core/context.hpp"

#include <utility>

#include "quarn/quarn/runtime/input/input_time.hpp"

namespace quarn::runtime {

el_tx::Tx for_runtime(const RuntimeCore& rt) {
    el_tx::Delay event_time;
    if (const auto now = input_time::current())
        event_time = {static_cast<std::uint64_t>(now->secs), now->nanos};
    el_tx::Availability facts;
    facts.overlays = rt.options.overlay;
    // One file dialog at a time: none is offered while another is pending.
    facts.file_dialogs = !rt.records.file_dialogs.pending.has_value();
    facts.window = rt.records.may_open_urls;
    el_tx::Tx tx = el_tx::Tx::fresh(event_time, facts, false);
    tx.selection_source = rt.selection_source;
    if (logging(rt))
        tx.trace.emplace();
    return tx;
}

void note_line(RuntimeCore& rt, std::string line) {
    if (rt.trace_open)
        rt.trace_notes.push_back(line);
    // The trace took a copy above, so the line can be moved here, last.
    if (rt.log_events)
        event_log::push(rt.event_log, std::move(line));
}

} // namespace quarn::runtime
