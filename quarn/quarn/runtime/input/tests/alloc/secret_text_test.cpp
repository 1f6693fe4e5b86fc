// Key, input-method and pasted text (plain or HTML) may be a password: every buffer that held
// it is zeroed before it goes back to the allocator, spare capacity included, whichever way
// the action is released.
#include <gtest/gtest.h>

#include "quarn/quarn/el/tests/alloc/checking_allocator.hpp"
#include "quarn/quarn/runtime/input/action.hpp"

namespace quarn::runtime::action {
namespace {

namespace alloc = quarn::el::checking_allocator;
using quarn::keys::Key;
using quarn::keys::KeyEvent;

constexpr std::string_view SECRET = "correct-horse-battery-staple";

base::SecretString with_spare(std::string_view text) {
    base::SecretString s;
    s.reserve(text.size() * 4); // spare capacity past the text
    s.assign(text);
    return s;
}

TEST(SecretText, ReleasedActionsLeaveNoTextBehind) {
    alloc::watch(SECRET);
    {
        ActionQueue q;
        q.push(KeyPress{KeyEvent(Key::text(with_spare(SECRET)), {}), 0});
        q.push(KeyRelease{KeyEvent(Key::text(with_spare(SECRET)), {})});
        q.push(Ime{edit::ime::Preedit{with_spare(SECRET), true, 0, 3}});
        q.push(Ime{edit::ime::Commit{with_spare(SECRET)}});
        q.push(Ime{edit::ime::Marked{with_spare(SECRET)}});
        q.push(Paste{with_spare(SECRET), with_spare(SECRET), std::nullopt});
        q.push(Ime{edit::ime::Enabled{}});
        // Moved through a drain, a reorder and a removal before the queue goes.
        std::uint32_t open = 0;
        auto entries = order_drag_ends(q.take(), {}, open);
        q.prepend(std::move(entries));
        q.remove(0);
    }
    EXPECT_EQ(alloc::dirty_frees(), 0);
    alloc::watch({});
}

TEST(SecretText, TheCheckSeesAPlainCopy) {
    alloc::watch(SECRET);
    { std::string plain(SECRET); }
    EXPECT_EQ(alloc::dirty_frees(), 1) << "the checking allocator must catch an unzeroed buffer";
    alloc::watch({});
}

} // namespace
} // namespace quarn::runtime::action
