/*
 * Keeps waiting actions in order, each stamped with the input time in force when it is pushed, and
 * prepares batches of them. Reports are matched by kind and key, so a newer one replaces the one
 * still waiting. Drag ends recorded elsewhere are drained from their own queue and woven between
 * the queued actions, with a running count of open drags that the caller keeps from one batch to
 * the next.
 */
#include <algorithm>
#include <iterator>
#include <utility>

#include "base/check.hpp"
#include "quarn/quarn/runtime/input/action.hpp"

namespace quarn::runtime::action {

void ActionQueue::push(Action action) { entries_.push_back({std::move(action), input_time::current()}); }

// The pointer leads into the action itself, so it holds only until that action is moved or
// destroyed; other kinds give null.
const std::string* report_key(const Action& a) {
    if (auto* r = std::get_if<VisibleRows>(&a))
        return &r->key;
    if (auto* r = std::get_if<LayoutAnswer>(&a))
        return &r->key;
    if (auto* r = std::get_if<Rect>(&a))
        return &r->key;
    return nullptr;
}

void ActionQueue::push_report(Action report) {
    const std::string* key = report_key(report);
    KESTRIN_ASSERT(key, "only row-range, layout-answer and rect reports are kept unique");
    // Erasing comes before the push because `key` points into `report`, which the push moves from.
    // The new report joins the back instead of taking the old one's place.
    std::erase_if(entries_, [&](const QueuedAction& e) {
        const std::string* other = report_key(e.action);
        return e.action.index() == report.index() && other && *other == *key;
    });
    push(std::move(report));
}

void ActionQueue::push_queued(QueuedAction entry) { entries_.push_back(std::move(entry)); }

void ActionQueue::prepend(std::vector<QueuedAction> batch) {
    if (batch.empty())
        return;
    batch.reserve(batch.size() + entries_.size());
    std::move(entries_.begin(), entries_.end(), std::back_inserter(batch));
    entries_ = std::move(batch);
}

Action ActionQueue::remove(std::size_t index) {
    KESTRIN_ASSERT(index < entries_.size(), "action queue index past the end");
    Action a = std::move(entries_[index].action);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    return a;
}

std::vector<QueuedAction> ActionQueue::take() { return std::exchange(entries_, {}); }

std::vector<QueuedAction> order_drag_ends(std::vector<QueuedAction> entries, std::vector<DragEndRecord> ends,
                                          std::uint32_t& open) {
    std::vector<QueuedAction> out;
    out.reserve(entries.size() + ends.size());
    std::size_t next = 0;
    auto emit_end = [&] {
        DragEndRecord& e = ends[next++];
        out.push_back({DragEnd{std::move(e.key), e.outcome}, std::nullopt});
    };
    for (auto& entry : entries) {
        if (is<DragStart>(entry.action)) {
            if (open == 0) {
                open = 1;
            } else {
                // With 2 open and ends e1 and e2, a start s comes out as e1, e2, s and leaves 1
                // open.
                while (open > 0 && next < ends.size()) {
                    emit_end();
                    --open;
                }
                // The new drag counts on top of whatever is still owed.
                open += 1;
            }
        } else if (is<DragEnd>(entry.action) && open > 0) {
            --open;
        }
        out.push_back(std::move(entry));
    }
    while (next < ends.size()) {
        // Ends no start has claimed go last, and the count stops at zero.
        emit_end();
        if (open > 0)
            --open;
    }
    return out;
}

std::vector<DragEndRecord> drain_queued_events(QueuedEvents& queue) {
    std::vector<DragEndRecord> out;
    out.reserve(queue.size());
    for (auto& slot : queue) {
        if (!slot)
            break;
        out.push_back(std::move(*slot));
    }
    queue.clear();
    return out;
}

} // namespace quarn::runtime::action
