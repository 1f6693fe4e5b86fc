/*
 * Works out how far each scroll container's content reaches and advances its offset every step.
 * Offsets live in states keyed by node stamp: keep_scroll_states makes them for the current node
 * list, and step_scroll passes over a container that has none. A step takes the ranges from a
 * cached table of containers, corrects the vertical one for rows that are still growing, then
 * pins, glides or coasts the offset and updates the slack. The drawn offset and the edge reports
 * read what the last step left in the state, so they belong after it.
 */
#include "quarn/quarn/runtime/scroll/step.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/motion/spring.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/scroll/nodes.hpp"
#include "quarn/quarn/runtime/scroll/tracks.hpp"

namespace quarn::runtime::scroll {

namespace {

using quarn_motion::scene::Phase;
using scroll_offset::ScrollState;

// Membership is tested first, so the phase is asked only of a stamp the scene holds. A node the
// scene does not know counts as not live, just like one that is leaving.
bool live_child(const RuntimeCore& rt, const Node& n) {
    return rt.scene.contains(n.stamp) &&
           rt.scene.phase(n.stamp).tag != static_cast<std::uint32_t>(Phase::Leaving);
}

// Calls `f` with each live direct child of container `i`. The subtree runs on while parents
// lie at or after the container.
template <class F>
void each_live_child(const RuntimeCore& rt, std::size_t i, F&& f) {
    // Needs the list in tree order, since it ends at the first node without a parent or with one
    // before the container. For container 4 and nodes 5, 6, 7, 8 with parents 4, 5, 4, 2, it calls
    // `f` with 5 and 7 and stops at 8.
    for (std::size_t j = i + 1; j < rt.nodes.size() && rt.nodes[j].parent && *rt.nodes[j].parent >= i; ++j)
        if (*rt.nodes[j].parent == i && live_child(rt, rt.nodes[j]))
            f(j);
}

bool grows(const Node& n) { return n.settings && n.settings->growth; }

// A child's extent: what its rows show while they move, else its laid-out height.
double extent_of(const RuntimeCore& rt, std::size_t j) {
    // The shown extent needs a growth setting, a record that is animating and an answer from the
    // tracks; if one is missing, the laid-out height stands.
    if (grows(rt.nodes[j]))
        if (const scroll_offset::GrowthRows* g = tracks::record_of(rt, j); g && g->animating)
            if (const auto e = tracks::rows_extent(rt, j))
                return *e;
    return height_of(rt.nodes[j]);
}

bool names_container(const RuntimeCore& rt, std::string_view path) {
    return std::any_of(rt.scroll_to_requests.begin(), rt.scroll_to_requests.end(),
                       [&](const ScrollToRequest& r) { return r.container_key == path; }) ||
           std::any_of(rt.reveal_list.begin(), rt.reveal_list.end(),
                       [&](const RevealRecord& r) { return r.container_key == path; });
}

// The state's duration and bounce count only while `spring_custom` is set, so a glide that wants
// the plain spring need only clear that flag.
quarn_motion::spring::Spring glide_spring(const ScrollState& s) {
    return s.spring_custom ? quarn_motion::spring::Spring::make(s.spring_duration, s.spring_bounce)
                           : quarn_motion::spring::Spring::make(0.32f, 0.0f);
}

// One step of a glide toward `goal`; true while it goes on.
bool glide(double& offset, float& velocity, bool& active, double goal, const ScrollState& s, float dt) {
    // The spring runs on the distance left, not on the offset, so the goal may change between
    // steps while the velocity carries over without a jump.
    const auto sample = glide_spring(s).sample(static_cast<float>(offset - goal), velocity, 0.0f, dt);
    // Both distance and speed must be small: a bouncy spring crossing its goal at speed is near it
    // but not at rest. On arrival the offset takes the goal exactly, leaving no rounding
    // remainder.
    if (std::fabs(sample.value) < SETTLE_DISTANCE && std::fabs(sample.velocity) < SETTLE_SPEED) {
        offset = goal;
        active = false;
        velocity = 0;
        return false;
    }
    offset = goal + sample.value;
    velocity = sample.velocity;
    return true;
}

// The decaying velocity's exact integral over the step; an edge stops it.
bool coast(double& offset, float& momentum, double max, float k) {
    // `k` is the share of velocity left after the step, exp(-DECAY_RATE * dt). With momentum 600
    // and `k` 0.5 the offset moves 300 / DECAY_RATE and momentum falls to 300.
    if (std::fabs(momentum) <= MOMENTUM_STOP) {
        momentum = 0;
        return false;
    }
    offset += static_cast<double>((1.0f - k) * momentum / DECAY_RATE);
    // The edge is tested on the moved offset, so a push away from 0 goes on while one that reaches
    // an edge loses its momentum. The offset may lie past the edge here; the caller clamps it.
    momentum = offset > 0 && offset < max ? k * momentum : 0.0f;
    return true;
}

} // namespace

// The overflow below the container, negative when the content is short. With the container's top
// at 100 and height 400, a child at 150 that is 600 high reaches 650, giving 250. Without live
// children the result is minus the height.
double content_extent(const RuntimeCore& rt, std::size_t i) {
    const Node& c = rt.nodes[i];
    // Empty until the first child, so that a child lying wholly above the container's top gives
    // its negative reach instead of losing to a starting 0.
    std::optional<double> reach;
    each_live_child(rt, i, [&](std::size_t j) {
        const double r = double(rt.nodes[j].rect[1] - c.rect[1]) + extent_of(rt, j);
        reach = reach ? std::max(*reach, r) : r;
    });
    return reach.value_or(0.0) - double(height_of(c));
}

double content_extent_x(const RuntimeCore& rt, std::size_t i) {
    const Node& c = rt.nodes[i];
    std::optional<double> reach;
    each_live_child(rt, i, [&](std::size_t j) {
        const double r = double(rt.nodes[j].rect[2] - c.rect[0]);
        reach = reach ? std::max(*reach, r) : r;
    });
    return reach.value_or(0.0) - double(width_of(c));
}

// The first growing child in list order wins; the walk still visits the rest, as the helper has no
// early way out.
std::optional<std::size_t> growing_child(const RuntimeCore& rt, std::size_t i) {
    std::optional<std::size_t> found;
    each_live_child(rt, i, [&](std::size_t j) {
        if (!found && grows(rt.nodes[j]))
            found = j;
    });
    return found;
}

bool rows_growing(const RuntimeCore& rt, std::size_t i) {
    const auto g = growing_child(rt, i);
    const scroll_offset::GrowthRows* r = g ? tracks::record_of(rt, *g) : nullptr;
    return r && r->growing;
}

// A growing child is taken even when another child lies lower, because the slack and the drawn
// bottom follow its rows. Otherwise the lowest bottom wins, and of equal ones the later child.
std::optional<std::size_t> last_live_child(const RuntimeCore& rt, std::size_t i) {
    if (const auto g = growing_child(rt, i))
        return g;
    const Node& c = rt.nodes[i];
    std::optional<std::size_t> best;
    double bottom = 0;
    each_live_child(rt, i, [&](std::size_t j) {
        const double b = double(rt.nodes[j].rect[1] - c.rect[1]) + extent_of(rt, j);
        if (!best || b >= bottom) {
            best = j;
            bottom = b;
        }
    });
    return best;
}

// Null for a node that does not scroll or has no state yet. The pointer leads into the map, so it
// must not be held across keep_scroll_states, which may erase the entry.
scroll_offset::ScrollState* state_of(RuntimeCore& rt, std::size_t i) {
    if (types::scroll_mode(rt.nodes[i]) == 2)
        return nullptr;
    const auto it = rt.scroll_states.find(rt.nodes[i].stamp);
    return it == rt.scroll_states.end() ? nullptr : &it->second;
}

void keep_scroll_states(RuntimeCore& rt) {
    for (const Node& n : rt.nodes) {
        const std::uint8_t mode = types::scroll_mode(n);
        if (mode == 2)
            continue;
        // An existing state keeps its offset, glide and pin; only a new one starts from rest,
        // pinned when the mode is 1.
        auto [it, fresh] = rt.scroll_states.try_emplace(n.stamp, ScrollState::empty(mode == 1));
        ScrollState& s = it->second;
        if (fresh || s.viewport_width != rt.viewport[0] || s.viewport_height != rt.viewport[1]) {
            s.viewport_width = rt.viewport[0];
            s.viewport_height = rt.viewport[1];
        }
        // A new box will make the drawn container move towards it. Setting `awaiting_pose` stops
        // step_slack from counting that movement as growth until the drawn box has caught up.
        if (!fresh && mode == 1 && s.layout_rect != n.rect) {
            s.drawn_at_bottom = false;
            s.slack.awaiting_pose = true;
        }
        s.layout_rect = n.rect;
    }
    // States without a node are swept only when they outnumber the known ids or the map has passed
    // 64 entries. Until then they linger, and a node that comes back with the same stamp resumes
    // its old offset.
    if (rt.scroll_states.size() > rt.id_index.size() || rt.scroll_states.size() > 64)
        std::erase_if(rt.scroll_states, [&](const auto& e) { return !rt.id_index.contains(e.first); });
}

namespace {

using Presence = scroll_offset::ContainerTable::Presence;

// What the scene says of the nodes of a new list, asked once a node and only when needed; an
// answer the old table kept is taken while the node keeps its place and the scene's presence
// stays.
class PresenceReader {
  public:
    // Takes the old table's answers.
    PresenceReader(const RuntimeCore& rt, scroll_offset::ContainerTable& old, std::vector<Presence>& out)
        : rt_(rt), out_(out) {
        // Old answers hold only under the same presence revision. They are moved out, which leaves
        // the old table without them, so the build must store new vectors before the table is used
        // again.
        if (old.built && old.presence == rt.scene.presence_revision()) {
            old_stamps_ = std::move(old.stamps);
            old_presences_ = std::move(old.presences);
        }
        out_.assign(rt.nodes.size(), Presence::Unknown);
    }

    // Looks in this build's answers, then the old table's, then the scene, and keeps the result so
    // that a node costs at most one scene lookup per build.
    Presence operator()(std::size_t j) {
        Presence& p = out_[j];
        if (p != Presence::Unknown)
            return p;
        const std::uint64_t stamp = rt_.nodes[j].stamp;
        // The stamp must match as well as the index: after an insertion the same index may hold
        // another node, whose old answer would be wrong.
        if (j < old_presences_.size() && old_stamps_[j] == stamp && old_presences_[j] != Presence::Unknown)
            return p = old_presences_[j];
        const std::optional<std::uint32_t> slot = rt_.scene.slot(stamp);
        if (!slot)
            return p = Presence::Absent;
        return p = rt_.scene.node(*slot).phase == Phase::Leaving ? Presence::Leaving : Presence::Live;
    }
    bool live(std::size_t j) { return (*this)(j) == Presence::Live; }

  private:
    const RuntimeCore& rt_;
    std::vector<Presence>& out_;
    std::vector<std::uint64_t> old_stamps_;
    std::vector<Presence> old_presences_;
};

// How far a container's direct children reach below its top and past its left: the child
// reaching furthest down and right, the first whose rows grow and the furthest down of the
// others. Over every child, or only over live ones.
struct Reach {
    static constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
    std::size_t down_at = NONE, right_at = NONE, growing_at = NONE, rest_at = NONE;
    double down = 0, right = 0;
    double rest = -std::numeric_limits<double>::infinity();
    bool checked = false; // reached over live children only

    // Child bottoms of 300, 500 (growing) and 420 give `down` 500, `growing_at` the second child
    // and `rest` 420. On a tie the earlier child stays.
    void add(std::size_t j, double d, double r, bool grows) {
        if (down_at == NONE || d > down) {
            down = d;
            down_at = j;
        }
        if (right_at == NONE || r > right) {
            right = r;
            right_at = j;
        }
        // The first growing child is left out of `rest`, since its laid-out height is replaced by
        // what its rows show. A second growing child counts among the others.
        if (growing_at == NONE && grows)
            growing_at = j;
        else if (rest_at == NONE || d > rest) {
            rest = d;
            rest_at = j;
        }
    }
};

// Rebuilds the table: each container's largest child bottom and right edge relative to its top
// and left, over its live direct children, and whether it or an ancestor is leaving. Nearly
// every child is live, so the reach is first taken over all children and the scene asked only
// about the few children that decide it; a container where one of those is not live is taken
// again over its live children. The containers' ancestors are asked too.
void build_containers(const RuntimeCore& rt, scroll_offset::ContainerTable& t) {
    constexpr std::size_t PREFETCH_AHEAD = 16;
    constexpr std::uint32_t NOT_A_BOX = std::numeric_limits<std::uint32_t>::max();
    const std::size_t n = rt.nodes.size();
    std::vector<Presence> presences;
    PresenceReader presence(rt, t, presences);
    // These buffers keep their memory from build to build on a thread, so each must be cleared or
    // refilled before use, and a build must not start inside another.
    thread_local std::vector<std::uint32_t> box; // a container's place in the table, by node
    thread_local std::vector<Reach> reach;       // by place in the table
    thread_local std::vector<std::size_t> late;  // children listed before their parent
    box.assign(n, NOT_A_BOX);
    reach.clear();
    late.clear();
    t.entries.clear();
    std::vector<std::uint64_t> stamps(n);

    // Adds child `j` to its container's reach; `live_only` passes over children that are not
    // live, for the containers being taken again.
    const auto add_child = [&](std::size_t j, std::size_t p, bool live_only) {
        // The presence test comes last and only when `live_only` is set, so the first pass asks
        // the scene nothing. Comparing `checked` keeps the second pass from adding children again
        // to containers whose reach already stands.
        const std::uint32_t at = box[p];
        if (at == NOT_A_BOX || reach[at].checked != live_only || (live_only && !presence.live(j)))
            return;
        const Node& c = rt.nodes[j];
        const Node& b = rt.nodes[p];
        reach[at].add(j, double(c.rect[1] - b.rect[1]) + double(height_of(c)), double(c.rect[2] - b.rect[0]),
                      grows(c));
    };
    for (std::size_t j = 0; j < n; ++j) {
        const Node& c = rt.nodes[j];
        // The bound keeps the look-ahead inside the list; the prefetch itself is only a hint and
        // changes no result.
        if (j + PREFETCH_AHEAD < n) {
            const Node& ahead = rt.nodes[j + PREFETCH_AHEAD];
            __builtin_prefetch(&ahead.rect);
            __builtin_prefetch(&ahead.settings);
        }
        stamps[j] = c.stamp;
        const std::uint8_t mode = types::scroll_mode(c);
        if (mode != 2) {
            // `entries` and `reach` grow together, so one place number serves both; the last loop
            // relies on this.
            box[j] = static_cast<std::uint32_t>(t.entries.size());
            scroll_offset::ContainerTable::Entry& e = t.entries.emplace_back();
            e.index = j;
            e.stamp = c.stamp;
            e.mode = mode;
            e.axes = types::scroll_axes(c);
            reach.emplace_back();
        }
        if (!c.parent || *c.parent >= n)
            continue;
        const auto p = static_cast<std::size_t>(*c.parent);
        // A parent further on has no place in `box` yet, so its child would be taken for one
        // outside any container. Such children wait until every node has been seen.
        if (p < j)
            add_child(j, p, false);
        else
            late.push_back(j);
    }
    for (const std::size_t j : late)
        add_child(j, static_cast<std::size_t>(*rt.nodes[j].parent), false);

    // The children that decided a reach must be live, or the container is taken again.
    bool again = false;
    // Checking the deciding children is enough: a maximum reached by a live child is also the
    // maximum over the live ones. With bottoms 300 live and 500 leaving, the 500 decides, so the
    // reach is reset and the second pass finds 300.
    for (Reach& r : reach) {
        for (const std::size_t j : {r.down_at, r.right_at, r.growing_at, r.rest_at})
            if (j != Reach::NONE && !presence.live(j)) {
                r = Reach{};
                r.checked = true;
                again = true;
                break;
            }
    }
    if (again)
        for (std::size_t j = 0; j < n; ++j)
            if (const Node& c = rt.nodes[j]; c.parent && *c.parent < n)
                add_child(j, static_cast<std::size_t>(*c.parent), true);

    // Leaving, by node: 0 not yet known, 1 no, 2 it or an ancestor is.
    thread_local std::vector<std::uint8_t> exiting;
    thread_local std::vector<std::size_t> chain;
    exiting.assign(n, 0);
    // Climbs until it meets a known answer, a leaving node or the root, then writes the answer to
    // every node passed. If 9 lies in 5, 5 in 2, and 2 is leaving, asking for 9 marks all three,
    // and a later container in 5 stops there.
    const auto exiting_at = [&](std::size_t i) {
        chain.clear();
        std::uint8_t answer = 1;
        for (std::optional<std::size_t> j = i; j;) {
            if (exiting[*j] != 0) {
                answer = exiting[*j];
                break;
            }
            if (presence(*j) == Presence::Leaving) {
                exiting[*j] = answer = 2;
                break;
            }
            chain.push_back(*j);
            const Node& at = rt.nodes[*j];
            j = at.parent && *at.parent < n ? std::optional<std::size_t>(*at.parent) : std::nullopt;
        }
        for (const std::size_t j : chain)
            exiting[j] = answer;
        return answer == 2;
    };
    for (std::size_t k = 0; k < t.entries.size(); ++k) {
        scroll_offset::ContainerTable::Entry& e = t.entries[k];
        const Node& c = rt.nodes[e.index];
        const Reach& r = reach[k];
        e.exiting = exiting_at(e.index);
        // A container without counted children has reach 0, so its range is minus its height,
        // agreeing with content_extent.
        e.range_y = r.down - double(height_of(c));
        e.range_x = r.right - double(width_of(c));
        e.growing = r.growing_at != Reach::NONE ? std::optional<std::size_t>(r.growing_at) : std::nullopt;
        e.reach_rest = r.rest;
    }
    // The values that containers() compares are stored together with the answers for the next
    // build. The vectors move last, because the reader writes into `presences` up to the final
    // ancestor lookup.
    t.built = true;
    t.list = rt.nodes.data();
    t.count = n;
    t.node_generation = rt.node_generation;
    t.presence = rt.scene.presence_revision();
    t.stamps = std::move(stamps);
    t.presences = std::move(presences);
}

const scroll_offset::ContainerTable& containers(RuntimeCore& rt) {
    scroll_offset::ContainerTable& t = rt.scroll_containers;
    // The address alone would not do: nodes may be changed in place, or a new list may get the old
    // one's memory. The generation and the presence revision cover those cases.
    if (!t.built || t.list != rt.nodes.data() || t.count != rt.nodes.size() ||
        t.node_generation != rt.node_generation || t.presence != rt.scene.presence_revision())
        build_containers(rt, t);
    return t;
}

} // namespace

namespace {

// The vertical range: the growing child's reach is what its rows show.
double range_of(const RuntimeCore& rt, const scroll_offset::ContainerTable::Entry& e) {
    // The cached range uses laid-out heights, but growing rows change between steps without a new
    // node list, so their part is worked out afresh. In a container 400 high, a growing child 100
    // below the top showing 550 of its 700 gives 250, while the cached range is 400.
    if (!e.growing)
        return e.range_y;
    const Node& c = rt.nodes[e.index];
    const double grown = double(rt.nodes[*e.growing].rect[1] - c.rect[1]) + extent_of(rt, *e.growing);
    return std::max(e.reach_rest, grown) - double(height_of(c));
}

// While the growing rows are busy, a container left below its layout's end (rows that shrank
// under it) glides back to it, unless the user, a request or reduced motion holds it.
void follow(const RuntimeCore& rt, ScrollState& s, bool busy, bool request, double end, double range) {
    // Another branch of the step may have ended the glide, so the mark is dropped first; otherwise
    // a later glide would be mistaken for this one.
    if (!s.glide_y_active)
        s.following = false;
    // An interruption lasts until the rows are no longer busy, even after the momentum has died.
    // This reads `user_scrolled`, so it must run before the step clears that flag.
    s.user_interrupted =
        busy && (s.user_interrupted || s.user_scrolled || std::fabs(s.momentum_y) > MOMENTUM_STOP);
    const bool blocked = request || rt.scene.reduced_motion() || s.user_interrupted;
    if (s.following) {
        // Once the layout's end reaches the offset, or something blocks, the glide stops where it
        // is; until then its goal moves with the end.
        if (blocked || end >= s.y) {
            s.glide_y_active = false;
            s.target_set = false;
            s.following = false;
        } else {
            s.target = end;
            s.target_set = true;
        }
    } else if (busy && !blocked && !s.glide_y_active && !s.pinned && s.y <= range && s.y - end > 0.5) {
        // With the end at 200 and the rows still showing a range of 350, an offset of 300 glides
        // back to 200; one of 200.4 is within half a point and stays.
        s.spring_custom = false;
        s.glide_y_active = true;
        s.glide_y_velocity = 0;
        s.target = end;
        s.target_set = true;
        s.following = true;
    }
}

// The slack of a pinned list whose last rows grow: their growth is taken up, movement of the
// drawn list added, and once they have rested for a moment it is let go on a growth track.
// True while it changes or is left.
bool step_slack(RuntimeCore& rt, std::size_t i, ScrollState& s, float grow_time) {
    scroll_offset::Slack& k = s.slack;
    // A change on the last step allows one more pass. Forgetting the pose keeps a later pin from
    // measuring movement against a position from before the gap.
    if (!s.pinned && k.track.value <= 0 && !k.changed) {
        k.has_pose = false;
        return false;
    }
    const auto c = last_live_child(rt, i);
    if (!c)
        return false;
    const Node& box = rt.nodes[i];
    const Node& child = rt.nodes[*c];
    scroll_offset::GrowthRows* g = nullptr;
    if (const auto it = rt.growth_rows.find(child.stamp); it != rt.growth_rows.end() && grows(child))
        g = &it->second;
    const auto pose = rt.scene.presented(box.stamp);
    if (!pose || !g || rt.scene.reduced_motion()) {
        k.clear();
        return false;
    }
    const float before = k.track.value;
    // Taken out as it is read, so that each amount counts once; an unpinned list takes it out too
    // but does not apply it.
    const float pending = std::exchange(g->pending_growth, 0.0f);
    if (g->growing) {
        k.growth_time = rt.time;
        k.started = false;
        k.track.velocity = 0;
    }
    const float inset = std::max(g->pad_bottom - types::content_insets(child)[3], 0.0f);
    const float gap = box.rect[3] - (child.rect[3] - inset);
    const auto child_pose = rt.scene.presented(child.stamp);
    const float child_bottom = (child_pose ? child_pose->rect.y : pose->rect.y) + height_of(child) - inset;
    const float top = pose->rect.y, bottom = pose->rect.y + pose->rect.height;
    if (s.pinned) {
        // With slack 10, pending growth 4 and the drawn bottom moving from 500 to 524 under a
        // still top, the slack becomes 10 - 4 + 24 = 30. If the top also moves down 24, the whole
        // box has shifted and the movement adds nothing.
        float v = k.track.value - pending;
        if (k.has_pose && s.drawn_at_bottom && !k.awaiting_pose) {
            // When the content ends above the container's bottom, both positions are cut off at
            // the content's drawn bottom, so moving empty space below it makes no slack.
            const float now = gap > 0.5f ? std::min(bottom, child_bottom) : bottom;
            const float then = gap > 0.5f ? std::min(k.last_bottom, child_bottom) : k.last_bottom;
            v += (now - then) - std::max(top - k.last_top, 0.0f);
        }
        k.track.value = std::max(v, 0.0f);
    }
    // The pose is recorded even while movement is being ignored, so the first movement counted
    // later starts from the latest position. The wait ends after the slack was updated, leaving
    // this step's movement out.
    k.has_pose = true;
    k.last_top = top;
    k.last_bottom = bottom;
    if (k.awaiting_pose && std::fabs(top - box.rect[1]) <= 0.01f && std::fabs(bottom - box.rect[3]) <= 0.01f)
        k.awaiting_pose = false;
    if (k.track.value <= growth::REST_DISTANCE) {
        k.track.value = 0;
        k.end_release();
    } else {
        if (!k.started && !g->growing && rt.time - k.growth_time >= SLACK_DELAY) {
            k.started = true;
            k.track.velocity = 0;
            k.track.elapsed = 0;
            k.step_carry = 0;
        }
        if (k.started) {
            const growth::GrowthSpec& spec = *child.settings->growth;
            // The track moves in fixed steps and the remainder is carried: time worth 2.5 steps
            // takes two and leaves half a step for the next frame.
            k.step_carry += grow_time;
            // At most a second's steps a frame, like the row tracks: a frame after a long stall
            // (or an endless one) would step for minutes (or for ever); the rest is dropped.
            int steps = 0;
            for (; k.step_carry >= growth::STEP && steps < tracks::MAX_STEPS;
                 k.step_carry -= growth::STEP, ++steps)
                k.track.step(tracks::config_of(spec), false, spec.duration, tracks::spring_of(spec));
            // Written as a negation so that a NaN carry is reset too; it would fail the loop's
            // test and otherwise stay for good.
            if (!(k.step_carry < growth::STEP))
                k.step_carry = 0;
            if (!k.track.moving())
                k.end_release();
        }
    }
    // Comparing with the value at the start reports the step on which the slack drops to 0, so
    // that last change still counts as movement.
    k.changed = std::fabs(k.track.value - before) > 1e-5f;
    return k.changed || k.track.value > 0;
}

} // namespace

bool step_scroll(RuntimeCore& rt, float dt) {
    // The growth time is taken by the first call, so further steps before it is set again move
    // offsets but leave the slack alone.
    const float grow_time = std::exchange(rt.grow_time, 0.0f);
    if (rt.nodes.empty() || rt.scroll_states.empty())
        return false;
    const float k = std::exp(-DECAY_RATE * dt);
    bool moving = false;
    for (const scroll_offset::ContainerTable::Entry& e : containers(rt).entries) {
        if (e.exiting)
            continue;
        const auto it = rt.scroll_states.find(e.stamp);
        if (it == rt.scroll_states.end())
            continue;
        ScrollState& s = it->second;
        bool here = false; // this container moves

        if (e.axes != 0) {
            // A negative range becomes 0, which also keeps the clamp's bounds in order. The
            // glide's goal is cut to the range at every step, as the range may shrink on the way.
            s.max_x = std::max(e.range_x, 0.0);
            if (s.glide_x_active)
                here |=
                    glide(s.x, s.glide_x_velocity, s.glide_x_active, std::min(s.target_x, s.max_x), s, dt);
            else
                here |= coast(s.x, s.momentum_x, s.max_x, k);
            s.x = std::clamp(s.x, 0.0, s.max_x);
        }

        const double range = e.axes == 1 ? 0.0 : range_of(rt, e);
        // Rows growing under the container: busy while they move, and where layout ends.
        const scroll_offset::GrowthRows* rows =
            e.growing && e.axes != 1 ? tracks::record_of(rt, *e.growing) : nullptr;
        // `end` is where layout puts the bottom and `range` is where the rows now show it; the two
        // differ while rows move.
        bool busy = false, request = false;
        double end = 0;
        if (rows) {
            busy = rows->animating || !rows->pending_rows.empty();
            request = names_container(rt, rt.nodes[e.index].path.view());
            end = std::max(e.range_y, 0.0);
            follow(rt, s, busy, request, end, range);
        }
        // A request aimed at this container keeps it from being pinned again while its rows grow,
        // as the pin would pull it off the requested place.
        const bool held = request && rows && rows->growing;

        s.moving = s.user_scrolled || std::fabs(s.momentum_y) > MOMENTUM_STOP ||
                   std::fabs(s.momentum_x) > MOMENTUM_STOP;
        s.user_scrolled = false;
        s.max_y = std::max(range, 0.0);
        if (s.pinned && e.mode == 1) {
            // An offset not yet past the layout's end is held there while rows are busy: with a
            // shown range of 350 and an end of 200, an offset of 200 stays, while one of 300 goes
            // to 350.
            s.y = busy && s.y <= end + 1e-6 ? std::min(s.max_y, end) : s.max_y;
            s.momentum_y = 0;
            s.glide_y_active = false;
        } else if (s.glide_y_active) {
            const double goal = s.target_set ? std::min(s.target, s.max_y) : s.max_y;
            // Already at or past the bottom with the bottom as goal, as when the content shrank,
            // the glide ends without a spring step.
            if (s.y >= s.max_y && goal >= s.max_y) {
                s.y = s.max_y;
                s.glide_y_active = false;
                s.target_set = false;
            } else if (glide(s.y, s.glide_y_velocity, s.glide_y_active, goal, s, dt)) {
                here = true;
            } else {
                s.target_set = false;
            }
        } else {
            here |= coast(s.y, s.momentum_y, s.max_y, k);
        }
        s.y = std::clamp(s.y, 0.0, s.max_y);
        if (e.mode == 1 && !held && std::fabs(s.momentum_y) <= MOMENTUM_STOP) {
            // When the rows show more than the layout will keep, the shown bottom is temporary, so
            // nearness to it is judged with its own tolerance. This step sets the pin but does not
            // release it.
            const bool short_of_layout = busy && end < s.max_y - PIN_TOLERANCE;
            if (s.y >= s.max_y - (short_of_layout ? BUSY_PIN_TOLERANCE : PIN_TOLERANCE))
                s.pinned = true;
        }
        // Kept for bottom_offset, which caps the drawn offset by the same rule as the pinned
        // branch above.
        s.rows_busy = busy;
        s.layout_overflow = end;
        if (e.mode == 1 && e.axes != 1 && grow_time > 0)
            here |= step_slack(rt, e.index, s, grow_time);
        s.moving = s.moving || here;
        moving |= here;
    }
    return moving;
}

// How far the child is drawn from its layout place, less how far the container's bottom is. A
// child laid out at 100 and drawn at 130, with the bottom moved from 500 to 510, gives 20. Empty
// when the scene has no pose for the child.
std::optional<double> child_presented(const RuntimeCore& rt, std::size_t i, std::size_t c, float bottom) {
    const auto pose = rt.scene.presented(rt.nodes[c].stamp);
    if (!pose)
        return std::nullopt;
    return double(pose->rect.y - rt.nodes[c].rect[1]) - double(bottom - rt.nodes[i].rect[3]);
}

std::optional<double> bottom_offset(const RuntimeCore& rt, std::size_t i, float bottom) {
    const Node& box = rt.nodes[i];
    const auto it = rt.scroll_states.find(box.stamp);
    if (it == rt.scroll_states.end() || !it->second.pinned || types::scroll_mode(box) != 1)
        return std::nullopt;
    const ScrollState& s = it->second;
    const auto c = last_live_child(rt, i);
    const auto d = c ? child_presented(rt, i, *c, bottom) : std::nullopt;
    if (!d)
        return std::nullopt;
    std::optional<float> content;
    each_live_child(rt, i, [&](std::size_t j) {
        const Node& child = rt.nodes[j];
        float inset = 0;
        if (const scroll_offset::GrowthRows* g = grows(child) ? tracks::record_of(rt, j) : nullptr)
            inset = std::max(g->pad_bottom - types::content_insets(child)[3], 0.0f);
        content = std::max(content.value_or(child.rect[3] - inset), child.rect[3] - inset);
    });
    // The condition and its 1e-6 match the pinned case in step_scroll; if they differed, the drawn
    // offset could pass the layout's end while the stored one is held at it.
    const double cap = s.rows_busy && s.y <= s.layout_overflow + 1e-6
                           ? s.layout_overflow
                           : std::numeric_limits<double>::infinity();
    if (s.drawn_at_bottom) {
        // `gap` is the empty space below the content. If there is practically none, or the child's
        // displacement makes up for it, the offset follows the content's end and may be negative;
        // otherwise the stored range is used and cut at 0.
        const double gap = double(box.rect[3]) - double(content.value_or(box.rect[3]));
        if (gap <= PIN_TOLERANCE || *d - gap >= -PIN_TOLERANCE)
            return *d + std::min(content_extent(rt, i), cap);
    }
    if (s.max_y <= 0)
        return std::nullopt;
    return std::max(*d + std::min(s.max_y, cap), 0.0);
}

double drawn_offset(const RuntimeCore& rt, std::size_t i, float bottom) {
    const auto it = rt.scroll_states.find(rt.nodes[i].stamp);
    if (it == rt.scroll_states.end() || types::scroll_mode(rt.nodes[i]) == 2)
        return 0;
    const ScrollState& s = it->second;
    if (types::scroll_mode(rt.nodes[i]) != 1 || types::scroll_axes(rt.nodes[i]) == 1)
        return s.y;
    // The slack is added even when the pin is gone and the stored offset is used, so what remains
    // of it runs out gradually. A bottom offset of 170 with slack 30 draws at 200.
    return bottom_offset(rt, i, bottom).value_or(s.y) + double(std::max(s.slack.track.value, 0.0f));
}

void report_scroll_edges(RuntimeCore& rt) {
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const Node& n = rt.nodes[i];
        if (!n.handlers || (!n.handlers->on_scroll_end && !n.handlers->on_scroll_past))
            continue;
        scroll_offset::ScrollState* s = state_of(rt, i);
        if (!s || hit::is_exiting(rt, i))
            continue;
        const std::string key(n.path.view());
        if (n.handlers->on_scroll_end) {
            // Within a point of the bottom counts as the end, so a container with nothing to
            // scroll reports true. The action is pushed on the first look and then on each change.
            const bool at_end = s->y >= s->max_y - 1.0;
            if (s->end_report == 2 || s->end_report != std::uint8_t(at_end)) {
                s->end_report = at_end;
                rt.actions.push(action::ScrollAtEnd{key, at_end});
            }
        }
        if (n.handlers->on_scroll_past) {
            // The threshold is at least the container's height. At height 400 with a setting of
            // 100 it is 400, so with a maximum of 1000 an offset of 650 is not far and one of 550
            // is.
            const double threshold =
                std::max(double(n.handlers->scroll_past_threshold), double(n.rect[3] - n.rect[1]));
            const bool far = s->max_y - s->y > threshold;
            if (s->away_report == 2 || s->away_report != std::uint8_t(far)) {
                s->away_report = far;
                rt.actions.push(action::ScrollPast{key, far});
            }
        }
    }
}

} // namespace quarn::runtime::scroll
