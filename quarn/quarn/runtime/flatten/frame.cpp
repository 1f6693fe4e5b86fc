#include "quarn/quarn/runtime/flatten/frame.hpp"

#include <algorithm>

#include "quarn/quarn/runtime/flatten/flatten.hpp"

namespace quarn::runtime::flatten {

std::uint64_t Stamps::of(std::string_view path) {
    const std::uint64_t h = PathHash{}(path);
    index_.room(items_.size() + 1, items_.size(), [&](std::uint32_t i) { return items_[i].hash; });
    const std::size_t at = index_.locate(h, [&](std::uint32_t i) { return path_of(i) == path; });
    if (const std::uint32_t i = index_.at(at); i != base::OpenIndex::NONE)
        return items_[i].stamp;
    index_.set(at, h, static_cast<std::uint32_t>(items_.size()));
    items_.push_back({h, next_, paths_.size(), path.size()});
    paths_.append(path);
    return next_++;
}

PassStats measure(Window& w, const memo::Env& env, memo::Seen seen, const std::function<el::El()>& view,
                  bool take) {
    PassStats stats;
    const std::uint64_t since = w.cache.generation + 1;
    memo::Guard guard = memo::enter(std::move(w.cache), env, std::move(seen));
    el::El root = view();
    memo::Finished done = std::move(guard).finish();
    w.cache = std::move(done.cache);
    stats.hits = done.hits;
    stats.misses = done.misses;

    w.layout_nodes.begin_pass();
    std::vector<memo::Span> spans = std::move(w.cache.spans);
    std::vector<memo::ReusedRange> moved = std::move(w.cache.moved);
    std::vector<std::uint64_t> stack = std::move(w.cache.stack);
    std::string path = std::move(w.cache.path);
    // Taking nodes, the new list is written over the previous one, so ranges that stay where
    // they were are not moved at all; copying, it goes into the spare list.
    w.spare.clear();
    if (!take)
        w.spare.reserve(std::max<std::size_t>(w.nodes.size(), 32));
    Context cx{
        take ? NodeList::over(w.nodes) : NodeList(w.spare),
        path,
        w.tree,
        w.layout_nodes,
        spans,
        stack,
        Reuse{&w.nodes, &w.cache.ranges, w.cache.kept_nodes, take, &moved, &w.spare, w.cache.hit_builts}};
    Inherit in;
    in.inherited = {0.3f, 0.0f};
    in.scale = env.scale;
    w.root = flatten_with_buf(std::move(root), in, cx);
    w.layout_nodes.end_pass(w.tree);
    stats.layout = w.layout_nodes.counts;

    if (take)
        cx.nodes.truncate();
    else
        std::swap(w.nodes, w.spare);
    w.spare.clear();
    // Flattened nodes get their path's stamp, and so do re-pathed ones; ranges taken over
    // under their paths keep theirs (the records lie in tree order, so the gaps between them
    // are the rest). In the gaps, a node that holds a stamp took it from the previous node of
    // its path; one without (0: stamps start at 1) is looked up.
    std::uint64_t next = 0;
    auto stamp_upto = [&](std::uint64_t end) {
        for (; next < end; ++next) {
            if (next + 8 < end && w.nodes[next + 8].stamp == 0)
                w.stamps.prefetch(w.nodes[next + 8].path);
            if (w.nodes[next].stamp == 0)
                w.nodes[next].stamp = w.stamps.of(w.nodes[next].path);
        }
    };
    for (const memo::ReusedRange& r : moved) {
        (r.taken ? stats.taken : r.path_matched ? stats.copied : stats.repathed) += r.ranges;
        stamp_upto(r.path_matched ? r.new_start : r.new_start + r.count);
        next = r.new_start + r.count;
    }
    stamp_upto(w.nodes.size());
    w.cache.commit_flattened(w.nodes, w.nodes.size(), &spans, moved);
    path.clear();
    stack.clear();
    w.cache.path = std::move(path);
    w.cache.stack = std::move(stack);
    w.cache.keep_since(since);
    return stats;
}

} // namespace quarn::runtime::flatten
