// Secrets leave nothing behind: every heap block freed while secret text is built, shown,
// case-mapped, concealed, copied and dropped is searched for that text, spare capacity
// included.

#include <gtest/gtest.h>

#include <string>

#include "checking_allocator.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/el/el_tx.hpp"

namespace {

constexpr char SECRET[] = "zq7-hunter2-secret";
constexpr char SECRET_UPPER[] = "ZQ7-HUNTER2-SECRET";

struct Watch {
    Watch() { quarn::el::checking_allocator::watch(SECRET, SECRET_UPPER); }
    ~Watch() { quarn::el::checking_allocator::watch({}); }
};

int dirty_frees() { return quarn::el::checking_allocator::dirty_frees(); }

} // namespace

namespace quarn::el {
namespace {

TEST(SecretWipe, SecureInputsLeaveNothingBehind) {
    Watch w;
    {
        edit::TextEdit ed(SECRET);
        ed.secure = 1;
        El field = text_input(ed, TextStyle{}).single_line().placeholder("Password", Color{1, 1, 1, 0.4f});
        El copy = field.clone();
        copy = std::move(copy).selection_color(Color{0, 0, 1, 1});
        field.text_spec_mut().conceal();
        copy.input->edit.text.append("-more-typing-to-grow-the-buffer-past-its-capacity");
        // A revealed secret shows its text; it too goes through wiped buffers.
        edit::TextEdit shown = ed;
        shown.revealed = 1;
        El open = text_input(shown, TextStyle{});
        EXPECT_EQ(open.text->content.view(), SECRET);
    }
    EXPECT_EQ(dirty_frees(), 0);
}

TEST(SecretWipe, CaseMapSourcesAndConcealedRecords) {
    Watch w;
    {
        TextSpec t(SECRET);
        t.text_case = text::el_text::Case::Upper;
        t.apply_case();
        EXPECT_EQ(t.content.view(), SECRET_UPPER);
        TextSpec shared = t;
        t.secure = true;
        t.conceal();
        shared.replace_content("something else");
    }
    EXPECT_EQ(dirty_frees(), 0);
}

TEST(SecretWipe, ClipboardCopies) {
    Watch w;
    {
        el_tx::Tx tx;
        tx.copy(SECRET);
        tx.copy("replaced");
        el_tx::Tx later;
        later.copy(SECRET);
        action::merge(tx, std::move(later));
        EXPECT_EQ(tx.clipboard->text.view(), SECRET);
    }
    EXPECT_EQ(dirty_frees(), 0);
}

// The check itself finds a plain string that was freed with the secret in it.
TEST(SecretWipe, TheCheckSeesAPlainCopy) {
    Watch w;
    { std::string plain = std::string(SECRET) + " in a buffer nobody wipes"; }
    EXPECT_GT(dirty_frees(), 0);
}

} // namespace
} // namespace quarn::el
