// Prints, per frame of a 2,000-tile memoised card grid, what memo and flattening did: memo
// hits and misses, node ranges reused, layout nodes created, marked dirty and removed, and
// the node-path dump (its first nodes, a digest of all of it, and what changed). Frames:
// cold, unchanged, then one tile's input changed and another moved to the next row.

#include <cstdio>
#include <set>
#include <string>

#include "base/hash.hpp"
#include "quarn/quarn/runtime/flatten/frame.hpp"
#include "quarn/quarn/runtime/flatten/tests/card_grid.hpp"

namespace {

using namespace quarn;
using runtime::flatten::testing::Grid;

std::string line_of(const runtime::Node& n) { return std::to_string(n.stamp) + " " + std::string(n.path); }

void print_frame(int frame, const runtime::flatten::PassStats& s, const runtime::flatten::Window& w,
                 std::set<std::string>& previous) {
    std::set<std::string> now;
    std::uint64_t digest = base::FNV1A64_OFFSET;
    for (const auto& n : w.nodes) {
        const std::string l = line_of(n);
        digest = base::fnv1a64(l + "\n", digest);
        now.insert(l);
    }
    std::printf("{\"frame\":%d,\"memo\":{\"hits\":%llu,\"misses\":%llu},", frame, (unsigned long long)s.hits,
                (unsigned long long)s.misses);
    std::printf("\"reused\":{\"taken\":%llu,\"copied\":%llu,\"repathed\":%llu},", (unsigned long long)s.taken,
                (unsigned long long)s.copied, (unsigned long long)s.repathed);
    std::printf("\"layout\":{\"created\":%llu,\"dirtied\":%llu,\"removed\":%llu},",
                (unsigned long long)s.layout.created, (unsigned long long)s.layout.dirtied,
                (unsigned long long)s.layout.removed);
    std::printf("\"nodes\":%zu,\"digest\":\"%016llx\",\n \"first\":[", w.nodes.size(),
                (unsigned long long)digest);
    for (std::size_t i = 0; i < 8 && i < w.nodes.size(); ++i)
        std::printf("%s\"%s\"", i ? "," : "", line_of(w.nodes[i]).c_str());
    std::printf("],\n \"appeared\":[");
    bool first = true;
    for (const auto& l : now)
        if (!previous.empty() && !previous.contains(l)) {
            std::printf("%s\"%s\"", first ? "" : ",", l.c_str());
            first = false;
        }
    std::printf("],\n \"gone\":[");
    first = true;
    for (const auto& l : previous)
        if (!now.contains(l)) {
            std::printf("%s\"%s\"", first ? "" : ",", l.c_str());
            first = false;
        }
    std::printf("]}\n");
    previous = std::move(now);
}

} // namespace

int main() {
    Grid grid = Grid::make(2000, 20);
    runtime::flatten::Window w;
    memo::Env env;
    env.scale = 2.0f;
    std::set<std::string> previous;
    auto view = [&] { return grid.view(); };

    print_frame(1, runtime::flatten::measure(w, env, {}, view), w, previous);
    print_frame(2, runtime::flatten::measure(w, env, {}, view), w, previous);

    grid.rows[0][5].due = "due today";
    auto moved = grid.rows[0][7];
    grid.rows[0].erase(grid.rows[0].begin() + 7);
    grid.rows[1].insert(grid.rows[1].begin(), moved);
    print_frame(3, runtime::flatten::measure(w, env, {}, view), w, previous);
    return 0;
}
