#pragma once
// Finds last frame's build record of a node. Nodes nearly always come in last frame's order,
// so a cursor answers most lookups; an index by motion id is built only when it misses.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "quarn/motion/scene/scene.hpp"

namespace quarn::runtime::paint_tracks {

class LastBuild {
  public:
    // The index of the record carrying `id`; `id_of` reads a record's motion id.
    template <class Records, class IdOf>
    std::optional<std::size_t> find(const Records& records, std::uint64_t id, IdOf id_of) {
        if (cursor_ < records.size() && id_of(records[cursor_]) == id)
            return cursor_++;
        if (!index_) {
            index_.emplace();
            index_->reserve(records.size());
            for (std::size_t i = 0; i < records.size(); ++i)
                index_->emplace(id_of(records[i]), i);
        }
        auto it = index_->find(id);
        if (it == index_->end())
            return std::nullopt;
        cursor_ = it->second + 1;
        return it->second;
    }

    std::size_t cursor() const { return cursor_; }
    bool indexed() const { return index_.has_value(); }

  private:
    std::size_t cursor_ = 0;
    std::optional<std::unordered_map<std::uint64_t, std::size_t>> index_;
};

// Each new node's counterpart in last frame's records, by motion id, in node order.
template <class Nodes, class Records, class IdOf>
std::vector<std::optional<std::size_t>> match_last_build(const Nodes& nodes, const Records& last,
                                                         IdOf id_of) {
    LastBuild finder;
    std::vector<std::optional<std::size_t>> out;
    out.reserve(nodes.size());
    for (const auto& n : nodes)
        out.push_back(finder.find(last, id_of(n), id_of));
    return out;
}

// Whether a paint track of the node's property is running or was just started. A pair the
// scene marked ready counts as running; otherwise, when the value changed, the property starts
// toward the new value with the node's spec for the motion class.
bool ready_from_rest(quarn_motion::scene::Scene& scene, std::uint64_t id, quarn_motion::scene::PropKey key,
                     std::uint8_t motion_class, float value, float previous);

} // namespace quarn::runtime::paint_tracks
