#include "quarn/quarn/runtime/flights/matched_flights.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/geometry/geometry.hpp"
#include "quarn/motion/scene/props.hpp"
#include "quarn/motion/scene/travel.hpp"
#include "quarn/quarn/flight/selects.hpp"
#include "quarn/quarn/runtime/text_layout/extent.hpp"

namespace quarn::runtime::flights {

namespace {

using quarn_motion::scene::LayoutAnim;
using quarn_motion::scene::Phase;
using quarn_motion::scene::Scene;
namespace key = quarn_motion::scene::key;
namespace props = quarn_motion::scene::props;

constexpr std::uint8_t OPACITY_CLASS = 3;
constexpr std::uint8_t COLOUR_CLASS = 5;

// The spring every flight takes unless the handlers or the element ask for another.
constexpr std::array<float, 2> FLIGHT_SPRING{0.4f, 0.0f};

bool leaving(const Scene& scene, std::uint64_t id) {
    return scene.phase(id).tag == static_cast<std::uint32_t>(Phase::Leaving);
}

LayoutAnim anim_of(std::array<float, 2> spring) {
    if (spring[0] <= quarn_motion::spring::INSTANT.duration && spring[1] == 0.0f)
        return LayoutAnim::instant();
    return LayoutAnim::springs(spring[0], spring[1]);
}

// The layout animation of each spring, made once for the flights that share it (bit for bit:
// -0 and 0 are different springs to the trace).
class Anims {
  public:
    const LayoutAnim& of(std::array<float, 2> spring) {
        const auto bits = std::bit_cast<std::uint64_t>(spring);
        if (!made_ || bits != bits_) {
            bits_ = bits;
            anim_ = anim_of(spring);
            made_ = true;
        }
        return anim_;
    }

  private:
    std::uint64_t bits_ = 0;
    LayoutAnim anim_;
    bool made_ = false;
};

std::array<float, 2> flight_spring(const el_tx::Tx& tx, const Node& n) {
    if (tx.layout_spring)
        return {tx.layout_spring->first, tx.layout_spring->second};
    if (n.settings && n.settings->matched_spring)
        return *n.settings->matched_spring;
    return FLIGHT_SPRING;
}

bool loops_on(const Node& n) { return n.settings && n.settings->looping; }

// The launch of `n` from `from` (its departure's origin, in the scene's space), heading for
// its layout rect.
flights::LaunchRequest launch_of(const Node& n, std::array<float, 2> from) {
    geometry::Rect to{};
    if (n.layout_cache)
        to = {n.layout_cache->x, n.layout_cache->y, n.layout_cache->size.width, n.layout_cache->size.height};
    return {n.stamp, from, to};
}

// Each launched node travels in place of `gone`: `gone` and the node leave the launched list,
// and the node joins it at the end with a fresh launch record; the caller drops the records of
// the nodes no longer launched. An apply's matched flights are launched together once they
// have all started: no node is named twice among them (an element carries one matched id, and
// the old holders are gone from the tree the new ones are in), so together they leave the list
// and the records as one at a time would, with one pass over the list instead of one each.
struct Relaunch {
    std::uint64_t gone = 0;
    flights::LaunchRequest launch;
};
using Relaunches = std::vector<Relaunch>;

void relaunch_all(RuntimeCore& rt, std::span<const Relaunch> batch) {
    if (!rt.flights.launched.empty()) {
        std::vector<std::uint64_t> named;
        named.reserve(2 * batch.size());
        for (const Relaunch& r : batch) {
            named.push_back(r.gone);
            named.push_back(r.launch.key);
        }
        std::sort(named.begin(), named.end());
        rt.flights.launched.erase_if(
            [&](std::uint64_t k) { return std::binary_search(named.begin(), named.end(), k); });
    }
    std::vector<flights::LaunchRequest> requests;
    requests.reserve(batch.size());
    for (const Relaunch& r : batch) {
        rt.flights.launched.push_back(r.launch.key);
        requests.push_back(r.launch);
    }
    rt.flights.travels.launch_all(requests);
}

// The new holder flies from the old one's place; the scene hands the fill over and lets the
// old one go, and the opacity is handed over here.
void fly(RuntimeCore& rt, const Node& old, const Node& n, std::array<float, 2> correction,
         const el_tx::Tx& tx, Anims& anims, Relaunches& launches) {
    Scene& scene = rt.scene;
    const std::array<float, 2> spring = flight_spring(tx, n);
    const std::optional<float> old_opacity = props::value_f32(scene, old.stamp, key::OPACITY);
    const el::Color f = old.paint.fill;
    const quarn_motion::value::SrgbColor old_fill =
        props::value_color(scene, old.stamp, key::FILL_COLOR)
            .value_or(quarn_motion::value::SrgbColor{f.r, f.g, f.b, f.a});
    const quarn_motion::value::Rect seen = scene.world(old.stamp).value_or(quarn_motion::value::Rect{});
    const std::array<float, 2> from{seen.x + correction[0], seen.y + correction[1]};
    quarn_motion::scene::travel::start_travel(scene, old.stamp, n.stamp, anims.of(spring), correction[0],
                                              correction[1]);
    // A loop that drives the opacity or the fill keeps it.
    if (loops_on(n))
        return launches.push_back({old.stamp, launch_of(n, from)});
    const el::Color c = n.paint.fill;
    const quarn_motion::value::SrgbColor fill{c.r, c.g, c.b, c.a};
    if (old_fill != fill) {
        props::set(scene, n.stamp, key::FILL_COLOR, COLOUR_CLASS, old_fill);
        props::spring_color(scene, n.stamp, key::FILL_COLOR, COLOUR_CLASS, fill, spring[0], spring[1]);
    }
    if (old_opacity && *old_opacity != n.paint.opacity) {
        props::set(scene, n.stamp, key::OPACITY, OPACITY_CLASS, *old_opacity);
        props::spring_f32(scene, n.stamp, key::OPACITY, OPACITY_CLASS, n.paint.opacity, spring[0], spring[1]);
    }
    launches.push_back({old.stamp, launch_of(n, from)});
}

// How far the scroll containers at `i` and above it move what lies inside `i`, points.
std::array<float, 2> scrolled(const RuntimeCore& rt, std::span<const Node> nodes,
                              std::optional<std::uint64_t> i) {
    std::array<float, 2> out{};
    for (; i && *i < nodes.size(); i = nodes[*i].parent) {
        const Node& a = nodes[*i];
        if (types::scroll_mode(a) == types::ScrollMode::None)
            continue;
        if (const auto s = rt.scroll.states.find(a.stamp); s != rt.scroll.states.end()) {
            out[0] += static_cast<float>(s->second.x);
            out[1] += static_cast<float>(s->second.y);
        }
    }
    return out;
}

// How much lower than its layout the last paint drew the old node `i` because it, or a row
// it lies in, is a growth row stacked at heights still on their way: its drawn top less its
// pose's, with the scrolling above it taken out. 0 outside growth rows, and for a node the
// paint culled (its drawn rect was not written).
float growth_offset(const RuntimeCore& rt, std::span<const Node> previous, std::size_t i, float scrolled_y) {
    const PaintOutputs& paint = rt.paint;
    if (rt.scroll.growth_rows.empty() || !paint.current || paint.screen.size() != previous.size() ||
        paint.nodes.size() != previous.size() || !paint.nodes[i].painted)
        return 0;
    bool in_row = false;
    for (std::optional<std::uint64_t> k = i; k && *k < previous.size() && !in_row; k = previous[*k].parent) {
        const std::optional<std::uint64_t>& p = previous[*k].parent;
        in_row = p && *p < previous.size() && rt.scroll.growth_rows.contains(previous[*p].stamp);
    }
    const std::optional<quarn_motion::scene::Pose> pose =
        in_row ? rt.scene.presented(previous[i].stamp) : std::nullopt;
    return pose ? paint.screen[i][1] - pose->rect.y + scrolled_y : 0.0f;
}

// Where each node of a list stands in it, by node id: sorted once, looked up by halving, so a
// hundred flights cost no allocation per node. Of two nodes with one id the first counts.
class Positions {
  public:
    bool empty() const { return at_.empty(); }
    void fill(std::span<const Node> list) {
        at_.clear();
        at_.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            at_.emplace_back(list[i].stamp, i);
        std::sort(at_.begin(), at_.end());
    }
    std::optional<std::size_t> find(std::uint64_t id) const {
        const auto p = std::lower_bound(at_.begin(), at_.end(), std::pair<std::uint64_t, std::size_t>{id, 0});
        if (p == at_.end() || p->first != id)
            return std::nullopt;
        return p->second;
    }
    bool contains(std::uint64_t id) const { return find(id).has_value(); }

  private:
    std::vector<std::pair<std::uint64_t, std::size_t>> at_;
};

// The scene starts a flight from the old holder's unscrolled place: it is moved by what the
// last paint scrolled it by, less what the paint will scroll the new holder by (its nearest
// ancestor that was there before stands for it), and by how far growing rows drew it from its
// layout, so it leaves from where it was seen.
std::array<float, 2> departure_correction(const RuntimeCore& rt, std::size_t old,
                                          std::span<const Node> previous, std::span<const Node> nodes,
                                          const Node& n, const Positions& at) {
    if (!rt.flags.unseen_presence)
        return {};
    const std::array<float, 2> before = scrolled(rt, previous, previous[old].parent);
    std::optional<std::uint64_t> kept = n.parent;
    while (kept && !at.contains(nodes[*kept].stamp))
        kept = nodes[*kept].parent;
    const std::array<float, 2> after = scrolled(rt, nodes, kept);
    return {after[0] - before[0], after[1] - before[1] + growth_offset(rt, previous, old, before[1])};
}

// The first eight bytes of an id as a big-endian number, zeros past its end: ids whose
// prefixes differ compare as their prefixes do, so most comparisons of a sort are one.
std::uint64_t prefix_of(std::string_view id) {
    std::uint64_t p = 0;
    std::memcpy(&p, id.data(), std::min<std::size_t>(id.size(), 8));
    if constexpr (std::endian::native == std::endian::little)
        p = __builtin_bswap64(p);
    return p;
}

// The last holder in tree order of each matched id, by id; each later holder of an id
// adds a warning to `diagnostics` when given, in tree order.
struct Holder {
    std::uint64_t prefix = 0;
    std::string_view id;
    std::size_t at = 0; // in `matched`
};
bool id_before(const Holder& a, std::uint64_t prefix, std::string_view id) {
    return a.prefix != prefix ? a.prefix < prefix : a.id < id;
}
std::vector<Holder> last_holders(std::span<const Matched> matched, std::vector<std::string>* diagnostics) {
    std::vector<Holder> all;
    all.reserve(matched.size());
    for (std::size_t i = 0; i < matched.size(); ++i)
        all.push_back({prefix_of(matched[i].id), matched[i].id, i});
    std::sort(all.begin(), all.end(), [](const Holder& a, const Holder& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        return a.id != b.id ? a.id < b.id : a.at < b.at;
    });
    std::vector<Holder> out;
    out.reserve(all.size());
    std::vector<std::size_t> repeated;
    for (const Holder& h : all) {
        if (!out.empty() && out.back().id == h.id) {
            out.back() = h;
            repeated.push_back(h.at);
        } else {
            out.push_back(h);
        }
    }
    if (diagnostics) {
        std::sort(repeated.begin(), repeated.end());
        for (const std::size_t i : repeated)
            diagnostics->push_back(
                "duplicate matched id " + std::string(matched[i].id) +
                ": the last element in tree order is matched; give each element its own id");
    }
    return out;
}

std::vector<std::pair<std::string, std::uint64_t>> flight_list_of(std::span<const Holder> holders,
                                                                  std::span<const Matched> matched,
                                                                  std::span<const Node> nodes) {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    out.reserve(holders.size());
    for (const Holder& h : holders)
        out.emplace_back(std::string(h.id), nodes[matched[h.at].index].stamp);
    return out;
}

void fly_matched(RuntimeCore& rt, std::span<const Matched> matched, std::span<const Node> nodes,
                 std::span<const Node> previous, bool still, const el_tx::Tx& tx, Relaunches& launches) {
    std::vector<std::pair<std::string, std::uint64_t>> before = std::move(rt.flights.matched);
    const std::vector<Holder> holders = last_holders(matched, rt.diagnostics ? &*rt.diagnostics : nullptr);
    rt.flights.matched = flight_list_of(holders, matched, nodes);
    if (still || rt.scene.reduced_motion() || before.empty() || rt.flights.matched.empty())
        return;
    Positions at; // filled at the first flight
    Anims anims;
    for (auto it = before.rbegin(); it != before.rend(); ++it) {
        const auto& [id, old_id] = *it;
        const std::uint64_t prefix = prefix_of(id);
        const auto h =
            std::lower_bound(holders.begin(), holders.end(), std::string_view(id),
                             [&](const Holder& a, std::string_view b) { return id_before(a, prefix, b); });
        if (h == holders.end() || h->id != id || !matched[h->at].entering)
            continue;
        const Node& n = nodes[matched[h->at].index];
        // The old holder left in this very build: gone from it, still shown and not leaving yet.
        if (n.stamp == old_id || rt.id_index.contains(old_id) || !rt.scene.contains(old_id) ||
            leaving(rt.scene, old_id))
            continue;
        if (at.empty())
            at.fill(previous);
        if (const std::optional<std::size_t> p = at.find(old_id)) {
            const Node& old = previous[*p];
            fly(rt, old, n, departure_correction(rt, *p, previous, nodes, n, at), tx, anims, launches);
        }
    }
}

// The offset of the node's text from its corner: its own, or its first laid-out descendant's.
std::array<float, 2> text_offset(const RuntimeCore& rt, std::span<const Node> nodes, std::size_t i) {
    const Node& top = nodes[i];
    for (std::size_t k = i; k < nodes.size(); ++k) {
        const Node& n = nodes[k];
        if (k > i) {
            // Past the subtree: a node whose ancestors don't reach `i`.
            std::optional<std::uint64_t> p = n.parent;
            while (p && *p > i)
                p = nodes[*p].parent;
            if (!p || *p != i)
                break;
        }
        if (!n.text || !n.text_cache || !n.text_cache->layout || !n.layout_cache)
            continue;
        const auto insets = types::content_insets(n);
        const text_layout::NodeBox box{n.rect.x - top.rect.x,
                                       n.rect.y - top.rect.y,
                                       n.rect.right() - n.rect.x,
                                       n.rect.bottom() - n.rect.y,
                                       insets[0],
                                       insets[1],
                                       insets[2],
                                       insets[3]};
        const auto& layout = *static_cast<const text::paragraph::Paragraph*>(n.text_cache->layout.get());
        const text_layout::TextExtent e = text_layout::text_extent(box, *n.text, layout, rt.pixel_scale);
        return {e.x, e.y};
    }
    return {0, 0};
}

// Where a window point stands in the scene's space: mapped through the nearest ancestor the
// last paint drew, as scrolling and zoom moved it.
std::array<float, 2> scene_point(const RuntimeCore& rt, std::span<const Node> nodes, std::size_t i,
                                 std::array<float, 2> p) {
    for (std::optional<std::uint64_t> k = i; k; k = nodes[*k].parent) {
        const Node& a = nodes[*k];
        const auto r = rt.paint.screen_rects.find(a.stamp);
        if (r == rt.paint.screen_rects.end())
            continue;
        const auto s = rt.paint.screen_scales.find(a.stamp);
        const float scale = s != rt.paint.screen_scales.end() && s->second > 0 ? s->second : 1.0f;
        return {(p[0] - r->second[0]) / scale + a.rect.x, (p[1] - r->second[1]) / scale + a.rect.y};
    }
    return p;
}

// The first element the request names travels in, when it is new or was leaving.
bool travel_in(RuntimeCore& rt, std::span<const Node> nodes, std::span<const std::uint8_t> entering,
               const TravelIn& req, const el_tx::Tx& tx) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        const std::optional<std::string_view> k =
            n.key ? std::optional<std::string_view>(*n.key) : std::nullopt;
        if (n.path.view() != req.landing && !flight::selects(req.landing, n.path.view(), k))
            continue;
        // The first match serves the request, and only when it is new or was leaving.
        if (!entering[i])
            return false;
        const std::array<float, 2> at = scene_point(rt, nodes, i, {req.x, req.y});
        const std::array<float, 2> inside = text_offset(rt, nodes, i);
        const quarn_motion::value::Rect from{at[0] - inside[0], at[1] - inside[1], n.rect.width,
                                             n.rect.bottom() - n.rect.y};
        const std::array<float, 2> spring =
            tx.layout_spring ? std::array<float, 2>{tx.layout_spring->first, tx.layout_spring->second}
                             : FLIGHT_SPRING;
        quarn_motion::scene::travel::travel_to(rt.scene, n.stamp, from, anim_of(spring));
        const Relaunch one{n.stamp, launch_of(n, {from.x, from.y})};
        relaunch_all(rt, {&one, 1});
        return true;
    }
    return false;
}

} // namespace

Arrivals arrivals(const RuntimeCore& rt, std::span<const Node> built) {
    Arrivals out;
    const Scene& scene = rt.scene;
    const auto entering = [&](const Node& n) { return !scene.contains(n.stamp) || leaving(scene, n.stamp); };
    for (std::size_t i = 0; i < built.size(); ++i) {
        const Node& n = built[i];
        if (n.settings && n.settings->matched_id)
            out.matched.push_back({*n.settings->matched_id, i, entering(n)});
    }
    if (!rt.flights.travel_ins.empty()) {
        out.entering.reserve(built.size());
        for (const Node& n : built)
            out.entering.push_back(entering(n) ? 1 : 0);
    }
    return out;
}

std::vector<std::pair<std::string, std::uint64_t>>
collect_flight_nodes(std::span<const Matched> matched, std::span<const Node> nodes,
                     std::vector<std::string>* diagnostics) {
    return flight_list_of(last_holders(matched, diagnostics), matched, nodes);
}

void start_flights(RuntimeCore& rt, const Arrivals& arrivals, std::span<const Node> nodes,
                   std::span<const Node> previous, bool still, const el_tx::Tx& tx) {
    Relaunches flights;
    if (!arrivals.matched.empty() || !rt.flights.matched.empty())
        fly_matched(rt, arrivals.matched, nodes, previous, still, tx, flights);
    bool launched = !flights.empty();
    if (launched)
        relaunch_all(rt, flights);
    const std::vector<TravelIn> requests = std::exchange(rt.flights.travel_ins, {});
    if (!requests.empty() && !still && !rt.scene.reduced_motion() && arrivals.entering.size() == nodes.size())
        for (const TravelIn& req : requests)
            launched = travel_in(rt, nodes, arrivals.entering, req, tx) || launched;
    // Once for all launches: a replaced holder's record goes with its launch entry.
    if (launched)
        rt.flights.travels.keep(rt.flights.launched);
}

} // namespace quarn::runtime::flights
