#pragma once
// The scheduler's records: a card's scheduling state and its memory state. Plain values;
// their JSON forms are the library's.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrin_srs {

// A card's scheduling state. Used like an enum (`State::Review`, `switch (state)`), and
// knows its text name.
struct State {
    enum Value : std::uint8_t { New, Learning, Review, Relearning };
    static constexpr std::array<std::string_view, 4> NAMES{"new", "learning", "review", "relearning"};

    Value value = New;

    constexpr State() = default;
    constexpr State(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    constexpr std::string_view name() const { return NAMES[value]; }
    // Exact, case-sensitive match of one of `names`.
    static constexpr std::optional<State> parse(std::string_view text) {
        for (std::size_t i = 0; i < NAMES.size(); ++i)
            if (NAMES[i] == text)
                return State(static_cast<Value>(i));
        return std::nullopt;
    }
};

// A card's memory state, derived from its review log and never edited directly.
struct Schedule {
    State state{};
    std::int64_t due = 0; // a time, ms
    double stability = 0.0;
    double difficulty = 0.0;
    std::uint32_t reps = 0;
    std::uint32_t lapses = 0;
    std::optional<std::int64_t> last_review{}; // none for a card never rated

    bool operator==(const Schedule&) const = default;
};

} // namespace kestrin_srs
