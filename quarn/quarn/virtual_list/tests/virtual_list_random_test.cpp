// Random sequences of key changes, height changes and window choices against a model that
// answers every question by walking the rows one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "quarn/quarn/virtual_list/virtual_list.hpp"

namespace quarn::virtual_list {
namespace {

// The reference answers. Each question rebuilds the sums from the keys and measured heights, so
// the model has no cached state that could go stale.
struct Model {
    std::vector<std::string> keys;
    // Entries of removed keys are left in place. That is harmless because fresh keys carry their
    // round and step, so a dropped key never comes back to pick up an old height.
    std::map<std::string, float> measured;
    float estimate = 0, gap = 0, pad_top = 0, pad_bottom = 0, viewport = 0;

    // Entry i is the top of row i before padding, and the last entry counts a gap after the last
    // row: three rows of 10 with a gap of 2 give 0, 12, 24, 36.
    std::vector<float> sums() const {
        std::vector<float> s{0.0f};
        for (const auto& k : keys) {
            auto it = measured.find(k);
            float h = it == measured.end() ? estimate : it->second;
            s.push_back(s.back() + (h + gap));
        }
        return s;
    }
    float prefix(std::size_t i) const {
        auto s = sums();
        // No gap follows the last row, so the full length drops it (34 rather than 36 above). The
        // i > 0 test keeps an empty list at 0 instead of minus one gap.
        return i > 0 && i == keys.size() ? s[i] - gap : s[i];
    }
    float max_offset() const { return std::max(pad_top + prefix(keys.size()) + pad_bottom - viewport, 0.0f); }
    // Row ends never decrease, so the number of rows ending at or before y is also the index of
    // the first row ending after it, or the row count when there is none.
    std::size_t first_row_at(float y) const {
        auto s = sums();
        std::size_t n = 0;
        for (std::size_t i = 0; i < keys.size(); ++i)
            n += pad_top + s[i + 1] - gap <= y;
        return n;
    }
    // Counts the rows that start above y, which makes an exclusive end: a row starting exactly at
    // y is left out.
    std::size_t end_row_at(float y) const {
        auto s = sums();
        std::size_t n = 0;
        for (std::size_t i = 0; i < keys.size(); ++i)
            n += pad_top + s[i] < y;
        return n;
    }
    Range visible_range(float x) const {
        if (keys.empty())
            return {0, 0};
        float y = std::clamp(x, 0.0f, max_offset());
        std::size_t first = first_row_at(y);
        return {first, std::max(end_row_at(y + viewport), first)};
    }
};

TEST(VirtualListRandom, AgreesWithAWalkOverTheRows) {
    // A fixed seed, so a failing round and step can be reproduced.
    std::mt19937 rng(20261213);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 40; ++round) {
        VirtualList list;
        Model model;
        model.estimate = static_cast<float>(5 + pick(30));
        // Gaps are multiples of 1.5, heights of 0.25 and the rest whole numbers. Floats hold these
        // sums exactly, which is why the checks below can ask for equality.
        model.gap = static_cast<float>(pick(3)) * 1.5f;
        model.pad_top = list.pad_top = static_cast<float>(pick(10));
        model.pad_bottom = list.pad_bottom = static_cast<float>(pick(10));
        model.viewport = list.viewport = static_cast<float>(50 + pick(200));
        list.set_estimate(model.estimate);
        list.set_gap(model.gap);
        std::uint64_t generation = 1;
        for (int step = 0; step < 60; ++step) {
            switch (pick(3)) {
            case 0: { // new keys: some old ones kept in a shuffled order, some fresh
                std::vector<std::string> next;
                for (const auto& k : model.keys)
                    if (pick(4) != 0)
                        next.push_back(k);
                std::shuffle(next.begin(), next.end(), rng);
                int fresh = pick(40);
                for (int i = 0; i < fresh; ++i)
                    next.insert(next.begin() + pick(static_cast<int>(next.size()) + 1),
                                "k" + std::to_string(round) + "-" + std::to_string(step) + "-" +
                                    std::to_string(i));
                // The model copies the keys before they are moved into the list.
                model.keys = next;
                list.set_keys(std::move(next), ++generation, pick(2) == 0, static_cast<float>(pick(500)));
                break;
            }
            case 1: { // measure a few rows
                for (int i = 0; i < 5 && !model.keys.empty(); ++i) {
                    const auto& k = model.keys[pick(static_cast<int>(model.keys.size()))];
                    float h = static_cast<float>(pick(60)) + 0.25f * static_cast<float>(pick(4));
                    model.measured[k] = h;
                    list.set_height(k, h);
                }
                break;
            }
            default: { // choose a window
                float x = static_cast<float>(pick(3000)) - 100.0f;
                KeySet mounted;
                // Reads the keys through the window of an earlier step, which relies on set_keys
                // having pulled start and end inside a shorter list.
                for (std::size_t i = list.start; i < list.end; ++i)
                    mounted.insert(list.keys()[i]);
                bool pinned = pick(5) == 0;
                list.select(pinned, pick(2) ? &mounted : nullptr, x);
                ASSERT_LE(list.start, list.end);
                ASSERT_LE(list.end, list.count());
                float y = pinned ? model.max_offset() : std::min(x, model.max_offset());
                // Two viewports above the offset to two below the viewport's bottom edge.
                Range keep{model.first_row_at(y - 2 * model.viewport),
                           model.end_row_at(y + 3 * model.viewport)};
                // A pinned list may go beyond this range, since it also keeps a number of its last
                // rows mounted.
                if (!pinned) {
                    ASSERT_GE(list.start, keep.first);
                    ASSERT_LE(list.end, std::max(keep.end, list.start));
                }
                ASSERT_EQ(list.window_top, model.prefix(list.start));
                break;
            }
            }
            // Everything is compared after each step, whichever action it took.
            ASSERT_EQ(list.keys(), model.keys);
            for (const auto& k : model.keys)
                ASSERT_EQ(list.index_of(k),
                          std::find(model.keys.begin(), model.keys.end(), k) - model.keys.begin());
            ASSERT_EQ(list.sums(), model.sums()) << "round " << round << " step " << step;
            ASSERT_EQ(list.max_offset(), model.max_offset());
            for (int probe = 0; probe < 8; ++probe) {
                float x = static_cast<float>(pick(4000)) - 200.0f;
                ASSERT_EQ(list.visible_range(false, x), model.visible_range(x)) << x;
                // Unlike visible_range, row_at does not clamp the offset, so one past the last row
                // finds nothing.
                std::size_t row = model.first_row_at(x);
                auto at = list.row_at(x);
                ASSERT_EQ(at.has_value(), row < model.keys.size()) << x;
                if (at) {
                    ASSERT_EQ(at->key, model.keys[row]);
                    ASSERT_EQ(at->top, model.pad_top + model.sums()[row]);
                }
            }
        }
    }
}

} // namespace
} // namespace quarn::virtual_list
