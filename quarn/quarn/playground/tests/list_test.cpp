// Names read off the playground's name lists.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/playground/list.hpp"

namespace list_test {

using namespace quarn::playground::list;

TEST(PlaygroundNames, UpToTheEndMarkerWithoutAbsentEntries) {
    // The marker is distinct from a default-built entry: `{}` is skipped and reading goes on,
    // while the marker stops it.
    const NameEntry end = NameEntry::end_marker();
    struct Case {
        const char* name;
        std::vector<NameEntry> entries;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"a name, an absent entry, a name, the end, a name", {{"a"}, {}, {"b"}, end, {"c"}}, {"a", "b"}},
        {"empty", {}, {}},
        {"starts with the end", {end, {"a"}}, {}},
        {"no end marker", {{}, {"a"}, {}}, {"a"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(collect_names(c.entries), c.names) << c.name;
    // Each list stops at its own marker, so "x" and "y" are left out, yet the first list's marker
    // doesn't keep "b" of the second from following "a".
    const std::vector<NameEntry> leading = {{"a"}, end, {"x"}};
    const std::vector<NameEntry> more = {{}, {"b"}, end, {"y"}};
    EXPECT_EQ(collect_more_names(leading, more), (std::vector<std::string>{"a", "b"}));
}

} // namespace list_test
