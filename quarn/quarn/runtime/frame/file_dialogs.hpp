#pragma once
// The window's one pending file dialog as its presenter, the tooling and the window's end see
// it: taken for showing, failed before it showed, answered by a script, and every waiting
// callback answered when the window goes away.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime {

// The pending dialog for the presenter, once: later calls give nothing until another is asked.
std::optional<PendingDialog> take_pending_file_dialog(RuntimeCore& rt);

// Ends a pending dialog that wasn't shown yet with a failure; one the presenter took already
// is left to its own answer.
void fail_file_dialog(RuntimeCore& rt, std::string_view message);

// A script's answer to the pending dialog, shown or not: no paths cancel, a list (even an
// empty one) is the answer. Fails with "no file dialog is open".
std::optional<std::string> answer_file_dialog(RuntimeCore& rt, std::optional<std::vector<std::string>> paths);

// The window goes away: the pending dialog is cancelled and queued results reach their
// callbacks, each through a context of its own whose requests apply at once. A callback that
// asks again has its new dialog cancelled in turn; after 64 deliveries the rest are dropped
// uncalled, with a warning on standard error.
void drain_file_dialogs(RuntimeCore& rt);

} // namespace quarn::runtime
