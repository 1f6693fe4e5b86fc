/*
 * Prepares a text record for drawing and turns drawn ranges back into source text for copying.
 * apply_case cuts spans at ring edges, changes the case and moves ranges onto the new bytes; the
 * source string and a table of paired offsets stay in case_map. source_slice searches that table
 * the opposite way, and copy_slice builds on it. The searches need the entries in ascending order,
 * and methods that change the drawn bytes also drop the layout key.
 */
#include "quarn/quarn/text/el_text.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "base/check.hpp"

namespace quarn::text::el_text {

namespace {

// The fixed count keeps the drawn text from hinting at the secret's length.
constexpr std::string_view BULLETS = "••••••••••••"; // twelve U+2022

// Full Unicode case mapping of UTF-8 text (root locale), written into a zeroed-on-release
// buffer: the source may be secret.
class CaseMapper {
  public:
    CaseMapper() {
        UErrorCode err = U_ZERO_ERROR;
        map_ = ucasemap_open("", 0, &err);
        KESTRIN_ASSERT(U_SUCCESS(err) && map_, "case mapping is unavailable");
    }
    ~CaseMapper() { ucasemap_close(map_); }
    CaseMapper(const CaseMapper&) = delete;
    CaseMapper& operator=(const CaseMapper&) = delete;

    void map(Case c, std::string_view in, base::SecretString& out) {
        out.clear();
        if (in.empty())
            return;
        // A first guess, not a limit: an overflow reports the length needed, and the next pass
        // reserves that plus one byte for the terminator.
        std::size_t cap = in.size() * 3 + 4;
        for (;;) {
            out.reserve(cap);
            UErrorCode err = U_ZERO_ERROR;
            // Whatever is not Upper gets lowered, so callers must turn Unchanged away first, as
            // apply_case does.
            const auto fn = c == Case::Upper ? ucasemap_utf8ToUpper : ucasemap_utf8ToLower;
            const int32_t n = fn(map_, out.data(), static_cast<int32_t>(out.capacity()), in.data(),
                                 static_cast<int32_t>(in.size()), &err);
            if (err == U_BUFFER_OVERFLOW_ERROR) {
                cap = static_cast<std::size_t>(n) + 1;
                continue;
            }
            KESTRIN_ASSERT(U_SUCCESS(err), "case mapping failed");
            // The mapper wrote past our length; adopt its bytes as the text.
            out.set_size(static_cast<std::size_t>(n));
            return;
        }
    }

  private:
    UCaseMap* map_ = nullptr;
};

CaseMapper& mapper() {
    // Each thread opens its handle on first use and keeps it for the many per-character calls in
    // apply_case.
    thread_local CaseMapper m;
    return m;
}

// Drawn offset of the character that holds source offset `s`.
std::uint32_t map_start(const std::vector<CaseMap::Entry>& e, std::uint32_t s) {
    // The entry before the first one past `s` holds `s`. Upper-casing "aıb" gives the pairs 0/0,
    // 1/1, 3/2, 4/3, since ı shrinks from two bytes to one; source offset 2, inside ı, maps to 1.
    auto it = std::upper_bound(e.begin(), e.end(), s,
                               [](std::uint32_t v, const CaseMap::Entry& x) { return v < x.source; });
    return it == e.begin() ? e.front().drawn : std::prev(it)->drawn;
}

// Drawn offset of the first character boundary at or after source offset `s`.
std::uint32_t map_end(const std::vector<CaseMap::Entry>& e, std::uint32_t s) {
    // Rounds up where map_start rounds down: in that same table offset 2 finds 3/2 and yields 2,
    // so a range touching part of a character covers all of it. Offsets past the end clamp to the
    // drawn length.
    auto it = std::lower_bound(e.begin(), e.end(), s,
                               [](const CaseMap::Entry& x, std::uint32_t v) { return x.source < v; });
    return it == e.end() ? e.back().drawn : it->drawn;
}

template <class T>
void remap(std::vector<T>& v, const std::vector<CaseMap::Entry>& e) {
    for (T& r : v) {
        r.start = map_start(e, r.start);
        r.end = map_end(e, r.end);
    }
}

// Each span cut at the ring edges that fall strictly inside it.
std::vector<TextSpan> split_at_rings(const std::vector<TextSpan>& spans, const std::vector<SpanRing>& rings) {
    std::vector<TextSpan> out;
    out.reserve(spans.size());
    std::vector<std::uint32_t> cuts;
    for (const TextSpan& s : spans) {
        // A span 0–10 with a ring 3–6 gets the cuts 0, 3, 6, 10 and becomes 0–3, 3–6 and 6–10.
        cuts.assign({s.start, s.end});
        for (const SpanRing& r : rings) {
            if (r.start > s.start && r.start < s.end)
                cuts.push_back(r.start);
            if (r.end > s.start && r.end < s.end)
                cuts.push_back(r.end);
        }
        std::sort(cuts.begin(), cuts.end());
        // Rings may share an edge, and a repeated cut would give an empty piece. An empty span
        // collapses to one cut and yields no piece.
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            TextSpan piece = s;
            piece.start = cuts[i];
            piece.end = cuts[i + 1];
            out.push_back(piece);
        }
    }
    return out;
}

std::uint32_t u32_size(std::size_t n) {
    KESTRIN_ASSERT(n <= UINT32_MAX, "text longer than 4 GiB");
    return static_cast<std::uint32_t>(n);
}

} // namespace

bool is_char_boundary(std::string_view s, std::size_t at) {
    if (at == 0 || at == s.size())
        return true;
    return at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80;
}

void TextSpec::apply_case() {
    layout_key.reset();
    if (secure) {
        text_case = Case::Unchanged;
        return;
    }
    // Comes before the early return because rings cut spans even when the case is unchanged, and
    // before the remap while spans and rings still address the same text.
    if (!rings.empty())
        spans = split_at_rings(spans, rings);
    if (text_case == Case::Unchanged)
        return;

    CaseMap map;
    // The source leaves `content` first, because the mapper reads `src` while it writes `content`.
    map.source = std::move(content);
    content = base::SecretString();
    const std::string_view src = map.source.view();
    mapper().map(text_case, src, content);

    // One entry per source character: the length of its own mapping moves the drawn offset.
    // An ill-formed sequence counts as one character the mapping copies as it is.
    base::SecretString one;
    map.entries.reserve(src.size() + 1);
    std::uint32_t drawn = 0;
    for (std::size_t i = 0; i < src.size();) {
        const std::size_t at = i;
        UChar32 cp;
        U8_NEXT(src.data(), i, src.size(), cp);
        map.entries.push_back({u32_size(at), drawn});
        if (cp < 0) {
            drawn += u32_size(i - at);
            continue;
        }
        mapper().map(text_case, src.substr(at, i - at), one);
        drawn += u32_size(one.size());
    }
    // Lets offsets at the end of the text map, and keeps the table from being empty, which front()
    // and back() in the lookups need.
    map.entries.push_back({u32_size(src.size()), u32_size(content.size())});

    remap(spans, map.entries);
    remap(links, map.entries);
    remap(uncopied, map.entries);
    remap(rings, map.entries);
    remap(strikes, map.entries);
    remap(highlights, map.entries);
    case_map = std::move(map);
}

std::string_view TextSpec::source_text() const { return case_map ? case_map->source.view() : content.view(); }

std::optional<std::string_view> TextSpec::source_slice(std::uint32_t start, std::uint32_t end) const {
    if (!case_map) {
        const std::string_view s = content.view();
        if (start > end || end > s.size() || !is_char_boundary(s, start) || !is_char_boundary(s, end))
            return std::nullopt;
        return s.substr(start, end - start);
    }
    // A drawn offset inside an expansion widens to the whole source character: "ß" drawn as "SS"
    // has entries 0/0 and 2/2, so drawn 0–1 returns all of ß.
    const auto& e = case_map->entries;
    const std::string_view src = case_map->source.view();
    // The last entry at or before `start`, the first at or after `end`.
    auto first = std::upper_bound(e.begin(), e.end(), start,
                                  [](std::uint32_t v, const CaseMap::Entry& x) { return v < x.drawn; });
    const std::uint32_t s = first == e.begin() ? e.front().source : std::prev(first)->source;
    auto last = std::lower_bound(e.begin(), e.end(), end,
                                 [](const CaseMap::Entry& x, std::uint32_t v) { return x.drawn < v; });
    const std::uint32_t t = last == e.end() ? u32_size(src.size()) : last->source;
    // An entry for ill-formed input may sit on a stray continuation byte, which the boundary test
    // refuses.
    if (t < s || !is_char_boundary(src, s) || !is_char_boundary(src, t))
        return std::nullopt;
    return src.substr(s, t - s);
}

std::optional<std::string> TextSpec::copy_slice(std::uint32_t start, std::uint32_t end) const {
    if (secure)
        return std::nullopt;
    std::string out;
    // `pos` marks how far the range has been dealt with. Copying 0–10 with 2–4 and 3–6 left out
    // joins 0–2 and 6–10; this relies on `uncopied` being sorted.
    std::uint32_t pos = start;
    for (const Range& r : uncopied) {
        // An empty or reversed range leaves nothing out (and must not send `pos` back over
        // text already copied).
        if (r.start >= r.end || start >= r.end || r.start >= end)
            continue;
        if (pos < r.start) {
            const auto piece = source_slice(pos, r.start);
            if (!piece)
                return std::nullopt;
            out += *piece;
        }
        pos = std::max(pos, r.end);
    }
    if (pos < end) {
        const auto piece = source_slice(pos, end);
        if (!piece)
            return std::nullopt;
        out += *piece;
    }
    return out;
}

void TextSpec::replace_content(std::string_view text) {
    // Assigning through the secret buffer zeroes whatever the old text left behind.
    base::SecretString fresh(text);
    content = std::move(fresh);
    layout_key.reset();
}

void TextSpec::conceal() {
    if (!secure)
        return;
    layout_key.reset();
    content = content.empty() ? base::SecretString() : base::SecretString(BULLETS);
    // The map holds the source string, which would otherwise keep the secret in the record.
    case_map.reset();
    text_case = Case::Unchanged;
    spans.clear();
    links.clear();
    rings.clear();
    strikes.clear();
    blocks.clear();
    continuations.clear();
    pills.clear();
    uncopied.clear();
    wrap = false;
    break_anywhere = false;
    max_lines = 0;
}

} // namespace quarn::text::el_text
