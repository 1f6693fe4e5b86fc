#pragma once
// The names the playground's list view shows, read off name lists whose entries are a name,
// nothing (a story without a name of its own), or the end of the list.

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarn::playground::list {

struct NameEntry {
    std::optional<std::string> name;
    bool end = false; // the list ends here; entries after it are left over

    static NameEntry end_marker() { return {std::nullopt, true}; }
};

// The names of `entries` up to its end marker, in order; entries without a name are skipped.
inline std::vector<std::string> collect_names(std::span<const NameEntry> entries) {
    std::vector<std::string> names;
    for (const NameEntry& e : entries) {
        if (e.end)
            break;
        if (e.name)
            names.push_back(*e.name);
    }
    return names;
}

// The names of a leading list followed by those of a second one, each read up to its own end.
inline std::vector<std::string> collect_more_names(std::span<const NameEntry> leading,
                                                   std::span<const NameEntry> more) {
    std::vector<std::string> names = collect_names(leading);
    for (std::string& n : collect_names(more))
        names.push_back(std::move(n));
    return names;
}

} // namespace quarn::playground::list
