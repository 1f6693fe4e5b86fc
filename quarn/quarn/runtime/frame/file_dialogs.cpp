/*
 * Carries the answer of the window's one pending file dialog back to the callback that asked.
 * However the dialog ends, the pending record is cleared and a result with its id is queued, so
 * callbacks run from dispatch and not inside the presenter's or script's call. Only the closing
 * window's drain dispatches results itself.
 */
#include "quarn/quarn/runtime/frame/file_dialogs.hpp"

#include <cstdio>
#include <memory>
#include <utility>

#include "quarn/quarn/runtime/core/context.hpp"
#include "quarn/quarn/runtime/frame/dispatch.hpp"
#include "quarn/quarn/runtime/frame/requests.hpp"

namespace quarn::runtime {

namespace {

// Callbacks that ask for a new dialog each time they are answered would keep a closing
// window's drain going for ever.
constexpr int MOST_DELIVERIES = 64;

void queue_answer(RuntimeCore& rt, std::uint64_t id, DialogResult answer) {
    rt.actions.push(action::FileDialogResult{std::make_shared<const DialogResult>(std::move(answer)), id});
}

std::optional<std::size_t> first_result(const RuntimeCore& rt) {
    const auto& entries = rt.actions.entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (std::holds_alternative<action::FileDialogResult>(entries[i].action))
            return i;
    return std::nullopt;
}

} // namespace

std::optional<PendingDialog> take_pending_file_dialog(RuntimeCore& rt) {
    std::optional<PendingDialog>& pending = rt.records.file_dialogs.pending;
    if (!pending || pending->presented)
        return std::nullopt;
    // The record stays pending after it is handed out, marked as presented, so a later answer
    // still finds its id.
    pending->presented = true;
    return pending;
}

void fail_file_dialog(RuntimeCore& rt, std::string_view message) {
    // Taking the dialog doubles as the check that it wasn't shown yet.
    const std::optional<PendingDialog> taken = take_pending_file_dialog(rt);
    if (!taken)
        return;
    rt.records.file_dialogs.pending.reset();
    queue_answer(rt, taken->id, DialogResult{file_dialog::Outcome::Failed, std::string(message), {}, false});
}

std::optional<std::string> answer_file_dialog(RuntimeCore& rt,
                                              std::optional<std::vector<std::string>> paths) {
    std::optional<PendingDialog>& pending = rt.records.file_dialogs.pending;
    if (!pending)
        return std::string("no file dialog is open");
    const std::uint64_t id = pending->id;
    pending.reset();
    // The answer's form keeps a cancel apart from an empty choice: the log names an empty list
    // a path answer.
    DialogResult answer;
    // No list gives chosen = false; an empty list gives chosen = true with no paths.
    answer.chosen = paths.has_value();
    if (paths)
        answer.paths = std::move(*paths);
    queue_answer(rt, id, std::move(answer));
    return std::nullopt;
}

void drain_file_dialogs(RuntimeCore& rt) {
    FileDialogs& dialogs = rt.records.file_dialogs;
    // Each round cancels the pending dialog and then delivers one result, so a dialog asked for by
    // a callback is cancelled in the round after it. Other queued actions stay where they are.
    for (int delivered = 0;;) {
        if (dialogs.pending) {
            queue_answer(rt, dialogs.pending->id, DialogResult{});
            dialogs.pending.reset();
        }
        if (rt.actions.empty())
            return;
        const std::optional<std::size_t> at = first_result(rt);
        if (!at)
            return;
        action::Action result = rt.actions.remove(*at);
        el_tx::Tx tx = for_runtime(rt);
        dispatch_action(rt, std::move(result), tx);
        // Requests are applied before the next round, which has to see a dialog this callback
        // asked for.
        apply_requests(rt, tx);
        quarn::action::merge(rt.tx, std::move(tx));
        rt.state_changed = true;
        if (++delivered == MOST_DELIVERIES)
            break;
    }
    // The opening bracket is part of the message as the warning has always been written.
    std::fprintf(stderr,
                 "[quarn: file dialog callbacks kept asking for dialogs while their window went away; "
                 "dropping %zu\n",
                 dialogs.callbacks.size());
    // A dialog asked for by the 64th delivery is dropped here too. Results leave the queue
    // together with the callbacks they were meant for, and the other actions go back in their old
    // order.
    dialogs.pending.reset();
    dialogs.callbacks.clear();
    std::vector<action::QueuedAction> kept;
    for (action::QueuedAction& entry : rt.actions.take())
        if (!std::holds_alternative<action::FileDialogResult>(entry.action))
            kept.push_back(std::move(entry));
    rt.actions.prepend(std::move(kept));
}

} // namespace quarn::runtime
