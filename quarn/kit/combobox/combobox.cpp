#include "quarn/kit/combobox/combobox.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <optional>

#include "base/utf8.hpp"

namespace quarn_kit::combobox {

namespace {

std::u32string lowered(std::string_view s) {
    std::u32string out;
    for (std::size_t pos = 0; pos < s.size();)
        out.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(base::utf8::next(s, pos)))));
    return out;
}

bool word_char(char32_t c) { return u_isalnum(static_cast<UChar32>(c)); }

} // namespace

std::pair<bool, int> fuzzy_score(std::u32string_view query, std::u32string_view candidate) {
    std::size_t q = 0;
    int score = 0;
    bool previous_matched = false;
    for (std::size_t i = 0; i < candidate.size(); ++i) {
        const char32_t c = candidate[i];
        if (q < query.size() && c == query[q]) {
            score += previous_matched ? 22 : 10;
            if (i == 0 || !word_char(candidate[i - 1]))
                score += 8;
            ++q;
            previous_matched = true;
        } else {
            score -= 1;
            previous_matched = false;
        }
    }
    return {q == query.size(), score};
}

std::vector<std::size_t> filtered(const std::vector<ComboOption>& options, std::string_view query) {
    const auto first = query.find_first_not_of(" \t\r\n");
    const auto last = query.find_last_not_of(" \t\r\n");
    std::vector<std::size_t> out;
    if (first == std::string_view::npos) {
        for (std::size_t i = 0; i < options.size(); ++i)
            out.push_back(i);
        return out;
    }
    const std::u32string q = lowered(query.substr(first, last - first + 1));
    std::vector<std::pair<int, std::size_t>> scored;
    for (std::size_t i = 0; i < options.size(); ++i) {
        std::optional<int> best;
        for (const std::string* text : {&options[i].label, &options[i].description}) {
            if (text->empty() && text == &options[i].description)
                continue;
            const auto [matched, score] = fuzzy_score(q, lowered(*text));
            if (matched && (!best || score > *best))
                best = score;
        }
        if (best)
            scored.emplace_back(*best, i);
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [score, i] : scored)
        out.push_back(i);
    return out;
}

} // namespace quarn_kit::combobox
