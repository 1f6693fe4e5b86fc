// Titles and actions read off a range of a menu's items, and entries made from descriptions.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/native_menu/rows.hpp"

namespace rows_test {

using namespace quarn::native_menu;

// Items at 1 and 3 only; 0 and 2 are vacant.
Menu gappy() {
    // resize() fills the list with null pointers, so the vacant places are empty slots, not
    // entries without a title.
    Menu m;
    m.items.resize(4);
    m.items[1] = Entry::item("Open");
    m.items[1]->role = Role::Program;
    m.items[1]->target = std::make_shared<Target>(Target{"open", nullptr});
    m.items[3] = Entry::item("Copy", Role::Standard);
    m.items[3]->row = 3;
    return m;
}

TEST(MenuRows, TitlesAndActionsOfARange) {
    Menu m = gappy();
    m.items.push_back(Entry::item("Heading")); // does nothing when chosen
    m.items.push_back(Entry::item("Quit", Role::Quit));
    struct Case {
        std::size_t from, to;
        std::vector<std::string> titles;
        std::vector<std::optional<std::string>> actions;
    };
    // Ranges are half open and count positions, vacant ones included: with Heading at 4 and Quit
    // at 5, 2..6 skips the empty slot 2 and yields three titles. An end past the list is cut off,
    // and a reversed range is empty. Actions stay in step with titles, so Heading gives nullopt
    // instead of being left out.
    const Case cases[] = {
        {0, 4, {"Open", "Copy"}, {"open", "copy:"}},
        {2, 6, {"Copy", "Heading", "Quit"}, {"copy:", std::nullopt, "quit"}},
        {4, 100, {"Heading", "Quit"}, {std::nullopt, "quit"}},
        {2, 3, {}, {}},
        {3, 1, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(item_titles(m, c.from, c.to), c.titles) << c.from << ".." << c.to;
        EXPECT_EQ(item_actions(m, c.from, c.to), c.actions) << c.from << ".." << c.to;
    }
}

TEST(MenuRows, OneEntryPerDescriptionInOrder) {
    const std::vector<std::string> titles = {"New", "", "Close"};
    // The empty string is this test's own sign for a separator; it still produces an entry, so
    // three descriptions give three items.
    const auto made = make_items(std::span<const std::string>(titles), [](const std::string& t) {
        return t.empty() ? Entry::separator_item() : Entry::item(t);
    });
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0]->title, "New");
    EXPECT_TRUE(made[1]->separator);
    EXPECT_EQ(made[2]->title, "Close");
}

} // namespace rows_test
