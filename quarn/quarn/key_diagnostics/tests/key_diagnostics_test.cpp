/*
 * Checks how duplicate sibling keys are found, renamed and reported. Lists of keys become small
 * trees through row_of; repair then changes a tree in place and returns one note for each renamed
 * key, and the tests compare both the keys left in the tree and the notes. warn_once keeps a
 * record per thread and key, so a test that expects printed output needs a key that no earlier
 * call on its thread has warned about.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "base/hash.hpp"
#include "quarn/quarn/key_diagnostics/quote.hpp"
#include "quarn/quarn/key_diagnostics/repair.hpp"
#include "quarn/quarn/key_diagnostics/tests/fake_el.hpp"

namespace {

using namespace quarn::key_diagnostics;
using quarn::key_diagnostics::testing::FakeAccess;
using quarn::key_diagnostics::testing::FakeEl;
using Keys = std::vector<std::string>;

// "-" stands for a child without a key, the same sign child_keys gives back, so input and expected
// lists can be written alike.
FakeEl row_of(const Keys& keys) {
    FakeEl root = FakeEl::unkeyed();
    for (const auto& k : keys)
        root.children.push_back(k == "-" ? FakeEl::unkeyed() : FakeEl::keyed(k));
    return root;
}

bool unique(const FakeEl& e) {
    std::vector<std::uint64_t> scratch;
    return keys_unique<FakeAccess>(e, scratch);
}

const std::string LOCATION = "unknown (build with debug assertions for source locations)";

std::string message(const std::string& quoted_key, const std::string& quoted_path) {
    return "duplicate sibling key " + quoted_key + " under " + quoted_path + ": first at " + LOCATION +
           ", again at " + LOCATION + "; give siblings unique keys";
}

TEST(KeyDiagnostics, RepairRenamesLaterDuplicates) {
    struct Case {
        Keys keys;
        Keys renamed;
        std::size_t notes;
    };
    // The first holder keeps its key. In the second case a#dup1 is already taken by a later
    // sibling, so the second "a" skips to a#dup2. In the third, "a" and "b" count apart and both
    // start at 1.
    const Case cases[] = {
        {{"a", "a", "a"}, {"a", "a#dup1", "a#dup2"}, 2},
        {{"a", "a", "a#dup1"}, {"a", "a#dup2", "a#dup1"}, 1},
        {{"a", "-", "b", "a", "-", "b"}, {"a", "-", "b", "a#dup1", "-", "b#dup1"}, 2},
        {{"a", "b", "c"}, {"a", "b", "c"}, 0},
        {{"-", "-", "-"}, {"-", "-", "-"}, 0},
    };
    for (const Case& c : cases) {
        FakeEl root = row_of(c.keys);
        const auto notes = repair<FakeAccess>(root);
        EXPECT_EQ(notes.size(), c.notes) << c.keys.size();
        EXPECT_EQ(root.child_keys(), c.renamed);
        EXPECT_TRUE(unique(root));
    }
}

TEST(KeyDiagnostics, DedupKeysOfAFlatList) {
    // r#dup1 at index 2 is taken, so index 1 gets r#dup2 and index 4 gets r#dup3. The result lists
    // each index with the key it had before.
    Keys keys = {"r", "r", "r#dup1", "s", "r"};
    const auto renamed = dedup_keys(keys);
    EXPECT_EQ(keys, (Keys{"r", "r#dup2", "r#dup1", "s", "r#dup3"}));
    EXPECT_EQ(renamed, (std::vector<Renamed>{{1, "r"}, {4, "r"}}));
}

TEST(KeyDiagnostics, PairwiseUpToEightSiblingsAndHashesBeyond) {
    // 8 and 9 lie on either side of the switch from comparing pairs to comparing hashes.
    for (std::size_t n : {2u, 8u, 9u, 40u}) {
        Keys keys;
        for (std::size_t i = 0; i < n; ++i)
            keys.push_back("k" + std::to_string(i));
        // Starts empty, so its size afterwards tells which of the two ways was taken.
        std::vector<std::uint64_t> scratch;
        EXPECT_TRUE(keys_unique<FakeAccess>(row_of(keys), scratch)) << n;
        // Only groups past eight keys go through the scratch hashes.
        EXPECT_EQ(scratch.size(), n > 8 ? n : 0u) << n;
        // Makes the two ends clash, the pair furthest apart: with nine keys, k8 becomes k0.
        keys.back() = keys.front();
        EXPECT_FALSE(unique(row_of(keys))) << n;
    }
    // One keyed among many unkeyed siblings.
    Keys lone(20, "-");
    lone[7] = "x";
    EXPECT_TRUE(unique(row_of(lone)));
}

TEST(KeyDiagnostics, SiblingHashesAreSipHashOfTheKeyAndFF) {
    // Stale values show that the call clears the scratch even when no sibling has a key.
    std::vector<std::uint64_t> scratch = {1, 2, 3};
    const FakeEl unkeyed = row_of({"-", "-"});
    hash_sibling_keys<FakeAccess>(unkeyed.children, unkeyed.cached, scratch);
    EXPECT_TRUE(scratch.empty());
    // An empty key still counts as a key and hashes as the lone 0xff byte, while the unkeyed
    // sibling adds nothing. The second group's hashes follow the first's.
    const FakeEl keyed = row_of({"", "-", "tile-"});
    hash_sibling_keys<FakeAccess>(keyed.children, std::vector<FakeEl>{FakeEl::keyed("b")}, scratch);
    EXPECT_EQ(scratch, (std::vector<std::uint64_t>{base::siphash13("\xff"), base::siphash13("tile-\xff"),
                                                   base::siphash13("b\xff")}));
    // A literal value pins the hash function as well; the comparison above would still pass if
    // siphash13 itself changed.
    EXPECT_EQ(scratch[1], 0xe4642c911a9b9f3aULL);
}

TEST(KeyDiagnostics, VirtualRowsAreExempt) {
    FakeEl list = row_of({"r", "r", "r"});
    list.virtual_rows = true;
    EXPECT_TRUE(unique(list));
    EXPECT_TRUE(repair<FakeAccess>(list).empty());
    EXPECT_EQ(list.child_keys(), (Keys{"r", "r", "r"}));
    // Below the rows the usual rule holds.
    list.children[1].children = row_of({"c", "c"}).children;
    // The exemption covers one level only: row 1 is an ordinary element, so its two "c" children
    // clash.
    EXPECT_FALSE(unique(list));
}

TEST(KeyDiagnostics, MemoPlaceholders) {
    // The cached verdict decides without a walk.
    FakeEl flagged = FakeEl::keyed("m");
    flagged.memo = true;
    // Both flags are needed, since FakeAccess reports the verdict only while memo is set.
    flagged.memo_dup = true;
    flagged.cached = row_of({"x", "x"}).children;
    EXPECT_FALSE(unique(flagged));
    FakeEl trusted = flagged;
    // The cached x, x stay, so the result can change only through the verdict.
    trusted.memo_dup = false;
    EXPECT_TRUE(unique(trusted)) << "no own children: the cached group is not checked";

    // With own children the group is cached children, then own ones.
    FakeEl mixed = FakeEl::keyed("m");
    mixed.memo = true;
    // Each list is unique alone; the clash shows only when both are read as one group.
    mixed.cached = {FakeEl::keyed("a")};
    mixed.children = {FakeEl::keyed("a")};
    EXPECT_FALSE(unique(mixed));

    // Repair expands the placeholder and renames its (now own) children.
    FakeEl root = FakeEl::unkeyed({flagged});
    const auto notes = repair<FakeAccess>(root);
    // Stops the test here on a wrong count, because notes[0] is read next.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].message, message("\"x\"", "\"#0/m\""));
    EXPECT_FALSE(root.children[0].memo);
    EXPECT_TRUE(root.children[0].dup_flag);
    EXPECT_EQ(root.children[0].child_keys(), (Keys{"x", "x#dup1"}));
}

TEST(KeyDiagnostics, NestedPathsNameKeysAndPositions) {
    // A keyed element appears in the path by its key and an unkeyed one by its position. Keyed
    // siblings count towards that position, so the second child is #1.
    FakeEl root = FakeEl::unkeyed(
        {FakeEl::keyed("row", row_of({"c", "c"}).children), FakeEl::unkeyed(row_of({"d", "d"}).children)});
    const auto notes = repair<FakeAccess>(root);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].key, "c");
    EXPECT_EQ(notes[0].message, message("\"c\"", "\"#0/row\""));
    EXPECT_EQ(notes[1].message, message("\"d\"", "\"#0/#1\""));
    EXPECT_EQ(root.children[0].child_keys(), (Keys{"c", "c#dup1"}));
    EXPECT_EQ(root.children[1].child_keys(), (Keys{"d", "d#dup1"}));

    FakeEl keyed_root = FakeEl::keyed("list", row_of({"e", "e"}).children);
    // The path given is that of the element itself and is used as it stands; the key "list" is not
    // added again.
    EXPECT_EQ(repair_at<FakeAccess>(keyed_root, "win/list")[0].message, message("\"e\"", "\"win/list\""));
    // A fresh tree is needed, since the first one has been repaired and has no duplicates left to
    // report.
    FakeEl keyed_again = FakeEl::keyed("list", row_of({"e", "e"}).children);
    EXPECT_EQ(repair<FakeAccess>(keyed_again)[0].message, message("\"e\"", "\"list\""));
}

TEST(KeyDiagnostics, TheWarningLineIsPrintedOncePerThread) {
    FakeEl root = row_of({"row", "row"});
    const auto notes = repair<FakeAccess>(root);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(root.child_keys(), (Keys{"row", "row#dup1"}));
    std::ostringstream err;
    warn_once(notes, err);
    warn_once(notes, err);
    EXPECT_EQ(err.str(), "quarn: duplicate sibling key \"row\" under \"#0\": first at " + LOCATION +
                             ", again at " + LOCATION +
                             "; give siblings unique keys; the later one is renamed row#dupN\n");
    // Another message for the same key is skipped too.
    std::ostringstream again;
    warn_once({{"row", "something else"}}, again);
    EXPECT_EQ(again.str(), "");
    // Another thread keeps its own record.
    std::ostringstream other;
    // The join must come before other is read, and a thread still joinable at its destruction
    // would end the program.
    std::thread([&] { warn_once(notes, other); }).join();
    EXPECT_EQ(other.str(), err.str());
}

TEST(KeyDiagnostics, KeysAndPathsAreEscaped) {
    EXPECT_EQ(quarn::key_diagnostics::quoted("plain"), "\"plain\"");
    EXPECT_EQ(quarn::key_diagnostics::quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(quarn::key_diagnostics::quoted("l1\nl2\r\t"), "\"l1\\nl2\\r\\t\"");
    // ESC and DEL come out as hex code points, and the printable characters between them stay.
    EXPECT_EQ(quarn::key_diagnostics::quoted(std::string("\x1b[31m\x7f", 6)), "\"\\u{1b}[31m\\u{7f}\"");
    EXPECT_EQ(quarn::key_diagnostics::quoted("\u0085é"), "\"\\u{85}é\"");
    EXPECT_EQ(quarn::key_diagnostics::quoted("\xff"), "\"\\x{ff}\"");

    FakeEl root = FakeEl::keyed("p\"ath", row_of({"k\n", "k\n"}).children);
    const auto notes = repair<FakeAccess>(root);
    ASSERT_EQ(notes.size(), 1u);
    // The note holds the raw key; only the message and the printed line escape it.
    EXPECT_EQ(notes[0].key, "k\n");
    EXPECT_EQ(notes[0].message, message("\"k\\n\"", "\"p\\\"ath\""));
    std::ostringstream err;
    warn_once(notes, err);
    EXPECT_TRUE(err.str().ends_with("renamed k\\n#dupN\n")) << err.str();
}

} // namespace
