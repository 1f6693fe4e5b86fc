/*
 * Resolves typed text to an entry and one of its variants. `slug` gives the form of a name that
 * `Model::find_entry` compares last, and `open_at` uses that lookup over the displayed entries
 * before it records the variant choice in the model. Failures come back as a message listing the
 * names that would have matched, and an empty result means there was no error.
 */
#include "quarn/quarn/playground/model/open.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>

#include "quarn/quarn/playground/model/text.hpp"

namespace quarn::playground::open {

std::string slug(std::string_view name) {
    std::string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto n = std::int32_t(name.size());
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(bytes, i, n, c);
        // U8_NEXT gives a negative value for malformed UTF-8, which then acts as a separator like
        // punctuation.
        if (c >= 0 && u_isalnum(c)) {
            text::append_lower(out, c);
        } else if (!out.empty() && out.back() != '-') {
            // A dash is added only after another character, so at most one can be left at the end
            // for the single pop_back: "--a  b!" becomes "a-b-" and then "a-b".
            out += '-';
        }
    }
    if (!out.empty() && out.back() == '-')
        out.pop_back();
    return out;
}

} // namespace quarn::playground::open

namespace quarn::playground::variants {

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

// A decimal number with an optional "+" first; none for anything else, "+" alone and digits
// past 64 bits included.
std::optional<std::uint64_t> number(std::string_view s) {
    if (s.starts_with('+'))
        s.remove_prefix(1);
    if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t v = 0;
    // With only digits left, overflow is the one way to fail: 18446744073709551615 still fits, one
    // more does not.
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (error != std::errc{} || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

} // namespace

std::optional<std::string> open_at(Model& m, const std::optional<std::string>& story,
                                   const std::optional<std::string>& variant) {
    std::size_t target = m.selected;
    if (story) {
        // Searching `display` keeps scenes left out by the predicate from being found or listed.
        const auto found = m.find_entry(*story, m.display);
        if (!found) {
            std::vector<std::string> names;
            for (std::size_t i : m.display)
                names.push_back(m.entries[i].name);
            return "no story " + *story + " in the playground; it has: " + joined(names);
        }
        target = *found;
    }
    if (!variant)
        return std::nullopt;
    if (target >= m.entries.size())
        return m.entries.empty() ? std::optional<std::string>("the playground has no entries") : std::nullopt;
    Entry& e = m.entries[target];
    const std::vector<std::string>& labels = e.variants;
    if (labels.empty() || e.kind == EntryKind::StaticPage)
        return e.name + " has no variants";
    std::optional<std::size_t> choice;
    // A number in range wins over a label of the same text. Out of range it is still tried as a
    // label, so "4" can name a label "4" among three.
    if (const auto n = number(*variant); n && *n >= 1 && *n <= labels.size())
        choice = std::size_t(*n - 1);
    for (std::size_t i = 0; !choice && i < labels.size(); ++i)
        if (labels[i] == *variant)
            choice = i;
    for (std::size_t i = 0; !choice && i < labels.size(); ++i)
        if (text::ascii_equal(labels[i], *variant))
            choice = i;
    if (!choice)
        return "no variant " + *variant + " of " + e.name + "; it has: " + joined(labels);
    m.variant_choice[target] = std::uint32_t(*choice);
    if (e.kind == EntryKind::LiveStory)
        e.has_state = false; // rebuilt with the variant
    return std::nullopt;
}

} // namespace quarn::playground::variants
