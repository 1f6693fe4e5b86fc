// The channel other threads wake the loop through.

#include <gtest/gtest.h>

#include "quarn/quarn/window/wake_proxy.hpp"

namespace {

using namespace quarn::window;

// The signal runs once per send, not once per batch, so two sends before a drain leave the count
// at 2.
TEST(WakeChannel, DeliversInOrderSignalsEverySendAndRefusesOnceClosed) {
    int signals = 0;
    auto channel = std::make_shared<WakeChannel>([&] { ++signals; });
    WakeProxy proxy(channel);
    EXPECT_TRUE(proxy.send(WakeEvent::to(1, WakeKind::Draw)));
    EXPECT_TRUE(proxy.send(WakeEvent::to(0, WakeKind::Services)));
    EXPECT_EQ(signals, 2);
    auto got = channel->drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, WakeKind::Draw);
    EXPECT_EQ(got[1].index, 0u);
    EXPECT_TRUE(channel->drain().empty());

    // A refused send neither queues nor signals. A proxy made without a channel refuses too,
    // instead of failing on the missing channel.
    channel->close();
    EXPECT_FALSE(proxy.send(WakeEvent::to(0, WakeKind::Services)));
    EXPECT_EQ(signals, 2);
    EXPECT_TRUE(channel->drain().empty());
    EXPECT_FALSE(WakeProxy{}.send(WakeEvent::reopen()));
}

} // namespace
