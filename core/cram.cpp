/*
 * Rotates a queue of cards: answering moves the front card to the back or retires and counts it,
 * while edits by id leave the order of the rest unchanged.
 */
#include "core/cram.hpp"

#include <algorithm>

namespace kestrin_core::cram {

void Cram::answer(bool remembered) {
    if (queue_.empty())
        return;
    // Moved out first, because pop_front destroys the element.
    model::CardView card = std::move(queue_.front());
    queue_.pop_front();
    if (remembered)
        ++remembered_;
    else
        queue_.push_back(std::move(card));
}

void Cram::remove(std::string_view id) {
    std::erase_if(queue_, [&](const model::CardView& v) { return v.card.id == id; });
}

void Cram::update(const model::CardView& view) {
    auto it = std::find_if(queue_.begin(), queue_.end(),
                           [&](const model::CardView& v) { return v.card.id == view.card.id; });
    if (it != queue_.end())
        *it = view;
}

} // namespace kestrin_core::cram
