#pragma once
// Dispatch of one queued action: whom it concerns, the handler it runs (through the element's
// handler record, against the state input reaches) or the runtime's own behaviour (focus,
// links, request answers), the event-log line, the folding of changes made under a key
// repeat, and the merge of what the handlers asked into the frame's context.

#include <cstddef>
#include <string_view>
#include <vector>

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/input/action.hpp"

namespace quarn::runtime {

// Dispatches `action` (taken over and released before the return) with a fresh context of
// its own, merged into `accumulated` at the end. True when the frame must reflect a change:
// a handler ran, focus moved. An action for an element that is gone or has no handler for it
// is dropped with false.
bool dispatch_action(RuntimeCore& rt, action::Action action, el_tx::Tx& accumulated);

// Takes entry `index` out of the remembered hover leaves and gives its handler; an index past
// the end stops the program.
el::HandlerFn<el::HoverSig> take_hover_handler(std::vector<RememberedLeave>& leaves, std::size_t index);

// The event-log name of a drag phase and of a drag-out outcome.
std::string_view drag_phase_name(el::DragPhase phase);
std::string_view drag_outcome_name(std::uint8_t outcome);

} // namespace quarn::runtime
