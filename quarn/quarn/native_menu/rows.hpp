#pragma once
// List steps over a menu of the tree: the titles and actions of a range of its items, and the
// entries made for a list of item descriptions.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarn/quarn/native_menu/tree.hpp"

namespace quarn::native_menu {

// The titles of the items at indices [from, to), in order; indices without an item are
// skipped.
std::vector<std::string> item_titles(const Menu& menu, std::size_t from, std::size_t to);

// For each item at indices [from, to) (indices without one skipped): the name of what choosing
// it does (a program item's id, a standard item's selector, the role of an application-menu
// item), or none for an item that does nothing, kept in place so positions match the items.
std::vector<std::optional<std::string>> item_actions(const Menu& menu, std::size_t from, std::size_t to);

// One entry per description, in order, each made by `build`.
template <class Description, class Build>
std::vector<std::shared_ptr<Entry>> make_items(std::span<const Description> descriptions, Build&& build) {
    std::vector<std::shared_ptr<Entry>> made;
    made.reserve(descriptions.size());
    for (const Description& d : descriptions)
        made.push_back(build(d));
    return made;
}

} // namespace quarn::native_menu
