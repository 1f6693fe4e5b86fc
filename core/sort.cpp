/*
 * Orders cards by computing one key per card, sorting small items that point at the cards, then
 * moving the cards into a new vector in that order. A key is an integer, a double or a text, or
 * empty when the card has none for the order. One order serves the whole call, so two non-empty
 * keys hold the same type. Name keys come from title_key, which uses strip_markers, and are
 * compared by natural_cmp.
 */
#include "core/sort.hpp"

#include <algorithm>
#include <bit>
#include <compare>
#include <variant>

#include "core/model/content.hpp"

namespace kestrin_core::sort {

std::string strip_markers(std::string_view text) {
    // The markers are ASCII, and ASCII bytes never occur inside a multi-byte UTF-8
    // sequence, so a byte filter keeps every other character whole.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '#':
        case '*':
        case '_':
        case '`':
        case '~':
        case '>':
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// IEEE total order: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::strong_ordering total_order(double a, double b) {
    // Flipping all bits but the sign of a negative double makes larger magnitudes sort lower as
    // integers: -0.0 becomes -1, just below +0.0, which is 0.
    auto key = [](double d) {
        auto bits = std::bit_cast<std::int64_t>(d);
        return bits < 0 ? bits ^ INT64_MAX : bits;
    };
    return key(a) <=> key(b);
}

std::uint32_t fnv1a(std::string_view bytes) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

using Key = std::variant<std::monostate, std::int64_t, double, std::string>;

// An empty key means the card has no value for this order; sort puts such cards last.
Key key_of(const model::CardView& v, protocol::CardSort order, std::uint32_t seed) {
    const model::Schedule& s = v.schedule;
    switch (order) {
    case protocol::CardSort::Created:
        return v.card.created_at;
    case protocol::CardSort::Updated:
        return v.card.updated_at;
    case protocol::CardSort::Name:
        return title_key(v.sides.empty() ? std::string_view() : v.sides.front());
    case protocol::CardSort::Due:
        return s.due;
    case protocol::CardSort::Reviewed:
        if (!s.last_review)
            return {};
        return *s.last_review;
    case protocol::CardSort::Interval: {
        if (!s.last_review)
            return {};
        std::int64_t d;
        // A difference outside 64 bits is clamped to the end it ran past, so extreme times still
        // sort on the correct side.
        if (__builtin_sub_overflow(s.due, *s.last_review, &d))
            d = s.due > *s.last_review ? INT64_MAX : INT64_MIN;
        return d;
    }
    case protocol::CardSort::Retention:
        if (s.reps == 0)
            return {};
        // The share of reviews that weren't lapses: 10 reps with 2 lapses give 0.8. Lapses above
        // reps give 0 rather than wrapping round, should the counts be unsigned.
        return static_cast<double>(s.reps > s.lapses ? s.reps - s.lapses : 0) / static_cast<double>(s.reps);
    case protocol::CardSort::Random:
        // The hash depends only on the seed and the card's id, so the same seed repeats the same
        // shuffle whatever order the cards arrive in.
        return std::int64_t{fnv1a(std::to_string(seed) + ":" + v.card.id)};
    }
    return {};
}

// Both keys must be non-empty and of the same type: std::get throws on a mismatch, and an empty
// pair would reach the text case.
std::weak_ordering compare_keys(const Key& a, const Key& b) {
    if (auto x = std::get_if<std::int64_t>(&a))
        return *x <=> std::get<std::int64_t>(b);
    if (auto x = std::get_if<double>(&a))
        return total_order(*x, std::get<double>(b));
    return natural_cmp(std::get<std::string>(a), std::get<std::string>(b));
}

} // namespace

std::weak_ordering natural_cmp(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (!is_digit(a[i]) || !is_digit(b[j])) {
            // Bytewise order of UTF-8 at the first difference is the order of scalar values.
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) <=> static_cast<unsigned char>(b[j]);
            ++i, ++j;
            continue;
        }
        // Both sides stand at a digit here, so each whole run is measured and compared as one
        // number.
        std::size_t ei = i, ej = j;
        while (ei < a.size() && is_digit(a[ei]))
            ++ei;
        while (ej < b.size() && is_digit(b[ej]))
            ++ej;
        std::size_t si = i, sj = j;
        // Stops one short of the run's end so that "000" keeps a single "0" and equals "0".
        while (si + 1 < ei && a[si] == '0')
            ++si;
        while (sj + 1 < ej && b[sj] == '0')
            ++sj;
        // Without leading zeros the longer run is the larger number, so "2" comes before "10";
        // equal lengths compare digit by digit. Nothing is converted, so a run of any length can't
        // overflow.
        if (auto c = (ei - si) <=> (ej - sj); c != 0)
            return c;
        if (auto c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj)); c != 0)
            return c <=> 0;
        i = ei, j = ej;
    }
    // One text has run out, so the one with something left is greater. Texts such as "a07" and
    // "a7" come out equal, which is why the ordering is weak.
    return (a.size() - i) <=> (b.size() - j);
}

// For "## - Hello" the markers go first, then the outer spaces, then the dash, and normalize_tag
// trims and lower-cases the rest to "hello".
std::string title_key(std::string_view side) {
    std::string_view line;
    while (!side.empty()) {
        std::size_t nl = side.find('\n');
        std::string_view l = side.substr(0, nl);
        side = nl == std::string_view::npos ? std::string_view() : side.substr(nl + 1);
        if (nl != std::string_view::npos && !l.empty() && l.back() == '\r')
            l.remove_suffix(1);
        if (!model::trim_whitespace(l).empty()) {
            line = l;
            break;
        }
    }
    std::string stripped = strip_markers(line);
    std::string_view t = model::trim_whitespace(stripped);
    // When only dashes are left, find_first_not_of returns npos, and the min turns that into
    // removing the whole text.
    t.remove_prefix(std::min(t.size(), t.find_first_not_of('-')));
    // Markers are gone, so tag normalisation is exactly trim and full lower-casing here.
    return model::normalize_tag(t);
}

void sort(std::vector<model::CardView>& cards, protocol::CardSort order, bool desc, std::uint32_t seed) {
    struct Item {
        Key key;
        model::CardView* card;
    };
    std::vector<Item> work;
    work.reserve(cards.size());
    for (model::CardView& c : cards)
        work.push_back({key_of(c, order, seed), &c});

    // Creation time, then id, gives cards with equal keys a fixed order that doesn't depend on how
    // they came in.
    auto tie = [](const model::CardView& a, const model::CardView& b) {
        if (auto c = a.card.created_at <=> b.card.created_at; c != 0)
            return std::weak_ordering(c);
        return std::weak_ordering(a.card.id.compare(b.card.id) <=> 0);
    };
    auto less = [&](const Item& a, const Item& b) {
        bool none_a = std::holds_alternative<std::monostate>(a.key);
        bool none_b = std::holds_alternative<std::monostate>(b.key);
        if (none_a && none_b)
            return tie(*a.card, *b.card) < 0;
        // Decided before `desc` is looked at, so the card with a key comes first in both
        // directions.
        if (none_a != none_b)
            return none_b;
        std::weak_ordering r = compare_keys(a.key, b.key);
        // The tie is folded in before the direction is applied, so a descending sort also puts the
        // newer of two equal cards first.
        if (r == 0)
            r = tie(*a.card, *b.card);
        return desc ? r > 0 : r < 0;
    };
    std::stable_sort(work.begin(), work.end(), less);

    std::vector<model::CardView> sorted;
    sorted.reserve(cards.size());
    // The items point into `cards`, so that vector must stay untouched until each card has been
    // moved out.
    for (Item& it : work)
        sorted.push_back(std::move(*it.card));
    cards = std::move(sorted);
}

} // namespace kestrin_core::sort
