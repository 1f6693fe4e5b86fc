#pragma once
// Cram mode: practice outside the schedule. Cards come round until each has been remembered
// once; nothing is recorded, so the library, the schedules and sync never see it.

#include <cstdint>
#include <deque>
#include <iterator>
#include <string_view>
#include <vector>

#include "core/model/records.hpp"

namespace kestrin_core::cram {

class Cram {
  public:
    // The queue in the order given: the first card is shown first.
    explicit Cram(std::vector<model::CardView> cards)
        : queue_(std::make_move_iterator(cards.begin()), std::make_move_iterator(cards.end())) {}

    // The card being shown; none when the queue is empty.
    const model::CardView* front() const { return queue_.empty() ? nullptr : &queue_.front(); }
    const std::deque<model::CardView>& queue() const { return queue_; }
    std::uint64_t remembered() const { return remembered_; }

    // Takes the front card off: a remembered card is done, a forgotten one goes to the back.
    void answer(bool remembered);
    // Drops every queued card with this id.
    void remove(std::string_view id);
    // Replaces the first queued card with the view's id in place; never adds a card.
    void update(const model::CardView& view);

  private:
    std::deque<model::CardView> queue_;
    std::uint64_t remembered_ = 0;
};

} // namespace kestrin_core::cram
