// The context menu of selected text as a window without a desktop runs it: a secondary click
// on a word queues the "Copy" menu, picking it puts the word on the clipboard held in memory.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "quarn/quarn/clipboard/memory.hpp"
#include "quarn/quarn/clipboard/service.hpp"
#include "quarn/quarn/host/runtime_adapter.hpp"
#include "quarn/quarn/runtime/frame/popups.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"
#include "quarn/quarn/text/cursor.hpp"

namespace quarn::host {
namespace {

using runtime::testing::Calls;

el::El page(const Calls&) {
    el::El panel = el::col().key("panel").focusable(true).child(
        el::text("locked words").selectable(true).key("locked").width(300));
    panel.handlers_mut().copy_protection = el::CopyProtection::Set;
    return el::col()
        .key("root")
        .width(400)
        .height(300)
        .child(el::text("alpha beta gamma").selectable(true).key("words").width(300))
        .child(std::move(panel));
}

// The window point in the middle of the caret at `offset` of the text at `path`.
std::array<float, 2> caret_point(const runtime::RuntimeCore& rt, std::string_view path,
                                 std::uint64_t offset) {
    const runtime::Node& n = rt.nodes[runtime::testing::node_at(rt, path)];
    const auto& layout = *static_cast<const text::cursor::Layout*>(n.text_cache->layout.get());
    const auto c = text::cursor::cursor_geometry({offset}, layout, 1);
    return {n.rect.x + static_cast<float>(c.x0) + 0.2f, n.rect.y + static_cast<float>(c.y0 + c.y1) / 2};
}

TEST(CopyMenu, PickingCopyPutsTheClickedWordOnTheClipboard) {
    ASSERT_EQ(clipboard::service::installed(), nullptr);
    auto rt = runtime::testing::make_runtime(page, 400, 300);
    runtime::RuntimeCore& core = rt->core();
    RuntimeAdapter<Calls> host(*rt, {});
    struct Case {
        const char* name;
        const char* text;
        std::uint64_t offset;
        std::optional<std::string> focus;
        const char* copied;
        std::uint8_t copy_class; // what the write is marked as: the focused element decides
    };
    const Case cases[] = {
        {"a word, nothing focused", "root/words", 7, std::nullopt, "beta", 0},
        {"a word while a protected panel has the focus", "root/words", 13, "root/panel", "gamma", 2},
    };
    for (const Case& c : cases) {
        core.focus.key = c.focus;
        const auto p = caret_point(core, c.text, c.offset);
        runtime::pointer::on_secondary_down(core, p[0], p[1]);
        runtime::pointer::on_secondary_up(core, p[0], p[1]);
        runtime::testing::frame(*rt);
        ASSERT_EQ(core.popups.size(), 1u) << c.name;
        EXPECT_TRUE(core.popups.front()->menu.find("copy")) << c.name;
        EXPECT_EQ(runtime::finish_popup_menu(core, "copy"), std::nullopt) << c.name;
        ASSERT_TRUE(core.records.clipboard) << c.name;
        EXPECT_EQ(core.records.clipboard->flag, c.copy_class) << c.name;
        host.pump_clipboard();
        const auto stored = clipboard::memory_clipboard().stored();
        ASSERT_TRUE(stored) << c.name;
        EXPECT_EQ(stored->text.view(), c.copied) << c.name;
    }
    core.focus.key.reset();
}

} // namespace
} // namespace quarn::host
