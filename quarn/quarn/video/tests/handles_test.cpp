// Weak handles made strong, the warm list of idle videos, and header lists.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/video/handles.hpp"

namespace handles_test {

using namespace quarn::video;

// Holds just an id, by which the tests tell which handles survived and in what order.
struct Video {
    int id;
};

// Reads through each pointer, so the list must hold no null.
std::vector<int> ids(const std::vector<std::shared_ptr<Video>>& videos) {
    std::vector<int> out;
    for (const auto& v : videos)
        out.push_back(v->id);
    return out;
}

TEST(VideoHandles, OnlyLiveObjectsComeBackInOrder) {
    auto a = std::make_shared<Video>(Video{1});
    auto gone = std::make_shared<Video>(Video{2});
    auto c = std::make_shared<Video>(Video{3});
    std::vector<std::weak_ptr<Video>> handles = {{}, a, gone, c, {}};
    // Drops the last strong reference, so the third handle expires; it and the two empty ones must
    // be skipped.
    gone.reset();
    EXPECT_EQ(ids(upgrade_all(std::span<const std::weak_ptr<Video>>(handles))), (std::vector<int>{1, 3}));
    const std::vector<std::weak_ptr<Video>> empty(3);
    EXPECT_TRUE(upgrade_all(std::span<const std::weak_ptr<Video>>(empty)).empty());
}

TEST(VideoHandles, TheWarmListKeepsTheNewestFour) {
    std::vector<std::shared_ptr<Video>> videos;
    for (int i = 1; i <= 6; ++i)
        videos.push_back(std::make_shared<Video>(Video{i}));
    std::vector<std::weak_ptr<Video>> warm;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(keep_warm(warm, videos[std::size_t(i)]).empty());
    // Video 3 keeps its place: moved to the back, it would leave 4, not 3, at the front in the
    // last check.
    EXPECT_TRUE(keep_warm(warm, videos[2]).empty()) << "a listed video isn't listed twice";
    EXPECT_EQ(warm.size(), 4u);
    // The fifth evicts the oldest.
    EXPECT_EQ(ids(keep_warm(warm, videos[4])), std::vector<int>{1});
    // The list now reads 2, 3, 4, 5.
    ASSERT_EQ(warm.size(), 4u);
    EXPECT_EQ(warm.front().lock()->id, 2);
    EXPECT_EQ(warm.back().lock()->id, 5);
    // An evicted video that is gone already has no player to tear down.
    videos[1].reset();
    // Video 2, the oldest, has expired, so 6 pushes it out and nothing comes back; 3, 4, 5, 6
    // remain.
    EXPECT_TRUE(keep_warm(warm, videos[5]).empty());
    EXPECT_EQ(warm.size(), 4u);
    EXPECT_EQ(warm.front().lock()->id, 3);
}

// What a playback tick keeps driving, by each handle's video: gone, the given one, locked
// elsewhere, flag set or flag clear.
TEST(VideoHandles, ATickKeepsTheGivenVideoAndTheOthersWhoseFlagIsClear) {
    enum class Is { Gone, Given, Locked, Set, Clear };
    struct Case {
        const char* name;
        std::vector<Is> videos;
        std::vector<int> kept; // positions in `videos`
    };
    const Case cases[] = {
        {"nothing to filter", {}, {}},
        {"keep-all frees nothing", {Is::Clear, Is::Given, Is::Clear}, {0, 1, 2}},
        {"gone handles go", {Is::Gone, Is::Clear, Is::Gone}, {1}},
        {"the given video stays whatever it says", {Is::Given, Is::Set}, {0}},
        {"a video busy elsewhere goes", {Is::Locked, Is::Clear}, {1}},
        {"a set flag goes, order kept", {Is::Clear, Is::Set, Is::Clear, Is::Locked, Is::Given}, {0, 2, 4}},
    };
    for (const Case& c : cases) {
        std::vector<std::shared_ptr<Video>> alive;
        std::vector<std::weak_ptr<Video>> players;
        std::shared_ptr<Video> given;
        for (std::size_t i = 0; i < c.videos.size(); ++i) {
            // The id is the position in the case, which lets the callback look up what this video
            // should be.
            auto v = std::make_shared<Video>(Video{static_cast<int>(i)});
            players.emplace_back(v);
            if (c.videos[i] == Is::Given)
                given = v;
            // A Gone video is not stored, so it dies with `v` at the end of this pass and its
            // handle expires. `given` is copied above, before the move empties `v`.
            if (c.videos[i] != Is::Gone)
                alive.push_back(std::move(v));
        }
        // No answer stands for a video whose lock is held elsewhere, true for a set flag; either
        // drops the handle unless it is the given video's.
        filter_players(players, given, [&](const Video& v) -> std::optional<bool> {
            const Is is = c.videos[static_cast<std::size_t>(v.id)];
            if (is == Is::Locked)
                return std::nullopt;
            return is == Is::Set;
        });
        std::vector<int> kept;
        // Each handle left must still lock, since a null here would be read through; `alive` and
        // `given` hold the videos until then.
        for (const auto& h : players)
            kept.push_back(h.lock()->id);
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

TEST(VideoHandles, HeaderNamesAndValuesMatchByPosition) {
    const std::vector<Header> headers = {{"Range", "bytes=0-"}, {"Cookie", "a=1"}};
    EXPECT_EQ(header_names(headers), (std::vector<std::string>{"Range", "Cookie"}));
    EXPECT_EQ(header_values(headers), (std::vector<std::string>{"bytes=0-", "a=1"}));
}

} // namespace handles_test
