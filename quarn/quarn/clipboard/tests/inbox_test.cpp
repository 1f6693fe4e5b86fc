#include "quarn/quarn/clipboard/service.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn::clipboard::service {
namespace {

// The steps of a drag as the window takes them: "enter 2@1,1" (kind, path count, point).
std::vector<std::string> steps(const std::vector<DropEvent>& drops) {
    static const char* const names[] = {"enter", "move", "drop", "exit"};
    std::vector<std::string> out;
    for (const DropEvent& d : drops)
        out.push_back(std::string(names[int(d.kind)]) + " " + std::to_string(d.paths.size()) + "@" +
                      std::to_string(int(d.x)) + "," + std::to_string(int(d.y)));
    return out;
}

TEST(DropInbox, MovesBetweenTwoTakesBecomeTheLastOneAndNothingElseMerges) {
    using K = DropEvent::Kind;
    Inbox inbox;
    int wakes = 0;
    inbox.connect([&] { ++wakes; });
    inbox.deliver(DropEvent{K::Enter, {"/a", "/b"}, 1, 1});
    for (int i = 2; i <= 5; ++i)
        inbox.deliver(DropEvent{K::Move, {}, float(i), float(i)});
    inbox.deliver(DropEvent{K::Drop, {"/a", "/b"}, 6, 6});
    EXPECT_EQ(steps(inbox.take_drops()),
              (std::vector<std::string>{"enter 2@1,1", "move 0@5,5", "drop 2@6,6"}));
    EXPECT_EQ(wakes, 6) << "every delivery wakes the window";

    // A move taken already isn't merged into: the next take has its own; an exit between two
    // moves keeps both.
    inbox.deliver(DropEvent{K::Enter, {"/c"}, 1, 1});
    inbox.deliver(DropEvent{K::Move, {}, 2, 2});
    EXPECT_EQ(steps(inbox.take_drops()), (std::vector<std::string>{"enter 1@1,1", "move 0@2,2"}));
    inbox.deliver(DropEvent{K::Move, {}, 3, 3});
    inbox.deliver(DropEvent{K::Exit, {}, 3, 3});
    inbox.deliver(DropEvent{K::Enter, {"/c"}, 4, 4});
    inbox.deliver(DropEvent{K::Move, {}, 5, 5});
    EXPECT_EQ(steps(inbox.take_drops()),
              (std::vector<std::string>{"move 0@3,3", "exit 0@3,3", "enter 1@4,4", "move 0@5,5"}));
    EXPECT_TRUE(inbox.take_drops().empty());
}

} // namespace
} // namespace quarn::clipboard::service
