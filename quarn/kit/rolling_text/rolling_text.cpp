/*
 * Turns a text into one element per grapheme, with keys that let unchanged graphemes stay while
 * others roll in and out. A build splits the text, matches it against what the same key showed
 * last on this thread, and hands out ids: matched graphemes keep theirs, the rest get the next
 * number. The cache entry is then replaced and the cache trimmed if it has outgrown its bounds.
 * RollingText::build turns the ids into child keys and adds springs and offsets. The cache is
 * borrowed inside segments, so a caller must not hold a borrow while building.
 */
#include "quarn/kit/rolling_text/rolling_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/check.hpp"
#include "quarn/motion/transition.hpp"
#include "quarn/quarn/text/hash.hpp"
#include "quarn/quarn/text/run.hpp"

namespace quarn_kit::rolling_text {

namespace {

struct ThreadCache {
    RollCache cache;
    bool borrowed = false;
};
// Each thread has its own cache, so no lock is taken, and one key built on two threads has two
// separate histories.
thread_local ThreadCache tls_cache;

// The empty check is needed because all_of is true for an empty range.
bool only_digits(std::string_view g) {
    return !g.empty() && std::all_of(g.begin(), g.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> split(std::string_view text, std::vector<std::uint32_t>& offsets) {
    offsets = quarn::text::run::collect_grapheme_offsets(text);
    std::vector<std::string_view> out;
    out.reserve(offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const std::size_t end = i + 1 < offsets.size() ? offsets[i + 1] : text.size();
        out.push_back(text.substr(offsets[i], end - offsets[i]));
    }
    return out;
}

// Offsets of a half in units of the grapheme's own width (x) and height (y); y grows down.
struct Roll {
    float x, y;
};
// Row by direction: 0 enters from the left, 1 from the right, 2 from above, 3 from below. EXIT is
// the opposite of ENTER in each row, so old and new graphemes travel the same way.
constexpr Roll ENTER[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
constexpr Roll EXIT[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

quarn_motion::transition::Half faded(Roll r) {
    quarn_motion::transition::Half h;
    h.opacity = 0.0f;
    h.offset_fx = r.x;
    h.offset_fy = r.y;
    return h;
}

} // namespace

// The cache's byte total stays right only if an entry is subtracted before it changes and added
// after. Key k0 showing x counts 2 + 16 + 1 = 19.
std::uint64_t RollEntry::size() const {
    std::uint64_t n = key.size();
    for (const Stored& s : segments)
        n += 16 + s.text.size();
    return n;
}

CacheBorrow::CacheBorrow() : cache_(&tls_cache.cache) {
    KESTRIN_ASSERT(!tls_cache.borrowed, "rolling-text cache borrowed twice on one thread");
    tls_cache.borrowed = true;
}

CacheBorrow::~CacheBorrow() { tls_cache.borrowed = false; }

std::vector<std::optional<std::size_t>> match_graphemes(std::span<const std::string_view> old,
                                                        std::span<const std::string_view> now, bool numeric) {
    const std::size_t o = old.size(), n = now.size();
    std::vector<std::optional<std::size_t>> out(n);
    std::size_t m = 0, k = 0;
    const auto suffix = [&] {
        while (k < o - m && k < n - m && old[o - 1 - k] == now[n - 1 - k]) {
            out[n - 1 - k] = o - 1 - k;
            ++k;
        }
    };
    const auto prefix = [&] {
        // Digits never anchor at the front of a number: a digit there changes in place.
        while (m < o - k && m < n - k && old[m] == now[m] && !(numeric && only_digits(now[m]))) {
            out[m] = m;
            ++m;
        }
    };
    // The order decides which equal graphemes pair up: 11 to 111 as a number gives {none, 0, 1},
    // with the new digit in front, while the same change as text gives {0, 1, none}.
    if (numeric) {
        suffix();
        prefix();
    } else {
        prefix();
        suffix();
    }

    // Past the bound only the anchors count, which limits both the work and the stack table below.
    const std::size_t q = o - m - k, r = n - m - k;
    if (q == 0 || r == 0 || q * r > MAX_MATCH_CELLS)
        return out;
    const auto a = old.subspan(m, q);
    const auto b = now.subspan(m, r);
    // i and j are positions in the middle. A number counts places from its end, so units are
    // compared with units; text takes the smaller of the shifts measured from either end. The
    // values are signed, as the differences can go below zero.
    const auto displacement = [&](std::size_t i, std::size_t j) {
        const auto ii = static_cast<std::int64_t>(i), jj = static_cast<std::int64_t>(j);
        const std::int64_t e =
            std::llabs((static_cast<std::int64_t>(r) - jj) - (static_cast<std::int64_t>(q) - ii));
        const std::int64_t s = std::llabs(jj - ii);
        return numeric ? e : std::min(e, s);
    };
    // From 8 in place down to 1 at seven or more places, never 0, so an equal pair is worth more
    // than no pair.
    const auto weight = [&](std::size_t i, std::size_t j) {
        return static_cast<std::uint32_t>(8 - std::min<std::int64_t>(displacement(i, j), 7));
    };
    // best[i][j]: the heaviest set of non-crossing equal pairs within a[i..] and b[j..].
    const std::size_t w = r + 1;
    // (q + 1)(r + 1) = qr + q + r + 1 is largest with q·r at the bound and one side 1.
    constexpr std::size_t TABLE = MAX_MATCH_CELLS + (MAX_MATCH_CELLS + 1) + 1;
    std::uint32_t best[TABLE];
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return best[i * w + j]; };
    // Row q and column r stand for one side used up, where nothing more can match.
    for (std::size_t j = 0; j <= r; ++j)
        at(q, j) = 0;
    for (std::size_t i = 0; i < q; ++i)
        at(i, r) = 0;
    // Runs backwards from the ends, as a cell needs its neighbours at i + 1 and j + 1.
    for (std::size_t i = q; i-- > 0;)
        for (std::size_t j = r; j-- > 0;) {
            std::uint32_t v = std::max(at(i + 1, j), at(i, j + 1));
            if (a[i] == b[j])
                v = std::max(v, weight(i, j) + at(i + 1, j + 1));
            at(i, j) = v;
        }

    struct Pair {
        std::size_t i, j;
    };
    std::vector<Pair> pairs;
    // Walks the table forwards to recover one best set: a pair is taken when it accounts for the
    // cell's value, otherwise the step goes to the heavier neighbour. A tie skips the old
    // grapheme.
    for (std::size_t i = 0, j = 0; i < q && j < r;) {
        if (a[i] == b[j] && at(i, j) == weight(i, j) + at(i + 1, j + 1)) {
            pairs.push_back({i, j});
            ++i;
            ++j;
        } else if (at(i + 1, j) < at(i, j + 1)) {
            ++j;
        } else {
            ++i;
        }
    }
    // A lone grapheme that moved reads as new: keep a pair beside a neighbouring pair or in place.
    for (std::size_t x = 0; x < pairs.size(); ++x) {
        const Pair p = pairs[x];
        const bool before = x > 0 && pairs[x - 1].i + 1 == p.i && pairs[x - 1].j + 1 == p.j;
        const bool after = x + 1 < pairs.size() && pairs[x + 1].i == p.i + 1 && pairs[x + 1].j == p.j + 1;
        if (before || after || displacement(p.i, p.j) == 0)
            out[m + p.j] = m + p.i;
    }
    return out;
}

void evict(RollCache& cache, std::string_view current) {
    if (cache.entries.size() <= MAX_KEYS && cache.bytes <= MAX_BYTES)
        return;
    std::vector<std::pair<std::uint64_t, const std::string*>> others;
    others.reserve(cache.entries.size());
    for (const auto& [key, entry] : cache.entries)
        if (key != current)
            others.emplace_back(entry.last_used, &key);
    std::sort(others.begin(), others.end(), [](const auto& x, const auto& y) {
        return x.first < y.first || (x.first == y.first && *x.second < *y.second);
    });
    // Trimming goes below the limits that start it, so after a trim by count 128 more keys fit
    // (512 − 384). If current alone is over the byte bound, the loop ends with the others gone and
    // the cache still over.
    for (const auto& [used, key] : others) {
        if (cache.entries.size() <= TRIM_KEYS && cache.bytes <= TRIM_BYTES)
            break;
        auto it = cache.entries.find(*key);
        cache.bytes -= it->second.size();
        cache.entries.erase(it);
    }
}

Segments segments(std::string_view key, std::string_view text, bool numeric, std::optional<double> value) {
    CacheBorrow cache;
    cache->generation += 1;
    auto it = cache->entries.find(key);
    if (it == cache->entries.end()) {
        it = cache->entries.emplace(std::string(key), RollEntry{}).first;
        it->second.key = std::string(key);
    } else {
        // Takes the entry's old size out before anything changes; a new entry was never counted.
        cache->bytes -= it->second.size();
    }
    RollEntry& entry = it->second;

    std::vector<std::uint32_t> offsets;
    const std::vector<std::string_view> graphemes = split(text, offsets);
    // next_id keeps the history of a key that last showed an empty text; without it the next text
    // would not roll in.
    const bool had_history = !entry.segments.empty() || entry.next_id > 0;

    std::vector<std::string_view> old;
    old.reserve(entry.segments.size());
    for (const RollEntry::Stored& s : entry.segments)
        old.push_back(s.text);
    const std::vector<std::optional<std::size_t>> matched = match_graphemes(old, graphemes, numeric);

    Segments out;
    out.list.reserve(graphemes.size());
    for (std::size_t i = 0; i < graphemes.size(); ++i) {
        Segment s{std::string(graphemes[i]), offsets[i], 0, false};
        // matched holds indexes into the entry's stored list, so the ids must be read before that
        // list is replaced below.
        if (matched[i]) {
            s.id = entry.segments[*matched[i]].id;
        } else {
            s.id = ++entry.next_id;
            s.fresh = had_history;
        }
        out.list.push_back(std::move(s));
    }
    entry.segments.clear();
    for (const Segment& s : out.list)
        entry.segments.push_back({s.text, s.id});

    const bool finite = value && std::isfinite(*value);
    // Compared with the last finite value: a missing or NaN value neither counts as a fall nor
    // overwrites it.
    out.went_down = entry.value && finite && *value < *entry.value;
    if (finite)
        entry.value = *value;

    entry.last_used = cache->generation;
    cache->bytes += entry.size();
    evict(*cache, key);
    return out;
}

SharedText shared_text(std::string_view text) {
    return SharedText{std::make_shared<const std::string>(text), quarn::text::hash::run_hash(text)};
}

El RollingText::build(const kit::Kit& kit) && {
    const quarn::text::Font f = font ? *font : kit.label;
    const float lh = f.line_height > 0.0f ? f.line_height : 1.25f * f.size;
    const Color c = color ? *color : kit.palette.text_base;

    const Segments segs = segments(key, text, numeric, value);
    // Keeps the low two bits, so the table index stays in range: 7 acts as 3.
    const std::size_t d = direction & 3;
    Roll enter = ENTER[d], exit = EXIT[d];
    if (segs.went_down)
        std::swap(enter, exit); // a falling number rolls the other way

    const float fx = std::max(0.3f * f.size, 2.0f);
    const float fy = std::max(0.12f * lh, 1.0f);

    // Set on the root because a grapheme that leaves has no element in this build to carry this
    // build's direction.
    quarn_motion::transition::Transition leave;
    leave.springs = {spring, spring};
    leave.enter = faded(enter);
    leave.exit = faded(exit);
    leave.inert_while_leaving = true;

    const SharedText shared = shared_text(text);
    // The negative margins equal the padding, so the room added for the faded edges is taken back
    // from the space around the label.
    El root = quarn::el::row()
                  .key(key)
                  .role("text")
                  .label(text)
                  .height(lh + 2.0f * fy)
                  .padding(fx, fx, fy, fy)
                  .margin(-fx, -fx, -fy, -fy)
                  .animate(spring)
                  .clip_fade({fx, fy, fx, fy})
                  .child_exit(leave);

    std::vector<El> children;
    children.reserve(segs.list.size());
    std::size_t fresh_before = 0;
    std::string child_key = key;
    child_key.push_back('.');
    const std::size_t stem = child_key.size();
    for (const Segment& s : segs.list) {
        child_key.resize(stem);
        child_key += std::to_string(s.id);
        El g = quarn::el::text(s.text)
                   .key(child_key)
                   .font(f)
                   .advance_in(shared.text, shared.hash, s.offset)
                   .color(c);
        quarn_motion::transition::Transition t;
        if (s.fresh) {
            // Later new graphemes settle a little later, at most 0.18 s.
            const float extra = 0.03f * static_cast<float>(std::min<std::size_t>(fresh_before, 6));
            const Spring own = Spring::smooth(spring.duration + extra, spring.bounce);
            ++fresh_before;
            t.springs = {own, spring};
            t.enter = faded(enter);
            t.exit = faded(exit);
            g = std::move(g).animate(own);
        } else {
            // A first build comes here too, as nothing is fresh then. enter keeps its default, so
            // a grapheme that stays does not fade in; exit is still set.
            t.springs = {Spring{0.3f, 0.0f}, Spring{0.24f, 0.0f}};
            t.exit = faded(exit);
            g = std::move(g).animate(spring);
        }
        t.inert_while_leaving = true;
        g = std::move(g).transition(t);
        g = numeric ? std::move(g).roll_digits(true) : std::move(g).width_leads(true);
        children.push_back(std::move(g));
    }
    root = numeric ? std::move(root).roll_digits(true) : std::move(root).width_leads(true);
    return std::move(root).children(std::move(children));
}

} // namespace quarn_kit::rolling_text
