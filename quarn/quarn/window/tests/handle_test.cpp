// A window handle before and after start-up binds it: waiting requests go out in order at the
// bind, later ones at once; a headless run takes them instead.

#include <gtest/gtest.h>

#include "quarn/quarn/window/handle.hpp"

namespace handle_test {

using namespace quarn::window;

std::vector<WakeKind> kinds(const std::vector<WakeEvent>& events) {
    std::vector<WakeKind> out;
    for (const auto& e : events)
        out.push_back(e.kind);
    return out;
}

TEST(WindowHandle, RequestsWaitForTheBindInOrder) {
    auto channel = std::make_shared<WakeChannel>([] {});
    WindowHandle handle("main");
    WindowHandle clone = handle;
    handle.request_services();
    clone.request_move({5, 6});
    handle.request_visibility({Visibility::Kind::Hide, {}});
    EXPECT_TRUE(handle.headless_pending());
    EXPECT_TRUE(channel->drain().empty());

    handle.bind(WakeProxy(channel), 3);
    auto sent = channel->drain();
    EXPECT_EQ(kinds(sent), (std::vector{WakeKind::Services, WakeKind::Move, WakeKind::Visibility}));
    for (const auto& e : sent)
        EXPECT_EQ(e.index, 3u);
    EXPECT_EQ(std::get<WindowPosition>(sent[1].payload), (WindowPosition{5, 6}));
    EXPECT_FALSE(clone.headless_pending());

    clone.request_level(1);
    EXPECT_EQ(kinds(channel->drain()), std::vector{WakeKind::Level});
    // A closed loop refuses the event; the request is dropped, not kept.
    channel->close();
    handle.request_services();
    EXPECT_FALSE(handle.headless_pending());
}

TEST(WindowHandle, HeadlessRunsTakeWhatWaits) {
    WindowHandle handle("panel");
    handle.request_services();
    handle.request_services();
    EXPECT_EQ(kinds(handle.take_headless()), (std::vector{WakeKind::Services, WakeKind::Services}));
    EXPECT_FALSE(handle.headless_pending());
    EXPECT_EQ(handle.key(), "panel");
}

TEST(WindowHandle, WindowNumbers) {
    EXPECT_EQ(native_window_number(0), std::nullopt);
    EXPECT_EQ(native_window_number(0x1'0000'0000ull), std::nullopt);
    EXPECT_EQ(native_window_number(0x200002), std::optional<std::uint32_t>(0x200002));
    WindowHandle handle("main");
    handle.set_window_number(0x200002);
    EXPECT_EQ(WindowHandle(handle).window_number(), 0x200002u);
    handle.set_window_number(0);
    EXPECT_EQ(handle.window_number(), 0u);
}

} // namespace handle_test
