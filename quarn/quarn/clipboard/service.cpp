/*
 * Carries clipboard results between threads. Deliveries queue answers, drops and finished drags
 * under one mutex, then wake the window outside it; the take calls swap a whole queue out, so each
 * entry is handed over once. A write's state and failure text sit behind a mutex of their own. The
 * installed service is a bare atomic pointer, stored with release and loaded with acquire, and
 * nothing here owns it.
 */
#include "quarn/quarn/clipboard/service.hpp"

#include <utility>

namespace quarn::clipboard::service {

namespace {
std::atomic<Service*> g_service{nullptr};
} // namespace

WriteState WriteStatus::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string WriteStatus::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void WriteStatus::set(WriteState s, std::string failure) {
    std::lock_guard lock(mutex_);
    state_ = s;
    failure_ = std::move(failure);
}

void Inbox::connect(std::function<void()> wake) {
    auto fresh = std::make_shared<const std::function<void()>>(std::move(wake));
    std::lock_guard lock(mutex_);
    wake_ = std::move(fresh);
}

void Inbox::wake() {
    // The shared pointer keeps the callback alive even if connect replaces it mid-call. Calling it
    // unlocked lets it take from this inbox without deadlocking.
    std::shared_ptr<const std::function<void()>> wake;
    {
        std::lock_guard lock(mutex_);
        wake = wake_;
    }
    if (wake && *wake)
        (*wake)();
}

void Inbox::deliver(Answer answer) {
    {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
    }
    wake();
}

void Inbox::deliver(DropEvent drop) {
    {
        std::lock_guard lock(mutex_);
        // Only neighbouring moves merge: Enter, Move, Move, Drop leaves Enter, the second Move,
        // Drop.
        if (drop.kind == DropEvent::Kind::Move && !drops_.empty() &&
            drops_.back().kind == DropEvent::Kind::Move)
            drops_.back() = std::move(drop);
        else
            drops_.push_back(std::move(drop));
    }
    wake();
}

void Inbox::deliver_drag_end(std::string key, std::uint8_t outcome) {
    {
        std::lock_guard lock(mutex_);
        drag_ends_.emplace_back(std::move(key), outcome);
    }
    wake();
}

std::vector<std::pair<std::string, std::uint8_t>> Inbox::take_drag_ends() {
    std::lock_guard lock(mutex_);
    return std::exchange(drag_ends_, {});
}

std::vector<Answer> Inbox::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(answers_, {});
}

std::vector<DropEvent> Inbox::take_drops() {
    std::lock_guard lock(mutex_);
    return std::exchange(drops_, {});
}

Service* installed() { return g_service.load(std::memory_order_acquire); }

void install(Service* service) { g_service.store(service, std::memory_order_release); }

} // namespace quarn::clipboard::service
