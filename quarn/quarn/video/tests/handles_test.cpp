// Weak handles made strong, the warm list of idle videos, and header lists.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quarn/quarn/video/handles.hpp"

namespace handles_test {

using namespace quarn::video;

struct Video {
    int id;
};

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
    EXPECT_TRUE(keep_warm(warm, videos[2]).empty()) << "a listed video isn't listed twice";
    EXPECT_EQ(warm.size(), 4u);
    // The fifth evicts the oldest.
    EXPECT_EQ(ids(keep_warm(warm, videos[4])), std::vector<int>{1});
    ASSERT_EQ(warm.size(), 4u);
    EXPECT_EQ(warm.front().lock()->id, 2);
    EXPECT_EQ(warm.back().lock()->id, 5);
    // An evicted video that is gone already has no player to tear down.
    videos[1].reset();
    EXPECT_TRUE(keep_warm(warm, videos[5]).empty());
    EXPECT_EQ(warm.size(), 4u);
    EXPECT_EQ(warm.front().lock()->id, 3);
}

TEST(VideoHandles, HeaderNamesAndValuesMatchByPosition) {
    const std::vector<Header> headers = {{"Range", "bytes=0-"}, {"Cookie", "a=1"}};
    EXPECT_EQ(header_names(headers), (std::vector<std::string>{"Range", "Cookie"}));
    EXPECT_EQ(header_values(headers), (std::vector<std::string>{"bytes=0-", "a=1"}));
}

} // namespace handles_test
