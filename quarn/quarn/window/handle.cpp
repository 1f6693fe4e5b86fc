/*
 * Holds requests for a window until its proxy and index are known, then sends each one directly. A
 * request is kept as a function of the index, because the index doesn't exist before bind. One
 * mutex guards both the binding and the waiting list, so a request either joins the list before
 * bind drains it or finds the binding set. Without a loop, take_headless drains the same list with
 * index 0.
 */
#include "quarn/quarn/window/handle.hpp"

#include <utility>

namespace quarn::window {

WindowHandle::WindowHandle(std::string key)
    : key_(std::make_shared<const std::string>(std::move(key))), inner_(std::make_shared<Inner>()) {}

void WindowHandle::bind(WakeProxy proxy, std::size_t index) {
    std::lock_guard lock(inner_->mutex);
    // Draining under the lock keeps the order: a request from another thread can't overtake those
    // that waited.
    for (auto& produce : std::exchange(inner_->pending, {}))
        proxy.send(produce(index));
    inner_->binding.emplace(std::move(proxy), index);
}

// The producer may run with the mutex held, here or in bind, so it must not call back into this
// handle: the mutex isn't recursive.
void WindowHandle::request(Producer producer) {
    std::unique_lock lock(inner_->mutex);
    if (!inner_->binding) {
        inner_->pending.push_back(std::move(producer));
        return;
    }
    // Sending only queues the event and nudges the loop; it runs no window code.
    inner_->binding->first.send(producer(inner_->binding->second));
}

void WindowHandle::request_services() {
    request([](std::size_t i) { return WakeEvent::to(i, WakeKind::Services); });
}

void WindowHandle::request_visibility(Visibility v) {
    request([v = std::move(v)](std::size_t i) { return WakeEvent{WakeKind::Visibility, i, v}; });
}

void WindowHandle::request_move(WindowPosition p) {
    request([p](std::size_t i) { return WakeEvent{WakeKind::Move, i, p}; });
}

void WindowHandle::request_placement(Placement p) {
    request([p](std::size_t i) { return WakeEvent{WakeKind::Place, i, p}; });
}

void WindowHandle::request_level(std::int8_t level) {
    // The level travels as its unsigned byte, so -1 is sent as 255.
    request([level](std::size_t i) { return WakeEvent{WakeKind::Level, i, std::uint8_t(level)}; });
}

std::vector<WakeEvent> WindowHandle::take_headless() {
    std::lock_guard lock(inner_->mutex);
    std::vector<WakeEvent> out;
    for (auto& produce : std::exchange(inner_->pending, {}))
        out.push_back(produce(0));
    return out;
}

bool WindowHandle::headless_pending() const {
    std::lock_guard lock(inner_->mutex);
    return !inner_->pending.empty();
}

void WindowHandle::set_window_number(std::uint64_t number) {
    inner_->number.store(native_window_number(number).value_or(0), std::memory_order_release);
}

std::optional<std::uint32_t> native_window_number(std::uint64_t number) {
    if (number == 0 || number > 0xFFFF'FFFFull)
        return std::nullopt;
    return std::uint32_t(number);
}

} // namespace quarn::window
