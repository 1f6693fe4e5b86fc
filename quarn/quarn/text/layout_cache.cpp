// The layout caches: keys, the cache protocol with re-breaking, live text and eviction.
#include <algorithm>
#include <limits>

#include "quarn/quarn/text/hash.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::text::text_system {

namespace {

// Caps, in estimated bytes, what the idle entries of one cache may keep. evict applies it to
// layouts and runs separately, and entries used in this frame or the one before don't count
// towards it.
constexpr std::uint64_t BUDGET = 3 * 1024 * 1024;

std::vector<PillInput> pill_inputs(const TextSpec& spec) {
    std::vector<PillInput> out;
    for (const auto& p : spec.pills)
        out.push_back({p.icon != nullptr, p.start, p.end});
    return out;
}

// Leaves out width, alignment and block hints on purpose: layouts that differ only in those share
// a base key, which is how build_layout finds one to break again.
std::uint64_t base_key_of(const BuildInput& in) {
    std::vector<hash::PillKey> pills;
    for (const PillInput& p : in.pills)
        pills.push_back({p.start, p.end, p.has_icon});
    return hash::base_key(hash::text_hash(in.text, in.spans, *in.style, in.scale), in.break_anywhere, pills);
}

bool hints_matter(std::span<const Block> hints) {
    return std::any_of(hints.begin(), hints.end(),
                       [](const Block& b) { return b.kind != BlockKind::Paragraph; });
}

// Extends the base key with what changes line breaking. With no width, start alignment and no
// hints that matter, the full key is the base key itself, and layout_live counts on that when it
// erases by its own key.
std::uint64_t full_key_of(std::uint64_t base, const BuildInput& in) {
    const bool hints = hints_matter(in.hints);
    if (!in.max_width && in.align == TextAlign::Start && !hints)
        return base;
    // Folding in whether a width exists keeps "no width" apart from a width of 0.
    std::uint64_t key = hash::fold(base, std::uint64_t{in.max_width.has_value()});
    if (in.max_width)
        key = hash::fold(key, *in.max_width);
    key = hash::fold(key, static_cast<std::uint64_t>(in.align));
    key = hash::fold(key, std::uint64_t{hints});
    if (hints) {
        key = hash::fold(key, std::uint64_t{in.hints.size()});
        for (const Block& b : in.hints) {
            key = hash::fold(key, static_cast<std::uint64_t>(b.kind));
            // Depth goes in for list items only, so a differing depth on other blocks doesn't
            // split the cache.
            if (b.kind == BlockKind::Bulleted || b.kind == BlockKind::Numbered)
                key = hash::fold(key, std::uint64_t{b.depth});
        }
    }
    return key;
}

} // namespace

std::uint32_t TextSystem::entry_size(std::size_t text_bytes) {
    // Computed in 64 bits and capped, so a huge text can't wrap round to a small size. 100 bytes
    // of text count as 64 * 100 + 2048 = 8448.
    const std::uint64_t n = 64 * std::uint64_t{text_bytes} + 2048;
    return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(n);
}

// Tries the cheapest source first: an exact hit, then a layout with the same base key broken
// again, then a full build. Uncacheable input goes straight to the full build and touches neither
// map.
LayoutRc TextSystem::build_layout(const BuildInput& raw) {
    BuildInput in = raw;
    // Hints that are all paragraphs are dropped, so the build sees the same input the key
    // describes.
    if (!hints_matter(in.hints))
        in.hints = {};
    const bool rich = !in.hints.empty() || std::any_of(in.pills.begin(), in.pills.end(),
                                                       [](const PillInput& p) { return p.start < p.end; });
    if (!in.cacheable)
        return full_build(in);
    const std::uint64_t base = in.base_key ? *in.base_key : base_key_of(in);
    const std::uint64_t full = full_key_of(base, in);
    if (auto it = layouts_.find(full); it != layouts_.end()) {
        it->second.last_used = frame_;
        // The base link can be missing while this entry lives, since end_commit drops links whose
        // own target was evicted. An existing link is left as it is.
        base_keys_.try_emplace(base, full);
        return it->second.layout;
    }
    LayoutRc out;
    if (auto b = base_keys_.find(base); b != base_keys_.end()) {
        if (auto prev = layouts_.find(b->second); prev != layouts_.end()) {
            // Same text and style at another width or alignment: break again, never shape again.
            std::shared_ptr<Layout> layout;
            // Changing the layout in place needs the cache to be its only owner, or a holder would
            // see its lines move. An entry used this frame is copied instead, so asking for two
            // widths in one frame keeps both cached.
            if (prev->second.last_used != frame_ && prev->second.layout.use_count() == 1) {
                layout = std::const_pointer_cast<Layout>(std::move(prev->second.layout));
                layouts_.erase(prev);
            } else {
                layout = std::make_shared<Layout>(*prev->second.layout);
            }
            break_and_align(*layout, in, rich);
            out = std::move(layout);
        }
    }
    if (!out)
        out = full_build(in);
    layouts_[full] = Entry{out, frame_, entry_size(in.text.size())};
    // The newest layout becomes the source for the next re-break.
    base_keys_[base] = full;
    return out;
}

LayoutRc TextSystem::layout_for_spec(TextSpec& spec, std::optional<float> max_width, TextAlign align,
                                     float scale) {
    const std::vector<PillInput> pills = pill_inputs(spec);
    BuildInput in;
    in.text = spec.content.view();
    in.spans = spec.spans;
    in.hints = spec.blocks;
    in.pills = pills;
    in.style = &spec.style;
    in.scale = scale;
    in.max_width = max_width;
    in.align = align;
    in.break_anywhere = spec.break_anywhere;
    in.cacheable = !spec.secure;
    // The hash kept in the spec is reused when the scale matches, with no look at the text or
    // style, so it must be cleared whenever any input of base_key_of changes.
    if (spec.layout_key && spec.layout_key->scale == scale) {
        in.base_key = spec.layout_key->hash;
    } else if (in.cacheable) {
        in.base_key = base_key_of(in);
        spec.layout_key = el_text::LayoutKey{scale, *in.base_key};
    }
    return build_layout(in);
}

LayoutRc TextSystem::layout_rich(std::string_view text, std::span<const TextSpan> spans,
                                 const TextStyle& style, std::optional<float> max_width, float scale) {
    BuildInput in;
    in.text = text;
    in.spans = spans;
    in.style = &style;
    in.scale = scale;
    in.max_width = max_width;
    return build_layout(in);
}

LayoutRc TextSystem::layout_live(std::string_view text, const TextStyle& style, float scale) {
    const std::uint64_t key = hash::text_hash(text, {}, style, scale);
    // Both lookups have to come before build_layout, which adds the entry and repoints the base
    // link. Afterwards only what this call added is taken out; the caller's shared pointer keeps
    // the layout alive.
    const bool was_cached = layouts_.count(key) != 0;
    const auto before = base_keys_.find(key);
    const bool had_base = before != base_keys_.end();
    const std::uint64_t previous = had_base ? before->second : 0;
    BuildInput in;
    in.text = text;
    in.style = &style;
    in.scale = scale;
    in.base_key = key;
    LayoutRc out = build_layout(in);
    if (!was_cached) {
        // New versions of live text don't pile up in the cache.
        layouts_.erase(key);
        if (had_base)
            base_keys_[key] = previous;
        else
            base_keys_.erase(key);
    }
    return out;
}

// Drops the longest idle entries until the idle total fits BUDGET. Ages below a cut-off stay, ages
// above it go, and entries exactly at it stay as long as they fit in what is left.
template <class Map>
void TextSystem::evict(Map& cache, std::uint32_t now) {
    // Unsigned arithmetic keeps this right when the frame counter wraps: at frame 0, now - 1 is
    // 4294967295, the frame before.
    auto idle = [now](const auto& e) { return e.last_used != now && e.last_used != now - 1; };
    std::uint64_t total = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ages; // (age, size)
    for (const auto& [key, e] : cache)
        if (idle(e)) {
            total += e.size;
            ages.push_back({now - e.last_used, e.size});
        }
    if (total <= BUDGET)
        return;
    std::stable_sort(ages.begin(), ages.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::uint32_t cut = ages.front().first;
    std::uint64_t kept = 0;
    if (ages.front().second <= BUDGET) {
        std::uint64_t running = 0;
        for (std::size_t i = 0; i < ages.size(); ++i) {
            // Updated only when the age changes, so at the break it holds the total of all ages
            // younger than the cut. With idle sizes of 2 MiB at age 2 and twice 0.8 MiB at age 3,
            // the cut is 3, kept is 2 MiB, and one of the two older entries fits in the remaining
            // 1 MiB.
            if (i > 0 && ages[i].first != ages[i - 1].first)
                kept = running;
            if (running + ages[i].second > BUDGET) {
                cut = ages[i].first;
                break;
            }
            running += ages[i].second;
        }
    }
    std::uint64_t remaining = BUDGET - kept;
    for (auto it = cache.begin(); it != cache.end();) {
        const auto& e = it->second;
        bool remove = false;
        if (idle(e)) {
            const std::uint32_t age = now - e.last_used;
            if (age > cut) {
                remove = true;
            } else if (age == cut) {
                if (e.size <= remaining)
                    remaining -= e.size;
                else
                    remove = true;
            }
        }
        it = remove ? cache.erase(it) : std::next(it);
    }
}

template void TextSystem::evict(std::unordered_map<std::uint64_t, Entry>&, std::uint32_t);

std::shared_ptr<const run::RunLayout> TextSystem::run_layout(const run::RunText& run, const TextStyle& style,
                                                             float scale) {
    // The text isn't hashed again: run.hash stands for it, and the second hash, over empty text,
    // adds only style and scale. Two runs with equal hashes must therefore have equal text.
    const std::uint64_t key = hash::fold(run.hash, hash::text_hash({}, {}, style, scale));
    if (auto it = runs_.find(key); it != runs_.end()) {
        it->second.last_used = frame_;
        return it->second.layout;
    }
    BuildInput in;
    in.text = *run.text;
    in.style = &style;
    in.scale = scale;
    auto out = std::make_shared<const run::RunLayout>(run::make(*run.text, build_layout(in)));
    runs_[key] = RunEntry{out, frame_, entry_size(run.text->size())};
    return out;
}

// Ends a frame. The counter moves last, because the steps before it compare last_used with the
// frame that is closing.
void TextSystem::end_commit() {
    const std::uint32_t now = frame_;
    if (!release_.empty()) {
        // A released layout that was used again this frame stays.
        for (std::uint64_t key : release_)
            if (auto it = layouts_.find(key); it != layouts_.end() && it->second.last_used != now)
                layouts_.erase(it);
        release_.clear();
    }
    evict(layouts_, now);
    // Runs after the layouts are evicted, to drop links to entries that have just gone.
    std::erase_if(base_keys_, [&](const auto& kv) { return layouts_.count(kv.second) == 0; });
    evict(runs_, now);
    ++frame_;
}

} // namespace quarn::text::text_system
