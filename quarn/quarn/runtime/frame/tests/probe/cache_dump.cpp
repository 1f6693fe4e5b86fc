/*
 * Builds a view of two cards kept as cache layers, prints the runtime's cache entries as one JSON
 * line, and plays the renderer's part by reporting the last frame's composites back to the cache.
 * The view feeds a build; once a frame has run, the dump only reads the runtime, while the report
 * writes into its cache. Ordinals in a dump depend on the dumps printed earlier in the same
 * process, so compare them only between runs of the same script.
 */
#include "cache_dump.hpp"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <vector>

#include "base/json/write.hpp"

namespace probe {

namespace {

namespace el = quarn::el;

// Tags and hashes hash the fonts' drawing and the run's node ids: printed as the order in
// which this run first saw each value, so a dump shows what changed, not the numbers.
std::int64_t ordinal(std::vector<std::uint64_t>& seen, std::uint64_t v) {
    // Values 90, 40, 90 give 1, 2, 1: a known value returns its index plus one, a new one the size
    // after it is appended.
    const auto it = std::find(seen.begin(), seen.end(), v);
    if (it != seen.end())
        return it - seen.begin() + 1;
    seen.push_back(v);
    return static_cast<std::int64_t>(seen.size());
}

} // namespace

bool cache_fixture(const std::string& name) { return name == "cache"; }

el::El cache_view(const std::string& label) {
    const el::Color white{1, 1, 1, 1}, ink{0, 0, 0, 1};
    return el::col()
        .gap(8)
        .child(el::col()
                   .key("card0")
                   .cache_layer()
                   .width(200)
                   .padding(8)
                   .gap(4)
                   .fill(white)
                   .child(el::text(label.empty() ? "First card" : label).color(ink))
                   .child(el::el()
                              .key("button")
                              .width(60)
                              .height(24)
                              .fill(el::Color{0.2f, 0.4f, 0.9f, 1})
                              .hover_color(el::Color{0.9f, 0.3f, 0.2f, 1})
                              .focusable(true)))
        .child(el::col().key("card1").cache_layer(7).width(200).padding(8).fill(white).child(
            el::text("Second card").color(ink)));
}

void dump_cache(const quarn::runtime::RuntimeCore& rt) {
    // Static, so numbering carries on between dumps and an unchanged value keeps its ordinal. Tags
    // and hashes are numbered apart: tag 1 and hash 1 are unrelated.
    static std::vector<std::uint64_t> tags, hashes;
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("cache");
    w.begin_array();
    for (const quarn::runtime::Node& n : rt.nodes) {
        // Walking the nodes gives a stable order; an entry whose stamp matches no current node is
        // not printed.
        const auto it = rt.paint.cache.entries.find(n.stamp);
        if (it == rt.paint.cache.entries.end())
            continue;
        const quarn::runtime::cache_layer::CacheEntry& e = it->second;
        w.begin_object();
        w.member("path", std::string(n.path.view()));
        w.member("tag", ordinal(tags, e.tag));
        w.member("hash", ordinal(hashes, e.content_hash));
        w.key("bounds");
        w.begin_array();
        for (const float v : {e.bounds.x, e.bounds.y, e.bounds.z, e.bounds.w})
            w.number(v);
        w.end_array();
        w.member("count", static_cast<std::int64_t>(e.cached_count));
        w.member("raster_scale", static_cast<double>(e.raster_scale));
        w.member("seen_scale", static_cast<double>(e.seen_scale));
        w.member("refresh", static_cast<std::int64_t>(e.refresh));
        w.member("replayed", e.replayed != 0);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    std::cout << out << '\n';
}

void play_rendered(quarn::runtime::RuntimeCore& rt) {
    namespace cache_layer = quarn::runtime::cache_layer;
    // Each composite's position indexes the instance list it was read from, so the list must stay
    // unchanged during the loop.
    for (const cache_layer::Composite& c : cache_layer::composites(rt.paint.instances)) {
        const quarn::render::Instance& i = rt.paint.instances[c.at];
        rt.paint.cache.note_rendered(cache_layer::composite_key(i), cache_layer::composite_hash(i));
    }
}

} // namespace probe
