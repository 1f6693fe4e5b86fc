#pragma once
// Launch records of elements travelling along a path from one place in the tree to another:
// the point each left from, turned with the travel's progress into the offset it is painted
// away from its layout place, and into the velocity of that painted place, so a travel can be
// restarted from wherever the element is seen and its own movement on the way is measured.
// The runtime keeps one record for each element in its launched list, from its launch until the
// motion scene lands its path.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarn/geometry/geometry.hpp"
#include "quarn/motion/scene/scene.hpp"

namespace quarn::runtime::flights {

using Vec = std::array<float, 2>;

// A node's travel: its progress per axis, 0 at launch and 1 on arrival, and its velocity.
struct Travel {
    Vec progress{1, 1};
    Vec velocity{};
    bool running = false; // the node has a travel track
};
// The travel of node `id` in the scene; arrived when it has no travel track.
Travel travel_of(const quarn_motion::scene::Scene& scene, std::uint64_t id);

// How far the scene's path carries a travelling node ahead of where it is laid out (its
// layout pose, the frame it would have off the path), and that lead's velocity; zero off a
// path. Unlike the scene's `path_lead` it is there too while the path changes the node's size.
quarn_motion::scene::PathLead drawn_lead(const quarn_motion::scene::Scene& scene, std::uint64_t id);
// Where the scene lays node `id` out, as the painted position a launch record tracks: the
// origin of its frame off any path; none for a node the scene doesn't hold.
std::optional<Vec> laid_out(const quarn_motion::scene::Scene& scene, std::uint64_t id);

struct Launch {
    std::uint64_t key = 0; // the node's motion id
    Vec launch{};          // where it left from, in the space of its painted position
    geometry::Rect rect{}; // the layout rect it travels to
    double last_time = 0;
    const void* token = nullptr; // the frame data the last position was recorded with
    Vec velocity{};              // of the node's own position, per second
    bool has_last = false;
    Vec last{};
};

// The painted place's offset from the layout place, and its velocity.
struct Motion {
    Vec offset{};
    Vec velocity{};
    bool operator==(const Motion&) const = default;
};

// One launch of `Launches::launch_all`.
struct LaunchRequest {
    std::uint64_t key = 0;
    Vec from{};
    geometry::Rect to{};
};

// The travelling nodes in the order they launched, with their ids sorted beside the list: a
// frame asks of every node it paints whether it travels, which a search of the list would make
// a hundred comparisons a node at a hundred travellers.
class Travellers {
  public:
    using const_iterator = std::vector<std::uint64_t>::const_iterator;

    bool contains(std::uint64_t id) const { return std::binary_search(members_.begin(), members_.end(), id); }
    // A node launched already keeps its place.
    void push_back(std::uint64_t id) {
        const auto at = std::lower_bound(members_.begin(), members_.end(), id);
        if (at != members_.end() && *at == id)
            return;
        members_.insert(at, id);
        order_.push_back(id);
    }
    // Drops the nodes `gone` picks, keeping the order of the rest; returns how many went.
    template <class Pred>
    std::size_t erase_if(Pred gone) {
        const std::size_t dropped = std::erase_if(order_, gone);
        if (dropped != 0) {
            members_ = order_;
            std::sort(members_.begin(), members_.end());
        }
        return dropped;
    }
    void clear() {
        order_.clear();
        members_.clear();
    }

    bool empty() const { return order_.empty(); }
    std::size_t size() const { return order_.size(); }
    std::uint64_t operator[](std::size_t i) const { return order_[i]; }
    const std::uint64_t* data() const { return order_.data(); }
    const_iterator begin() const { return order_.begin(); }
    const_iterator end() const { return order_.end(); }

  private:
    std::vector<std::uint64_t> order_;
    std::vector<std::uint64_t> members_; // sorted
};

class Launches {
  public:
    // A new record for a node starting a path travel to layout rect `to`; an older one of the
    // node goes.
    void launch(std::uint64_t key, Vec from, geometry::Rect to = {});
    // `launch` for each request, with one pass over the records for all of them; no two
    // requests may launch one node.
    void launch_all(std::span<const LaunchRequest> requests);
    // The node travels, to layout rect `to`: its layout has not moved since its launch.
    bool heading_to(std::uint64_t key, const geometry::Rect& to) const;
    // Records the node's position `x` at `now` and returns the correction that paints it at
    // launch + p · (x − launch); (0, 0) without a record or a running travel. Velocities are
    // measured only between positions recorded with the same token.
    Vec offset_fix(std::uint64_t key, Vec x, const void* token, double now, const Travel& t);
    static Motion evaluate(const Launch& r, const Travel& t);
    // The motion before a restart; the launch point becomes the last position seen.
    Motion restart(std::uint64_t key, const Travel& t);
    // The motion less the node's own measured velocity: what is left of the travel itself.
    Motion lead(std::uint64_t key, const Travel& t) const;
    bool flying(std::uint64_t key) const;
    // The node's record; none while it has none.
    const Launch* record(std::uint64_t key) const { return find(key); }
    // Keeps, in order, the records of the nodes in `keys`.
    void keep(std::span<const std::uint64_t> keys);

    // What the record knows beyond the scene's own path: its lead less the path's. The scene
    // draws a travelling node along its path from where it left, so the path lead already is
    // the travel's offset and velocity, and the record's lead added to it would count the
    // travel twice. Over the path a record adds where the two disagree (nothing while the path
    // started where the record did and heads where the node is laid out) and the node's own
    // measured movement, which a path doesn't know. Nothing before a position was recorded.
    Motion over_path(std::uint64_t key, const Travel& t, const quarn_motion::scene::PathLead& path) const;

    std::span<const Launch> records() const { return records_; }

  private:
    Launch* find(std::uint64_t key);
    const Launch* find(std::uint64_t key) const;
    void reindex();
    std::vector<Launch> records_;
    std::vector<std::pair<std::uint64_t, std::size_t>> at_; // (key, place in `records_`), sorted
};

// The ids among `ids` whose travel has arrived: the scene's path lead with what the launch
// record adds over it (`Launches::over_path`) is within `tolerance` on both axes, and so is
// its velocity divided by 60. An id without a path or a record has arrived.
std::vector<std::uint64_t> landed_travels(std::span<const std::uint64_t> ids,
                                          const quarn_motion::scene::Scene& scene, const Launches& launches,
                                          float tolerance);

// The flight map's (key, node index) entries as (key, motion id) in the order `order` gives
// the keys. Every key must be in `order`.
std::vector<std::pair<std::string_view, std::uint64_t>>
flight_order(std::span<const std::pair<std::string_view, std::size_t>> flights,
             std::span<const std::uint64_t> ids,
             const std::unordered_map<std::string_view, std::size_t>& order);

} // namespace quarn::runtime::flights
