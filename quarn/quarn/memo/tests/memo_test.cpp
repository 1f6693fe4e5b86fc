/*
 * Memo passes are tested mostly by counting: a view runs several times over one cache, and the
 * number of times its build functions ran tells hits from misses. `pass` carries the cache from
 * one run to the next, so what an earlier pass stored is what a later one meets, and changing the
 * environment, an input or the seen layout between passes shows what makes an entry stale. Other
 * tests work without a view, on the entry and range tables, on moving ranges into a new node list,
 * and on the flags and placeholders of a single build.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/hash_append.hpp"
#include "quarn/quarn/memo/rebase.hpp"
#include "quarn/quarn/memo/scope.hpp"

namespace {

using namespace quarn;
using el::El;
using memo::Env;
using memo::MemoCache;
using memo::Read;
using memo::Rect;
using memo::Seen;

// One measure pass over `view`; the cache goes back where it came from.
template <class F>
memo::Finished pass(MemoCache& cache, const Env& env, Seen seen, F&& view) {
    // The scope has to be open before the view runs: `memo::cached` is given no cache, so it works
    // on the one that was moved in here.
    memo::Guard g = memo::enter(std::move(cache), env, std::move(seen));
    El root = view();
    memo::Finished f = std::move(g).finish();
    // The record returned keeps its counts and noted reads, but its cache has been moved from;
    // callers look at their own `cache` instead.
    cache = std::move(f.cache);
    return f;
}

// The count rises only when the lambda runs, so a hit leaves `builds` alone. Each build is a row
// with one text child, which lets a test tell a built element from a childless placeholder.
struct Counter {
    int builds = 0;
    El leaf(std::string_view key, std::uint32_t input) {
        return memo::cached(key, input, [&] {
            ++builds;
            return el::row().child(el::text("x"));
        });
    }
};

// Pins the exact bytes behind the environment's hash: 1 + 4 + 1 + 8 + 8 + 16 + 8 + 16 + 1 = 63. A
// field added, dropped, widened or reordered in `env_hash` fails here.
TEST(MemoEnv, TheEnvironmentStreamIsSixtyThreeBytes) {
    Env env;
    env.dark = true;
    env.scale = 2.0f;
    env.reduced_motion = true;
    env.blend = true;
    // Sixteen different numbers, so that hashing the wrong one of the four accents, or its
    // channels in another order, changes the result.
    env.accents = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
    std::string bytes;
    // Copies the values as they lie in memory, so the expected stream has the byte order of the
    // machine the test runs on.
    auto put = [&](const void* p, std::size_t n) { bytes.append(static_cast<const char*>(p), n); };
    const std::uint8_t one = 1;
    const float scale = 2.0f;
    const std::uint64_t two = 2, four = 4;
    put(&one, 1);
    put(&scale, 4);
    put(&one, 1);
    put(&two, 8);
    // Each 4 precedes an accent of four floats, and goes in as eight bytes like the 2 before it.
    put(&four, 8);
    put(env.accents[1].data(), 16); // the dark accent
    put(&four, 8);
    put(env.accents[3].data(), 16); // the dark focus ring
    put(&one, 1);
    ASSERT_EQ(bytes.size(), 63u);
    // Hashing the finished string in one call must give the same value as `env_hash`.
    EXPECT_EQ(memo::env_hash(env), base::siphash13(bytes));
}

TEST(MemoTables, EachEnvironmentChangeMissesEveryEntryOnce) {
    struct Case {
        const char* what;
        std::function<void(Env&)> change;
        bool misses;
    };
    // A default environment is not dark, so accents 0 and 2 are in use here, where the test above
    // with `dark` set uses 1 and 3. Changing the unused pair must leave every entry valid.
    const Case cases[] = {
        {"dark", [](Env& e) { e.dark = true; }, true},
        {"scale", [](Env& e) { e.scale = 1.5f; }, true},
        {"reduced motion", [](Env& e) { e.reduced_motion = true; }, true},
        {"accent", [](Env& e) { e.accents[0][1] = 0.5f; }, true},
        {"focus ring", [](Env& e) { e.accents[2][3] = 0.5f; }, true},
        {"blend", [](Env& e) { e.blend = true; }, true},
        {"the other appearance's accent", [](Env& e) { e.accents[1][0] = 0.9f; }, false},
        {"the other appearance's ring", [](Env& e) { e.accents[3][0] = 0.9f; }, false},
    };
    // A fresh cache and counter for each case keep an earlier change from hiding or causing a
    // miss.
    for (const Case& c : cases) {
        MemoCache cache;
        Counter k;
        auto view = [&] { return el::col().child(k.leaf("a", 1)).child(k.leaf("b", 2)); };
        Env env;
        pass(cache, env, {}, view);
        ASSERT_EQ(k.builds, 2);
        c.change(env);
        pass(cache, env, {}, view);
        // The first pass builds both leaves. A change that counts makes both miss, so 2 + 2 = 4;
        // one that doesn't leaves the count at 2.
        EXPECT_EQ(k.builds, c.misses ? 4 : 2) << c.what;
        pass(cache, env, {}, view);
        // The entries rebuilt in the second pass must be stored under the new environment, or this
        // third pass would build them again and reach 6.
        EXPECT_EQ(k.builds, c.misses ? 4 : 2) << c.what << ": once only";
    }
}

TEST(MemoTables, InputsDecideHits) {
    MemoCache cache;
    Counter k;
    std::uint32_t input = 1;
    // `input` is captured by reference, so setting it between passes changes what the same view
    // asks for.
    auto view = [&] { return k.leaf("a", input); };
    const memo::Finished first = pass(cache, {}, {}, view);
    EXPECT_EQ(first.misses, 1u);
    const memo::Finished again = pass(cache, {}, {}, view);
    EXPECT_EQ(again.hits, 1u);
    input = 2;
    pass(cache, {}, {}, view);
    // The first pass builds, the second hits, and the third misses because the key is the same but
    // the input is now 2: two builds over three passes.
    EXPECT_EQ(k.builds, 2);
}

// Raw bytes as an input record's whole hash stream.
struct RawInput {
    std::string bytes;
};
// Neither a length nor a terminator is written, so the stream is exactly as long as the string and
// the test picks its length to the byte.
void hash_append(base::SipHasher& h, const RawInput& r) { h.write(r.bytes); }

TEST(MemoTables, AnInputHitsOnlyWhenEveryByteOfItsStreamIsTheSame) {
    // A hit compares a short input's hash stream as it stands instead of finishing its hash:
    // every byte must count, a stream that only gains a zero byte is another input, and
    // streams longer than an entry keeps, or than the hasher's block, compare by hash.
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 31u, 32u, 33u, 63u, 64u, 65u, 100u}) {
        MemoCache cache;
        int builds = 0;
        RawInput in{std::string(n, 'k')};
        // Both lambdas capture by reference: the edits to `in.bytes` below reach the next pass
        // without making a new view.
        auto view = [&] {
            return memo::cached("a", in, [&] {
                ++builds;
                return el::row();
            });
        };
        pass(cache, {}, {}, view);
        pass(cache, {}, {}, view);
        // The second pass must hit, also for n = 0, where the input's stream is empty.
        ASSERT_EQ(builds, 1) << n;
        // One build is on the count when the loop starts. Each byte adds two, one for the change
        // and one for the way back: byte 0 gives 2 and 3, byte 1 gives 4 and 5.
        for (std::size_t i = 0; i < n; ++i) {
            // Flips the lowest bit only, 'k' to 'j', the smallest change a byte can have; the same
            // operation further down restores it.
            in.bytes[i] ^= 1;
            pass(cache, {}, {}, view);
            EXPECT_EQ(builds, 2 + 2 * static_cast<int>(i)) << n << ", byte " << i << " changed";
            in.bytes[i] ^= 1;
            pass(cache, {}, {}, view);
            // Going back misses as well, since the changed input replaced the entry of "a" and the
            // earlier build is not kept beside it.
            EXPECT_EQ(builds, 3 + 2 * static_cast<int>(i)) << n << ", byte " << i << " back";
        }
        // 1 + 2n builds by now, so the checks below count from here instead of from a fixed
        // number.
        const int before = builds;
        // Grows the stream by one zero byte, from 7 to 8 for example. A comparison that padded
        // short streams with zeros and ignored the length would wrongly hit.
        in.bytes.push_back('\0');
        pass(cache, {}, {}, view);
        EXPECT_EQ(builds, before + 1) << n << ", a zero byte more";
        pass(cache, {}, {}, view);
        EXPECT_EQ(builds, before + 1) << n << ", then unchanged";
    }
}

TEST(MemoTables, AReadyHashAndTheRecordItCameFromMeetTheSameEntry) {
    // An entry stored from a record keeps its stream and its hash; one stored from a ready hash
    // only the hash. Either way of asking must hit the other's entry when the input is the
    // same, and miss it when it is not.
    struct Case {
        // `ready_first` picks the call that stores the entry and `ready_then` the call that looks
        // it up; `same` says whether both use equal inputs.
        bool ready_first, ready_then, same;
    };
    const Case cases[] = {
        {false, true, true},
        {true, false, true},
        {false, true, false},
        {true, false, false},
    };
    // The ready hash is made with a default hasher over the same `hash_append` stream, which is
    // what lets it meet the hash of an entry stored from the record.
    auto hash_of = [](const RawInput& r) {
        base::SipHasher h;
        hash_append(h, r);
        return h.finish();
    };
    for (const Case& c : cases) {
        MemoCache cache;
        int builds = 0;
        auto build = [&] {
            ++builds;
            return el::row();
        };
        const RawInput first{"due in 3d"};
        // Both texts are nine bytes long and differ in one digit, so the length alone can't tell
        // them apart.
        const RawInput then{c.same ? "due in 3d" : "due in 4d"};
        pass(cache, {}, {}, [&] {
            return c.ready_first ? memo::cached_hash("a", hash_of(first), build)
                                 : memo::cached("a", first, build);
        });
        pass(cache, {}, {}, [&] {
            return c.ready_then ? memo::cached_hash("a", hash_of(then), build)
                                : memo::cached("a", then, build);
        });
        // Equal inputs must build once whichever way they were asked for; different ones build a
        // second time.
        EXPECT_EQ(builds, c.same ? 1 : 2) << c.ready_first << c.ready_then << c.same;
    }
}

TEST(MemoTables, HitsFindTheirOwnBuildWhateverOrderTheViewAsksIn) {
    // A lookup first tries the entry that followed the last hit in the previous pass: when the
    // view asks in another order, or a key in between changed, each key must still find its
    // own build. Keys of one length that differ in one byte make a careless guess visible.
    MemoCache cache;
    Counter k;
    std::vector<std::string> keys;
    // The numbers run from 10 to 49, so each key has seven characters.
    for (int i = 0; i < 40; ++i)
        keys.push_back("tile-" + std::to_string(10 + i));
    std::vector<std::uint32_t> inputs(keys.size(), 1);
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // The build each key was given in the latest pass, by address. A hit hands out the stored
    // build again, so an equal address means the key found its own entry and not a neighbour's.
    std::vector<const el::Built*> seen(keys.size());
    auto view = [&] {
        El root = el::col();
        for (std::size_t i : order) {
            El e = k.leaf(keys[i], inputs[i]);
            // Has to be read before `e` is moved into the root on the next line.
            seen[i] = e.memo_built.get();
            root = std::move(root).child(std::move(e));
        }
        return root;
    };
    pass(cache, {}, {}, view);
    pass(cache, {}, {}, view); // every entry learns its follower
    // Taken after the second pass, in which every key hit, as the reference for the cases below.
    const std::vector<const el::Built*> own = seen;

    struct Case {
        const char* what;
        std::function<void()> change;
        std::uint64_t misses;
    };
    // The cases run in this order on one cache, and each starts from the order and the followers
    // the case before it left. Moving or removing one changes what the next one tests.
    const std::vector<Case> cases = {
        {"the same order", [] {}, 0},
        {"reversed", [&] { std::reverse(order.begin(), order.end()); }, 0},
        {"every second key skipped",
         [&] {
             // Leaves keys 0, 2, 4 .. 38, so the key that followed each hit last time is now never
             // the one asked for.
             std::vector<std::size_t> half;
             for (std::size_t i = 0; i < keys.size(); i += 2)
                 half.push_back(i);
             order = half;
         },
         0},
        {"back to the full order",
         [&] {
             // The resize only makes room, and the loop then writes every index again. The keys
             // skipped in the case before must still hit: a pass that doesn't ask for an entry
             // does not remove it.
             order.resize(keys.size());
             for (std::size_t i = 0; i < order.size(); ++i)
                 order[i] = i;
         },
         0},
        {"the first and last swapped", [&] { std::swap(order.front(), order.back()); }, 0},
        {"one input changed", [&] { inputs[7] = 2; }, 1},
    };
    for (const Case& c : cases) {
        c.change();
        const int before = k.builds;
        const memo::Finished f = pass(cache, {}, {}, view);
        EXPECT_EQ(f.misses, c.misses) << c.what;
        // Counts the keys asked for and not the keys that exist: 20 hits for the halved order, 39
        // when one of 40 inputs changed.
        EXPECT_EQ(f.hits, order.size() - c.misses) << c.what;
        EXPECT_EQ(k.builds - before, static_cast<int>(c.misses)) << c.what;
        for (std::size_t i : order) {
            // Key 7 is left out only in the case that changes its input, where it rightly has a
            // new build.
            if (i != 7 || c.misses == 0) {
                EXPECT_EQ(seen[i], own[i]) << c.what << ": " << keys[i];
            }
        }
    }
}

// The input is the constant 0 throughout, so a second build can come only from the layout read
// that was recorded with the entry.
TEST(MemoReads, RectsHoldWithinHalfAPoint) {
    struct Case {
        float moved;
        bool holds;
    };
    // Half a point is the limit and still holds. 10 + 0.5 is exact as a float, so the second case
    // tests the boundary itself; the last one checks that a move to the left counts as much as one
    // to the right.
    const Case cases[] = {{0.0f, true}, {0.5f, true}, {0.51f, false}, {-0.51f, false}};
    for (const Case& c : cases) {
        MemoCache cache;
        int builds = 0;
        auto view = [&] {
            return memo::cached("a", std::uint32_t{0}, [&] {
                ++builds;
                // Records that this build depended on "target" being at this place; the next pass
                // compares it with what `seen` says then.
                memo::read_layout("target", Rect{10, 10, 100, 20});
                return el::row();
            });
        };
        Seen seen;
        seen.rects["target"] = Rect{10, 10, 100, 20};
        pass(cache, {}, seen, view);
        // Only `x` moves, and nothing the view itself touches changes.
        seen.rects["target"] = Rect{10 + c.moved, 10, 100, 20};
        const memo::Finished f = pass(cache, {}, seen, view);
        EXPECT_EQ(builds, c.holds ? 1 : 2) << c.moved;
        if (c.holds) {
            // A hit notes the read for the runtime.
            ASSERT_EQ(f.noted.size(), 1u);
            EXPECT_EQ(f.noted[0].key, "target");
        }
    }
}

// Asks `Seen::holds` directly, without a pass: each read carries the value a build saw, and `seen`
// holds the present one.
TEST(MemoReads, SeenHoldsEachKind) {
    Seen seen;
    seen.rects["a"] = Rect{0, 0, 10, 10};
    // The caret is filed under a path, and a read that names "editor" meets it as one of the
    // path's parts.
    seen.caret = {{"#0/editor/#1", Rect{1, 2, 1, 14}}};
    seen.selection = std::make_shared<const memo::Rects>(memo::Rects{{0, 0, 5, 5}});
    // Ignores everything but the width, so its verdict differs from the half-point rule in both
    // directions. It captures nothing, which lets it convert to a plain function pointer.
    runtime::layout_read::CompareFn same_width = [](const void*, const Rect& a, const Rect& b) {
        return a.width == b.width;
    };
    struct Case {
        const char* what;
        Read read;
        bool holds;
    };
    // An absent rect and a zero `Rect{}` are different answers, so a read that goes from one to
    // the other fails. The caret has no tolerance: a move of 0.1 fails, where the selection's 0.4
    // still holds. With a comparator, 50, 50, 10, 99 matches "a" because both are 10 wide, while a
    // width of 11 does not, and a rect missing on one side fails.
    const Case cases[] = {
        {"absent both", Read::rect_of("none", std::nullopt), true},
        {"absent now", Read::rect_of("none", Rect{}), false},
        {"present now", Read::rect_of("a", std::nullopt), false},
        {"caret exact", Read::caret("editor", Rect{1, 2, 1, 14}), true},
        {"caret moved a little", Read::caret("editor", Rect{1.1f, 2, 1, 14}), false},
        {"caret of another element", Read::caret("other", std::nullopt), true},
        {"comparator ignores the move",
         Read::with("a", runtime::layout_read::Read::compare(same_width, nullptr), Rect{50, 50, 10, 99}),
         true},
        {"comparator sees the width",
         Read::with("a", runtime::layout_read::Read::compare(same_width, nullptr), Rect{0, 0, 11, 10}),
         false},
        {"comparator with one side absent",
         Read::with("none", runtime::layout_read::Read::compare(same_width, nullptr), Rect{}), false},
        {"selection", Read::selection_of(std::make_shared<const memo::Rects>(memo::Rects{{0.4f, 0, 5, 5}})),
         true},
        {"selection of another length", Read::selection_of(std::make_shared<const memo::Rects>()), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(seen.holds(c.read), c.holds) << c.what;
}

// A key names one entry, so two uses in one pass can't both be served from it, even with equal
// inputs.
TEST(MemoTables, AKeyTwiceInOnePassIsBuiltFreshTheSecondTime) {
    MemoCache cache;
    Counter k;
    std::vector<std::string> seen_keys;
    auto view = [&] { return el::col().child(k.leaf("dup", 1)).child(k.leaf("dup", 1)); };
    // Declared outside the block so that the elements can be examined after the guard is gone;
    // `pass` would drop the root, so the scope is opened by hand here.
    El root;
    {
        memo::Guard g = memo::enter(std::move(cache), {}, {});
        root = view();
        cache = std::move(g).finish().cache;
    }
    EXPECT_EQ(k.builds, 2);
    ASSERT_EQ(root.children_.size(), 2u);
    EXPECT_TRUE(root.children_[0].memo_built);  // cached: a placeholder
    EXPECT_FALSE(root.children_[1].memo_built); // built fresh, never cached
    // The row's own text child is present, which a placeholder would not show.
    EXPECT_EQ(root.children_[1].children_.size(), 1u);
    // Next pass the first occurrence hits.
    const memo::Finished f = pass(cache, {}, {}, view);
    EXPECT_EQ(f.hits, 1u);
    // The first occurrence hits and the second is built fresh again, in this pass and in later
    // ones: 2 + 1 = 3.
    EXPECT_EQ(k.builds, 3);
}

TEST(MemoTables, KeysNestUnderTheEnclosingMemo) {
    MemoCache cache;
    Counter k;
    auto view = [&] {
        // The leaf asks for "row" while "list" is being built, so its entry is filed as
        // "list/row". The same short key under two different memos therefore doesn't collide.
        return memo::cached("list", std::uint32_t{1}, [&] { return el::col().child(k.leaf("row", 1)); });
    };
    pass(cache, {}, {}, view);
    EXPECT_TRUE(cache.entries.contains("list"));
    EXPECT_TRUE(cache.entries.contains("list/row"));
    EXPECT_FALSE(cache.entries.contains("row"));
}

// When an outer memo hits, its build function doesn't run and the inner keys are not asked for.
// They must still count as used, or `keep_since` would remove entries that the reused outer build
// relies on.
TEST(MemoTables, AMemoInsideAReusedOneSurvivesKeepSince) {
    MemoCache cache;
    Counter k;
    const std::uint32_t outer = 1;
    bool show_outer = true;
    auto view = [&] {
        if (!show_outer)
            return k.leaf("list/row", 1); // the inner key, called on its own
        return memo::cached("list", outer, [&] { return el::col().child(k.leaf("row", 1)); });
    };
    // The generation the coming pass will have, so it must be read before that pass runs.
    const std::uint64_t g1 = cache.generation + 1;
    pass(cache, {}, {}, view);
    cache.keep_since(g1);
    const std::uint64_t g2 = cache.generation + 1;
    pass(cache, {}, {}, view); // "list" hits; "list/row" is only reached through it
    cache.keep_since(g2);
    EXPECT_TRUE(cache.entries.contains("list/row"));
    // Only leaves are counted, so the build of "list" itself doesn't show: the leaf was built
    // once, in the first pass.
    EXPECT_EQ(k.builds, 1);
    // ... and hits later on its own.
    show_outer = false;
    // The full key asked for at the top level meets the entry that was stored from inside "list",
    // so nothing is built.
    pass(cache, {}, {}, view);
    EXPECT_EQ(k.builds, 1);
    show_outer = true;

    // keep_since with a generation no pass reached yet removes nothing.
    cache.keep_since(cache.generation + 5);
    EXPECT_EQ(cache.entries.size(), 2u);
    EXPECT_TRUE(outer);
}

TEST(MemoTables, WithoutAPassEverythingBuildsAndNothingIsRecorded) {
    EXPECT_FALSE(memo::in_pass());
    Counter k;
    // The same key and input twice, with no scope open: both calls run the build function, and
    // neither is treated as a duplicate.
    El a = k.leaf("a", 1);
    El b = k.leaf("a", 1);
    EXPECT_EQ(k.builds, 2);
    EXPECT_FALSE(a.memo_built);
    // The key is put on the element even when nothing is cached.
    EXPECT_EQ(a.key_, "a");
    memo::read_layout("x", Rect{}); // nothing open: nothing happens
}

TEST(MemoTables, ClearDropsEntriesAndRangesButNotTheGeneration) {
    MemoCache cache;
    Counter k;
    pass(cache, {}, {}, [&] { return k.leaf("a", 1); });
    // Indexing creates the range, so there is something for `clear` to drop.
    cache.ranges[1] = {};
    cache.kept_nodes = 9;
    cache.clear();
    EXPECT_TRUE(cache.entries.empty());
    EXPECT_TRUE(cache.ranges.empty());
    EXPECT_EQ(cache.kept_nodes, 0u);
    // The one pass above brought the generation to 1, and clearing must not take it back.
    EXPECT_EQ(cache.generation, 1u);
}

// Enough keys that probe runs meet and the index grows several times; every key must be
// found again after growth, replacement and a bulk erase.
TEST(MemoTables, TheEntryTableFindsEveryKeyThroughGrowthReplaceAndErase) {
    memo::EntryTable t(0x1234);
    // An entry with only a key and a stamp. The stamp is the key's number, which lets the bulk
    // erase choose entries by it.
    auto entry = [](const std::string& k, std::uint64_t stamp) {
        memo::MemoEntry e;
        e.key = std::make_shared<const std::string>(k);
        e.stamp = stamp;
        return e;
    };
    constexpr std::uint64_t N = 3000;
    for (std::uint64_t i = 0; i < N; ++i)
        t.put(entry("tile-" + std::to_string(i), i));
    EXPECT_EQ(t.size(), N);
    // The size must stay at 3000, and a later lookup must give the new stamp and not the old one.
    t.put(entry("tile-7", 70000)); // replaces
    EXPECT_EQ(t.size(), N);
    ASSERT_TRUE(t.find("tile-7"));
    EXPECT_EQ(t.find("tile-7")->stamp, 70000u);
    // Near misses: a prefix shared by every key, and the number just after the last one.
    EXPECT_FALSE(t.contains("tile-"));
    EXPECT_FALSE(t.contains("tile-3000"));

    // 0 to 2999 holds 1000 multiples of three. "tile-7" now has the stamp 70000, which leaves 1
    // when divided by three, so it stays.
    EXPECT_EQ(t.erase_if([](const memo::MemoEntry& e) { return e.stamp % 3 == 0; }), 1000u);
    // Goes over the erased keys too: they must be gone, and the erase must not have cut the way to
    // a key that shared a probe run with them.
    for (std::uint64_t i = 0; i < N; ++i) {
        const memo::MemoEntry* e = t.find("tile-" + std::to_string(i));
        const bool kept = i == 7 || i % 3 != 0;
        ASSERT_EQ(e != nullptr, kept) << i;
        if (e) {
            EXPECT_EQ(*e->key, "tile-" + std::to_string(i));
        }
    }
    t.put(entry("tile-3", 3)); // a key that went comes back
    EXPECT_TRUE(t.contains("tile-3"));
    t.clear();
    EXPECT_TRUE(t.empty());
    EXPECT_FALSE(t.contains("tile-1"));
}

// Ranges by `Built` identifier: found again after growth, after a bulk erase that also
// moves the ranges it keeps, and after a clear.
TEST(MemoTables, TheRangeTableFindsEveryBuildThroughGrowthAndErase) {
    memo::RangeTable t;
    constexpr std::uint64_t N = 3000;
    // Identifiers seven apart leave gaps between them: `id(0) + 1` is 4, which belongs to no
    // range.
    auto id = [](std::uint64_t i) { return i * 7 + 3; };
    for (std::uint64_t i = 0; i < N; ++i)
        t[id(i)].start = i;
    EXPECT_EQ(t.size(), N);
    t[id(5)].count = 4; // an existing range, not a new one
    EXPECT_EQ(t.size(), N);
    EXPECT_EQ(t.find(id(5))->start, 5u);
    EXPECT_FALSE(t.contains(id(0) + 1));

    // The predicate changes each item as it judges it. Adding 100 keeps the parity, so the 1500
    // ranges with an odd start go, and those that stay must carry the change with them: a start of
    // 4 becomes 104. An item visited twice would show 204.
    EXPECT_EQ(t.erase_if([](memo::RangeTable::Item& item) {
        item.second.start += 100;
        return item.second.start % 2 == 1;
    }),
              N / 2);
    for (std::uint64_t i = 0; i < N; ++i) {
        const memo::Range* r = t.find(id(i));
        ASSERT_EQ(r != nullptr, i % 2 == 0) << i;
        if (r) {
            EXPECT_EQ(r->start, i + 100) << i;
        }
    }
    // The count of 4 was given to the neighbour `id(5)`, which was erased. It must not have ended
    // up on a range that was moved.
    EXPECT_EQ(t.find(id(4))->count, 0u);
    // A hint left by a lookup before the erase points at another range now: the index serves,
    // and the hint follows.
    std::uint32_t hint = 0;
    ASSERT_EQ(t.find(id(N - 2), hint)->start, N - 2 + 100);
    const std::uint32_t at = hint;
    EXPECT_EQ(t.find(id(N - 2), hint), t.find(id(N - 2)));
    EXPECT_EQ(hint, at);
    // A copy of a hint that fits `id(N - 2)`, used for another identifier: the lookup must check
    // what it points at, find the right range and correct the hint.
    std::uint32_t stale = at;
    EXPECT_EQ(t.find(id(2), stale)->start, 102u);
    EXPECT_NE(stale, at);
    // Far beyond the table's 1500 ranges, and asked with an erased identifier: the hint must be
    // checked against the size before it is used, and the answer is still none.
    std::uint32_t past_end = 1u << 30;
    EXPECT_EQ(t.find(id(1), past_end), nullptr);
    t[id(1)].start = 1; // an identifier that went comes back
    EXPECT_EQ(t.find(id(1))->start, 1u);
    t.clear();
    EXPECT_TRUE(t.empty());
    EXPECT_FALSE(t.contains(id(2)));
    // A cleared table must take new ranges, with nothing of the old index in the way.
    t[id(2)].start = 2;
    EXPECT_EQ(t.find(id(2))->start, 2u);
}

// Ranges of the last list moved into a new one: each goes with the record that holds it, reads
// its end stamps again when it was taken under another path, and goes when nothing holds it.
TEST(MemoTables, RangesMoveWithTheRecordThatHoldsThemOrGo) {
    // The new list: node k has stamp 1000 + k.
    std::vector<runtime::Node> nodes(40);
    // A stamp gives away the index of the node it was read from: 1034 can only come from node 34.
    for (std::size_t k = 0; k < nodes.size(); ++k)
        nodes[k].stamp = 1000 + k;
    // `start` and `count` place a range in the old list; the last three fields are what it must
    // have in the new one, and are not looked at when `kept` is false.
    struct Case {
        const char* what;
        std::uint64_t start, count;
        bool kept;
        std::uint64_t new_start, first, last;
    } cases[] = {
        {"inside a record under its path: moved, stamps kept", 12, 3, true, 22, 1, 2},
        {"a whole record under another path: stamps read again", 0, 5, true, 30, 1030, 1034},
        {"at the end of a run of two ranges", 16, 4, true, 26, 1, 2},
        {"across a record's end", 8, 4, false, 0, 0, 0},
        {"in no record", 25, 2, false, 0, 0, 0},
    };
    // A range moves by its record's offset: start 12 in the record 10 to 19 becomes 12 - 10 + 20 =
    // 22. Start 16 with four nodes ends exactly at that record's end and still fits. Old nodes 8
    // to 11 lie only partly in it, so that range goes. The old starts descend while the new ones
    // ascend, so the records are not in old order.
    const memo::ReusedRange records[] = {
        {.new_start = 20, .old_start = 10, .count = 10, .path_matched = 1, .taken = 1, .ranges = 2},
        {.new_start = 30, .old_start = 0, .count = 5, .path_matched = 0, .taken = 1, .ranges = 1},
    };
    memo::RangeTable t;
    // No node has the stamps 1 and 2, so finding them afterwards proves they were kept, and 1030
    // and 1034 prove they were read from new nodes 30 and 34.
    for (std::size_t k = 0; k < std::size(cases); ++k)
        t[k] = memo::Range{cases[k].start, cases[k].count, 1, 2, {}, {}};
    memo::rebase_ranges(t, records, nodes);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        const memo::Range* r = t.find(k);
        ASSERT_EQ(r != nullptr, c.kept) << c.what;
        if (!r)
            continue;
        EXPECT_EQ(r->start, c.new_start) << c.what;
        EXPECT_EQ(r->count, c.count) << c.what;
        EXPECT_EQ(r->first_stamp, c.first) << c.what;
        EXPECT_EQ(r->last_stamp, c.last) << c.what;
    }
}

TEST(MemoBuilt, FlagsOfTheBody) {
    struct Case {
        const char* what;
        std::function<El()> make;
        bool inert;
        bool duplicates;
        bool focused;
    };
    // An element with a bound input, focused or not: either kind keeps a build from being inert,
    // but only the focused one sets the body's focus flag.
    auto input = [](bool focused) {
        El e = el::row();
        e.input = std::make_unique<el::BoundInput>();
        e.input->edit.focused = focused;
        return e;
    };
    // The cases a level down check that the flags cover all descendants and not just direct
    // children. Repeated keys, inputs, anchors and aspects each make the build not inert.
    const Case cases[] = {
        {"plain", [] { return el::col().child(el::text("a")).child(el::row()); }, true, false, false},
        {"repeated keys", [] { return el::col().child(el::row().key("k")).child(el::row().key("k")); }, false,
         true, false},
        {"repeated keys a level down",
         [] { return el::col().child(el::col().child(el::row().key("k")).child(el::row().key("k"))); }, false,
         true, false},
        {"an input", [&] { return el::col().child(input(false)); }, false, false, false},
        {"a focused input", [&] { return el::col().child(el::col().child(input(true))); }, false, false,
         true},
        {"an anchored child",
         [] {
             return el::col().child(el::row().anchor("a", el::AnchorSide::Above, el::AnchorAlign::Start, 0));
         },
         false, false, false},
        {"an aspect child",
         [] {
             El c = el::row();
             c.cold_mut().aspect = 1.5f;
             return el::col().child(std::move(c));
         },
         false, false, false},
    };
    for (const Case& c : cases) {
        // The root's key comes back on its own beside the build.
        auto [built, key] = memo::new_built(c.make().key("root"), 2.0f);
        EXPECT_EQ(key, "root") << c.what;
        EXPECT_EQ(built->inert, c.inert) << c.what;
        EXPECT_EQ(built->body->has_duplicate_keys != 0, c.duplicates) << c.what;
        EXPECT_EQ(built->body->has_focused_input != 0, c.focused) << c.what;
        // The children now belong to the shared body, so the element kept beside it must have none
        // left.
        EXPECT_TRUE(built->element.children_.empty()) << c.what;
    }
}

TEST(MemoBuilt, PlaceholdersShareTheBodyAndExpandBack) {
    auto [built, key] = memo::new_built(el::col().child(el::text("a")).child(el::text("b")), 1.0f);
    // Plain texts get their layout keys while they are cached.
    EXPECT_TRUE(built->body->children[0].text->layout_key);
    El p = memo::placeholder(built, "k");
    EXPECT_EQ(el::memo_body_of(p), built->body.get());
    EXPECT_EQ(built->body.strong_count(), 1u); // the build's count alone: a placeholder adds none
    EXPECT_TRUE(p.children_.empty());
    EXPECT_EQ(p.descendants, 2u); // the cached children still count
    // Adding a child makes the element differ from the cached build: two cached descendants plus
    // its own make three.
    p = std::move(p).child(el::text("own"));
    EXPECT_FALSE(p.memo_built); // a placeholder that gains a child is no longer one
    EXPECT_EQ(p.descendants, 3u);
    // Puts the cached children in front of the element's own. The number of descendants stays at
    // 3, because the cached ones were already counted.
    p.expand_memo();
    EXPECT_EQ(p.descendants, 3u);
    ASSERT_EQ(p.children_.size(), 3u);
    EXPECT_EQ(p.children_[0].text->source_text(), "a"); // the cached children come first
    EXPECT_EQ(p.children_[2].text->source_text(), "own");
    EXPECT_EQ(built->body->children.size(), 2u); // the cache keeps its copy
}

TEST(MemoDeathTest, FinishWithoutAScopeStops) {
    // The statement runs in a process of its own, which must die with a message that matches "memo
    // scope". A default guard has opened nothing, so there is no cache it could return.
    EXPECT_DEATH(
        {
            memo::Guard g;
            (void)std::move(g).finish();
        },
        "memo scope");
}

TEST(MemoTables, AnAbandonedPassLeavesNoScope) {
    MemoCache cache;
    Counter k;
    {
        // The guard leaves the block without `finish`, so its destructor has to close the scope.
        // If it stayed open, later code outside any pass would be cached into it.
        memo::Guard g = memo::enter(std::move(cache), {}, {});
        k.leaf("a", 1);
        EXPECT_TRUE(memo::in_pass());
    }
    EXPECT_FALSE(memo::in_pass());
}

} // namespace
