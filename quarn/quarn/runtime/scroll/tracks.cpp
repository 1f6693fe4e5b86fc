#include "quarn/quarn/runtime/scroll/tracks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quarn/quarn/render/num.hpp"
#include "quarn/quarn/runtime/paint/row_reorder.hpp"
#include "quarn/quarn/text/decorations.hpp"
#include "quarn/quarn/virtual_list/bounds.hpp"

namespace quarn::runtime::tracks {

namespace {

using growth::GrowTrack;
using quarn_motion::scene::Phase;
using scroll_offset::GrowthRows;

bool leaving(const RuntimeCore& rt, const Node& n) {
    return rt.scene.contains(n.stamp) &&
           rt.scene.phase(n.stamp).tag == static_cast<std::uint32_t>(Phase::Leaving);
}

const growth::GrowthSpec* spec_of(const Node& n) {
    return n.settings && n.settings->growth ? &*n.settings->growth : nullptr;
}

bool names_container(const RuntimeCore& rt, std::string_view path) {
    return std::any_of(rt.scroll_to_requests.begin(), rt.scroll_to_requests.end(),
                       [&](const ScrollToRequest& r) { return r.container_key == path; }) ||
           std::any_of(rt.reveal_list.begin(), rt.reveal_list.end(),
                       [&](const RevealRecord& r) { return r.container_key == path; });
}

// A virtual list's rows mount and unmount as it scrolls; they grow only while its scroll
// container shows growth: pinned to its bottom, or holding a kept place or a reveal.
bool shows_growth(const RuntimeCore& rt, std::size_t i) {
    const Node& n = rt.nodes[i];
    if (!n.parent || !rt.virtual_lists.contains(std::string(n.path.view())))
        return true;
    const Node& c = rt.nodes[*n.parent];
    const auto s = rt.scroll_states.find(c.stamp);
    if (s == rt.scroll_states.end())
        return true;
    return s->second.pinned || names_container(rt, c.path.view());
}

float height_of(const Node& n) { return n.rect[3] - n.rect[1]; }

void snap(GrowTrack& t, float to) {
    t.value = to;
    t.goal = to;
    t.velocity = 0;
    t.elapsed = 0;
    t.allowance = 0;
    t.distance = 0;
    t.jump = false;
}

bool at_rest(const GrowTrack& t) {
    return std::fabs(t.value - t.goal) <= growth::REST_DISTANCE &&
           std::fabs(t.velocity) <= growth::REST_SPEED && t.allowance <= growth::REST_ALLOWANCE;
}

// A new goal for a row: the growth starts again from rest; a track with a limit doesn't
// show more than it when shrinking, and jumps when growing past it.
void retarget(GrowTrack& t, float goal) {
    if (at_rest(t))
        t.elapsed = 0;
    t.goal = goal;
    t.distance = std::fabs(goal - t.value);
    t.jump = false;
    if (!t.has_kind())
        return;
    if (goal < t.value && t.value > t.limit) {
        t.value = std::max(t.limit, goal);
        t.distance = std::fabs(goal - t.value);
    } else if (goal > t.value && goal > t.limit) {
        t.jump = true;
        t.jump_target = std::max(t.limit, t.value);
    }
}

// A virtual list mounts and unmounts rows as it scrolls or jumps to reveal one: such rows come
// and go at their full heights. Only a list pinned to its bottom grows its new rows in and
// collapses the ones that left (messages arriving and deleted).
bool grows_in(const RuntimeCore& rt, std::size_t i) {
    const Node& n = rt.nodes[i];
    if (!n.parent || !rt.virtual_lists.contains(std::string(n.path.view())))
        return true;
    const auto s = rt.scroll_states.find(rt.nodes[*n.parent].stamp);
    return s == rt.scroll_states.end() || s->second.pinned;
}

constexpr float NO_CAP = std::numeric_limits<float>::infinity();

// Whether growth element `i` lies in a scroll container pinned to its bottom: there its rows
// grow upward into view from the bottom, and all of that growth is seen.
bool pinned_above(const RuntimeCore& rt, std::size_t i) {
    for (std::optional<std::uint64_t> p = rt.nodes[i].parent; p && *p < rt.nodes.size();
         p = rt.nodes[*p].parent)
        if (const auto s = rt.scroll_states.find(rt.nodes[*p].stamp); s != rt.scroll_states.end())
            return s->second.pinned;
    return false;
}

// The height past which a row's growth can't be seen: where the last frame would have drawn
// its bottom at the bottom of what its clip and the window show. Beyond it the row goes at once.
float cap_of(const LastFrame& last, std::uint64_t id, const GrowTrack& t) {
    const auto d = last.rows.find(id);
    if (d == last.rows.end() || !(t.value > 0.5f) || !(d->second.scale > 0.01f))
        return NO_CAP;
    return t.value + (d->second.visible_bottom - d->second.bottom) / d->second.scale;
}

// The text that streams into row `j`: the last wrapped one in the row that reveals its words.
// A text done revealing streams no more. None when the row has no such text.
const Node* streaming_text(const RuntimeCore& rt, std::size_t j) {
    const Node* last = nullptr;
    for (std::size_t k = j;
         k < rt.nodes.size() && (k == j || (rt.nodes[k].parent && *rt.nodes[k].parent >= j)); ++k) {
        const Node& n = rt.nodes[k];
        if (n.text && n.text->wrap && n.text->reveal >= 0)
            last = &n;
    }
    return last;
}

// How far a row's shown height trails its layout while `text` streams in: a share of the last
// line (0.52 of it when the text has one line, 0.82 with more) as much as that line is still
// empty, so that a line just begun doesn't open at once.
float stream_lag(const RuntimeCore& rt, const Node& text) {
    if (!text.text_cache || !text.text_cache->layout)
        return 0;
    const auto& layout = *static_cast<const text::paragraph::Paragraph*>(text.text_cache->layout.get());
    const std::array<float, 4> insets = types::content_insets(text);
    const float s = std::max(rt.pixel_scale, 1e-4f);
    const float width = (text.rect[2] - text.rect[0] - insets[0] - insets[2]) * s;
    return text::decorations::stream_height_lag(layout, width, s);
}

// Rows that changed places glide from where they were drawn: each moved row's jump is how far
// its top moved up in the stack at the heights the rows show, added to what it still had to
// glide. Without animation every row takes its place at once.
void plan_row_jumps(const RuntimeCore& rt, GrowthRows& g, std::span<const std::uint64_t> old_rows,
                    bool animate) {
    if (!animate) {
        g.jumps.clear();
        return;
    }
    row_reorder::Reorder planned;
    row_reorder::plan_jumps(
        planned, true, old_rows, g.rows,
        [&](std::uint64_t id) -> std::optional<float> {
            const auto t = rt.row_tracks.find(id);
            return t == rt.row_tracks.end() ? std::nullopt
                                            : std::optional<float>(std::max(t->second.value, 0.0f));
        },
        g.gap);
    std::erase_if(g.jumps, [&](const auto& e) {
        return std::find(g.rows.begin(), g.rows.end(), e.first) == g.rows.end();
    });
    for (const auto& [id, offset] : planned.jumps)
        g.jumps[id].offset += offset;
}

void keep_rows(RuntimeCore& rt, std::size_t i, GrowthRows& g, bool at_once, const LastFrame& last) {
    const Node& e = rt.nodes[i];
    std::vector<std::uint64_t> current;
    std::vector<std::size_t> current_nodes;
    // Nodes that left are kept after the built ones: a row that went unseen, already out of
    // the scene, is no row.
    const std::size_t built = std::min(rt.last_build.node_count, rt.nodes.size());
    for (std::size_t j = i + 1; j < built && rt.nodes[j].parent && *rt.nodes[j].parent >= i; ++j)
        if (*rt.nodes[j].parent == i && !leaving(rt, rt.nodes[j])) {
            current.push_back(rt.nodes[j].stamp);
            current_nodes.push_back(j);
        }
    // A virtual list unmounts rows as it scrolls: those go at once, as they come.
    const bool grow_in = !at_once && grows_in(rt, i);
    std::unordered_map<std::uint64_t, std::size_t> at;
    for (std::size_t k = 0; k < current.size(); ++k)
        at.emplace(current[k], k);

    // Rows that stay keep their order; a row that left stays in its place while it collapses,
    // the rows that came before it ahead of it, unless the last frame didn't show it.
    const std::vector<std::uint64_t> old_rows = g.rows;
    std::vector<std::uint64_t> order;
    order.reserve(g.rows.size() + current.size());
    std::size_t next = 0;
    for (const std::uint64_t id : g.rows) {
        if (const auto found = at.find(id); found != at.end()) {
            for (; next <= found->second; ++next)
                order.push_back(current[next]);
            continue;
        }
        const auto t = rt.row_tracks.find(id);
        if (!at_once && grow_in && t != rt.row_tracks.end() && t->second.value > 0.01f &&
            !std::binary_search(last.unseen.begin(), last.unseen.end(), id)) {
            order.push_back(id);
            g.pending_rows.try_emplace(id, rt.time + LEAVE_DELAY);
        } else {
            rt.row_tracks.erase(id);
            g.pending_rows.erase(id);
            g.row_heights.erase(id);
        }
    }
    for (; next < current.size(); ++next)
        order.push_back(current[next]);
    // A row placed before one that stays keeps the later place: drop repeats, first kept.
    std::unordered_set<std::uint64_t> placed;
    std::erase_if(order, [&](std::uint64_t id) { return !placed.insert(id).second; });
    g.rows = std::move(order);

    const std::array<float, 4> insets = types::content_insets(e);
    g.pad_top = insets[1];
    g.pad_bottom = insets[3];
    g.gap = 0;
    g.column = false;
    const layout::NodeId layout_id = types::layout_node_id(e.layout_node);
    if (rt.layout.contains(layout_id)) {
        const layout::Style& style = rt.layout.style(layout_id);
        g.gap = virtual_list::gap_y(style);
        g.column = style.display == layout::Display::Flex && style.flex_wrap == layout::FlexWrap::Nowrap &&
                   style.flex_direction == layout::FlexDirection::Column;
    }

    plan_row_jumps(rt, g, old_rows, !at_once);

    // Rows reflowed to a new width (by more than rounding) take their new heights a moment
    // later, together, once the text has settled into its lines, and have reached them by the
    // window's end; a resized window shows every row at its height at once.
    const float width = e.rect[2] - e.rect[0];
    const bool continuing = g.width >= 0;
    const bool resized = continuing && g.viewport != rt.viewport;
    const bool reflowed = continuing && std::fabs(width - g.width) > REFLOW_WIDTH;
    g.width = width;
    g.viewport = rt.viewport;
    if (at_once) {
        g.heights_time = rt.time;
        g.window_end = -std::numeric_limits<double>::infinity();
    } else if (reflowed) {
        g.heights_time = rt.time + REFLOW_DELAY;
        g.window_end = rt.time + REFLOW_END;
    }
    const double heights_from = std::max(g.heights_time, rt.time);
    // Within a reflow's window rows may shrink to their new lines; outside it a streaming row
    // keeps what it shows.
    const bool floored = !at_once && !resized && rt.time >= g.window_end;

    const growth::GrowthSpec* spec = spec_of(e);
    const bool capped = !at_once && !pinned_above(rt, i);
    for (std::size_t k = 0; k < current.size(); ++k) {
        const std::uint64_t id = current[k];
        const Node& row = rt.nodes[current_nodes[k]];
        float target = std::max(height_of(row), 0.0f);
        g.pending_rows.erase(id);
        auto [t, made] = rt.row_tracks.try_emplace(id);
        // A streaming row trails its layout, and doesn't shrink back below what it shows or
        // heads for while its words come (a new line that wrapped back, a lag that grew).
        if (!at_once)
            if (const Node* text = streaming_text(rt, current_nodes[k])) {
                target = std::max(target - stream_lag(rt, *text), 0.0f);
                if (floored)
                    target = std::max(target, std::min(t->second.value, t->second.goal));
            }
        if (made) {
            t->second.min_duration = spec ? spec->values[5] : 0.0f;
            // A new row grows in from nothing unless it mounts quietly or is only mounted.
            snap(t->second, !grow_in || row.flags.quiet_mount ? target : 0.0f);
        }
        if (resized || (at_once && !made))
            snap(t->second, target);
        t->second.limit = capped ? cap_of(last, id, t->second) : NO_CAP;
        if (!at_once && !resized && std::fabs(target - t->second.goal) > 1e-4f) {
            g.row_heights[id] = target;
            g.heights_time = heights_from;
        } else {
            g.row_heights.erase(id);
        }
    }
    // Rows with new heights or waiting to collapse are busy from this apply on: the scroll
    // step that follows measures the list by what its rows still show.
    g.growing = g.growing || !g.row_heights.empty();
    g.animating = g.animating || !g.row_heights.empty() || !g.pending_rows.empty();
}

// The share of the gap before a row that it still takes: a collapsing row's gap closes with
// it, so that the rows under it don't jump when it goes.
float gap_share(const GrowthRows& g, std::uint64_t r, const GrowTrack& t) {
    if (!g.pending_rows.contains(r) || t.goal > 0 || !(t.distance > 0))
        return 1.0f;
    return std::clamp(t.value / t.distance, 0.0f, 1.0f);
}

// Where growth element `i`'s rows stack from and where the last of them ends, as layout put
// them (relative to the element's top); none while no row is in place.
struct Stack {
    float first_top = 0, last_bottom = 0;
};
std::optional<Stack> stack_of(const RuntimeCore& rt, std::size_t i, const GrowthRows& g) {
    const Node& e = rt.nodes[i];
    std::optional<Stack> out;
    for (const std::uint64_t r : g.rows)
        if (const auto j = rt.id_index.find(r); j != rt.id_index.end() && j->second < rt.nodes.size()) {
            const Node& row = rt.nodes[j->second];
            if (!row.parent || *row.parent != i || leaving(rt, row))
                continue;
            if (!out)
                out = Stack{row.rect[1] - e.rect[1], 0};
            out->last_bottom = row.rect[3] - e.rect[1];
        }
    return out;
}

// Calls `f(row id, track, top)` for each tracked row of `g` as paint stacks them from `top`;
// returns where the last ends. A collapsing row's gap closes with it.
template <class F>
float each_stacked(const RuntimeCore& rt, const GrowthRows& g, float top, F&& f) {
    float y = top;
    bool placed = false;
    for (const std::uint64_t r : g.rows) {
        const auto t = rt.row_tracks.find(r);
        if (t == rt.row_tracks.end())
            continue;
        if (placed)
            y += g.gap * gap_share(g, r, t->second);
        placed = true;
        if (!f(r, t->second, y))
            break;
        y += std::max(t->second.value, 0.0f);
    }
    return y;
}

// The mounted row a virtual list's scroll position holds to, unless the list is pinned to its
// bottom (which holds to the end instead).
std::optional<std::size_t> anchor_row(const RuntimeCore& rt, std::size_t i) {
    const Node& e = rt.nodes[i];
    if (rt.virtual_lists.empty() || !e.parent)
        return std::nullopt;
    const auto v = rt.virtual_lists.find(std::string(e.path.view()));
    if (v == rt.virtual_lists.end() || !v->second.list.anchor)
        return std::nullopt;
    if (const auto s = rt.scroll_states.find(rt.nodes[*e.parent].stamp);
        s != rt.scroll_states.end() && s->second.pinned)
        return std::nullopt;
    const std::string& key = v->second.list.anchor->key;
    for (std::size_t j = i + 1; j < rt.nodes.size() && rt.nodes[j].parent && *rt.nodes[j].parent >= i; ++j)
        if (*rt.nodes[j].parent == i && rt.nodes[j].key == key)
            return j;
    return std::nullopt;
}

} // namespace

float anchor_shift(const RuntimeCore& rt, std::size_t i) {
    const std::optional<std::size_t> a = anchor_row(rt, i);
    const GrowthRows* g = a ? record_of(rt, i) : nullptr;
    const std::optional<Stack> stack = g ? stack_of(rt, i, *g) : std::nullopt;
    if (!stack)
        return 0;
    const std::uint64_t id = rt.nodes[*a].stamp;
    std::optional<float> drawn;
    each_stacked(rt, *g, stack->first_top, [&](std::uint64_t r, const GrowTrack&, float top) {
        if (r == id)
            drawn = top;
        return !drawn;
    });
    if (!drawn)
        return 0;
    // Snapped to the device pixel grid in 1/64ths, as rows are drawn.
    const float s = std::max(rt.pixel_scale, 1e-4f);
    return std::round((rt.nodes[*a].rect[1] - rt.nodes[i].rect[1] - *drawn) * 64 * s) / (64 * s);
}

growth::GrowConfig config_of(const growth::GrowthSpec& spec) {
    return {spec.values[0], spec.values[1], spec.values[2], spec.values[3], spec.values[4]};
}

quarn_motion::spring::Spring spring_of(const growth::GrowthSpec& spec) {
    const float d = spec.duration > 1e-6f && spec.duration < 9999.0f ? spec.duration : 0.32f;
    return quarn_motion::spring::Spring::make(d, 0.0f);
}

float pending_jump(const RuntimeCore& rt, std::size_t i) { return pending_jump(rt, rt.nodes, i); }

float pending_jump(const RuntimeCore& rt, std::span<const Node> nodes, std::size_t i) {
    const std::optional<std::uint64_t> p = nodes[i].parent;
    if (!p || rt.growth_rows.empty() || *p >= nodes.size())
        return 0;
    const auto g = rt.growth_rows.find(nodes[*p].stamp);
    if (g == rt.growth_rows.end() || g->second.jumps.empty())
        return 0;
    const auto j = g->second.jumps.find(nodes[i].stamp);
    return j == g->second.jumps.end() ? 0.0f : j->second.offset;
}

const GrowthRows* record_of(const RuntimeCore& rt, std::size_t i) {
    const auto it = rt.growth_rows.find(rt.nodes[i].stamp);
    return it == rt.growth_rows.end() ? nullptr : &it->second;
}

LastFrame last_frame(const RuntimeCore& rt, std::span<const Node> previous,
                     std::span<const std::uint8_t> unseen) {
    LastFrame out;
    const PaintOutputs& paint = rt.paint;
    if (!rt.flags.unseen_presence || !paint.current || rt.growth_rows.empty())
        return out;
    const bool drawn = paint.nodes.size() == previous.size() && paint.screen.size() == previous.size();
    const float s = std::max(rt.pixel_scale, 1e-4f);
    // Only growth rows are asked about.
    for (std::size_t i = 0; i < previous.size(); ++i) {
        const Node& n = previous[i];
        if (!n.parent || *n.parent >= previous.size() || !spec_of(previous[*n.parent]))
            continue;
        if (i < unseen.size() && unseen[i])
            out.unseen.push_back(n.stamp);
        if (drawn) {
            const std::array<float, 4>& r = paint.screen[i];
            out.rows[n.stamp] = {r[1] + r[3], std::min(paint.nodes[i].clip.w / s, rt.viewport[1]),
                                 paint.nodes[i].scale_y};
        }
    }
    std::sort(out.unseen.begin(), out.unseen.end());
    return out;
}

void keep_growth_rows(RuntimeCore& rt, bool instant, const LastFrame& last) {
    const bool first = rt.apply_count <= 1;
    const bool reduced = rt.scene.reduced_motion();
    bool any = false;
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const Node& n = rt.nodes[i];
        if (!spec_of(n) || leaving(rt, n))
            continue;
        any = true;
        auto [it, made] = rt.growth_rows.try_emplace(n.stamp);
        const bool at_once = made || instant || first || reduced || !shows_growth(rt, i);
        keep_rows(rt, i, it->second, at_once, last);
    }
    if (!any && rt.growth_rows.empty()) {
        rt.row_tracks.clear();
        return;
    }
    std::erase_if(rt.growth_rows, [&](const auto& e) {
        const auto at = rt.id_index.find(e.first);
        return at == rt.id_index.end() || at->second >= rt.nodes.size() || !spec_of(rt.nodes[at->second]);
    });
    std::size_t rows = 0;
    for (const auto& [id, g] : rt.growth_rows)
        rows += g.rows.size();
    if (rt.row_tracks.size() > rows) {
        std::unordered_set<std::uint64_t> kept;
        for (const auto& [id, g] : rt.growth_rows)
            kept.insert(g.rows.begin(), g.rows.end());
        std::erase_if(rt.row_tracks, [&](const auto& e) { return !kept.contains(e.first); });
    }
}

bool step_tracks(RuntimeCore& rt, float dt) {
    if (rt.growth_rows.empty())
        return false;
    // A frame time that is no number adds nothing: a NaN carried on would stop every later step.
    rt.track_carry += render::num::max(dt, 0.0f);
    // A whole number of steps in floats (2 s is 479.99998 steps of 1/240 s) counts whole.
    const float whole = std::floor(rt.track_carry * 240.0f + 1e-3f);
    // An endless frame leaves inf - inf here, which the NaN-ignoring max makes 0.
    rt.track_carry = render::num::max(rt.track_carry - whole * growth::STEP, 0.0f);
    const int n = whole >= static_cast<float>(MAX_STEPS) ? MAX_STEPS : static_cast<int>(whole);
    const bool reduced = rt.scene.reduced_motion();
    bool any = false;
    for (auto& entry : rt.growth_rows) {
        GrowthRows& g = entry.second; // a plain reference: lambdas below capture it
        const auto at = rt.id_index.find(entry.first);
        if (at == rt.id_index.end() || at->second >= rt.nodes.size())
            continue;
        const growth::GrowthSpec* spec = spec_of(rt.nodes[at->second]);
        if (!spec)
            continue;
        const growth::GrowConfig config = config_of(*spec);
        const quarn_motion::spring::Spring spring = spring_of(*spec);
        bool growing = false, animating = false;
        for (std::size_t k = 0; k < g.rows.size(); ++k) {
            const std::uint64_t r = g.rows[k];
            const auto found = rt.row_tracks.find(r);
            if (found == rt.row_tracks.end())
                continue;
            GrowTrack& t = found->second;
            const float before = t.value;
            if (const auto p = g.pending_rows.find(r); p != g.pending_rows.end() && p->second <= rt.time) {
                if (reduced) {
                    t.reset();
                } else if (std::fabs(t.goal) > 1e-4f) {
                    if (at_rest(t))
                        t.elapsed = 0;
                    t.goal = 0;
                    t.distance = std::fabs(t.value);
                    t.jump = false;
                }
                if (t.has_kind()) {
                    if (t.value > 0 && t.value > t.limit) {
                        t.value = std::max(t.limit, 0.0f);
                        t.distance = std::fabs(t.value);
                    } else if (t.value < 0 && t.limit < 0) {
                        t.jump = true;
                        t.jump_target = std::max(t.limit, t.value);
                    }
                }
            }
            const auto height = g.row_heights.find(r);
            // A row that left collapses on its own time, window or not.
            const bool stays = !g.pending_rows.contains(r);
            for (int s = 1; s <= n; ++s) {
                // Sub-steps count from 1: the last starts one step before the carried rest.
                const double when =
                    rt.time - double(rt.track_carry) - double(n - s + 1) * double(growth::STEP);
                if (height != g.row_heights.end() && when >= g.heights_time &&
                    std::fabs(height->second - t.goal) > 1e-4f)
                    retarget(t, height->second);
                if (stays && !reduced && when >= g.heights_time && when < g.window_end)
                    t.step_until(config, static_cast<float>(g.window_end - when));
                else
                    t.step(config, k + 2 == g.rows.size(), spring.duration, spring);
            }
            if (height != g.row_heights.end() && std::fabs(height->second - t.goal) <= 1e-4f)
                g.row_heights.erase(height);
            g.pending_growth += std::max(t.value - before, 0.0f);
            animating = animating || t.moving() || std::fabs(t.value - before) > 1e-5f;
            growing = growing || t.goal > t.value + growth::REST_DISTANCE;
        }
        // Collapsed rows leave with their tracks.
        std::erase_if(g.rows, [&](std::uint64_t r) {
            if (!g.pending_rows.contains(r))
                return false;
            const auto t = rt.row_tracks.find(r);
            if (t != rt.row_tracks.end() && !(t->second.value <= 0.01f && t->second.goal <= 0))
                return false;
            rt.row_tracks.erase(r);
            return true;
        });
        std::erase_if(g.pending_rows, [&](const auto& e) {
            return std::find(g.rows.begin(), g.rows.end(), e.first) == g.rows.end();
        });
        // Rows that moved glide back to their places on the element's spring.
        for (auto it = g.jumps.begin(); it != g.jumps.end();) {
            GrowthRows::Jump& j = it->second;
            for (int s = 0; s < n && !reduced; ++s) {
                const quarn_motion::spring::State next =
                    spring.sample(j.offset, j.velocity, 0.0f, growth::STEP);
                j.offset = next.value;
                j.velocity = next.velocity;
            }
            if (reduced || !std::isfinite(j.offset) ||
                (std::fabs(j.offset) <= growth::REST_DISTANCE &&
                 std::fabs(j.velocity) <= growth::REST_SPEED)) {
                it = g.jumps.erase(it);
            } else {
                animating = true;
                ++it;
            }
        }
        g.growing = !g.row_heights.empty() || growing;
        // A row waiting to collapse still shows its room: the rows are busy, and frames go on
        // until it starts.
        g.animating = !g.row_heights.empty() || !g.pending_rows.empty() || animating;
        any = any || g.animating;
    }
    return any;
}

std::optional<double> rows_extent(const RuntimeCore& rt, std::size_t i) {
    const GrowthRows* g = spec_of(rt.nodes[i]) ? record_of(rt, i) : nullptr;
    if (!g)
        return std::nullopt;
    double sum = 0;
    bool first = true;
    for (const std::uint64_t r : g->rows)
        if (const auto t = rt.row_tracks.find(r); t != rt.row_tracks.end()) {
            sum += double(t->second.value);
            if (!first)
                sum += double(g->gap) * double(gap_share(*g, r, t->second));
            first = false;
        }
    // A virtual list's rows are drawn lower by its anchor shift, and reach as much further.
    return sum + double(g->pad_top) + double(g->pad_bottom) + double(anchor_shift(rt, i));
}

void paint_rows(const RuntimeCore& rt, RowPaint& out) {
    out.any = false;
    if (rt.growth_rows.empty())
        return;
    const std::size_t count = rt.nodes.size();
    out.shift.assign(count, 0.0f);
    out.height.assign(count, -1.0f);
    out.fade.assign(count, -1.0f);
    for (const auto& entry : rt.growth_rows) {
        const GrowthRows& g = entry.second; // a plain reference: the lambda below captures it
        const auto at = rt.id_index.find(entry.first);
        if (!g.column || at == rt.id_index.end() || at->second >= count)
            continue;
        const std::size_t i = at->second;
        const Node& e = rt.nodes[i];
        const growth::GrowthSpec* spec = spec_of(e);
        const auto box = rt.scene.presented(e.stamp);
        if (!spec || !box)
            continue;
        // The rows stack from where layout put the first of them; the element keeps what
        // layout left below its last row. A virtual list is drawn lower by its anchor shift,
        // its rows with it.
        const std::optional<Stack> stack = stack_of(rt, i, g);
        if (!stack)
            continue;
        out.shift[i] = anchor_shift(rt, i);
        const float y =
            each_stacked(rt, g, stack->first_top, [&](std::uint64_t r, const GrowTrack& t, float top) {
                const auto j = rt.id_index.find(r);
                if (j == rt.id_index.end() || j->second >= count || !rt.nodes[j->second].parent ||
                    *rt.nodes[j->second].parent != i)
                    return true;
                if (const auto pose = rt.scene.presented(r)) {
                    const std::size_t k = j->second;
                    const float shown = std::max(t.value, 0.0f);
                    const auto jump = g.jumps.find(r);
                    out.shift[k] = top - (pose->rect.y - box->rect.y) +
                                   (jump == g.jumps.end() ? 0.0f : jump->second.offset);
                    out.height[k] = shown;
                    const float hidden = height_of(rt.nodes[k]) - shown;
                    if (spec->enabled && (hidden > 0.01f || t.goal < shown - 0.01f))
                        out.fade[k] = std::clamp(hidden, 0.0f, ROW_FADE);
                    out.any = true;
                }
                return true;
            });
        // A list stretched past its rows (its free space below them) doesn't shrink while
        // they grow in; one sized by its rows is as tall as they show.
        const float laid = height_of(e);
        const float free = laid - stack->last_bottom - g.pad_bottom;
        const float drawn = laid + (y - stack->last_bottom);
        out.height[i] = free > 0.5f ? std::max(laid, drawn - free) : std::max(drawn, 0.0f);
        out.any = true;
    }
}

} // namespace quarn::runtime::tracks
