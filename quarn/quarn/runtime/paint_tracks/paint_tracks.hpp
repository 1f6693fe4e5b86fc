#pragma once
// Finds last frame's build record of a node. Nodes nearly always come in last frame's order,
// so a cursor answers most lookups; an index by motion id is built only when it misses.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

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

} // namespace quarn::runtime::paint_tracks
