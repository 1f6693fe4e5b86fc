/*
 * Runs the in-memory clipboard through the same write, read, clear and expiry steps a window would
 * ask of it. A write carries a shared status object, and the tests keep their own pointer to it to
 * see how the copy ended after the write itself has been moved away. Reads go through answer for a
 * direct result or through read, which delivers into an inbox. The expiry cases depend on real
 * time, so the checks made before the sleep have to run while the secret is still due.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "quarn/quarn/clipboard/memory.hpp"

namespace quarn::clipboard {
namespace {

using service::WriteState;
using namespace std::chrono_literals;

// A write given an expiry is also marked concealed, so passing a time is what makes the text a
// secret here. Each write gets its own status, which starts out shared with nobody.
service::Write text_write(std::string_view text, std::optional<std::chrono::nanoseconds> expiry = {}) {
    service::Write w;
    w.content = content::ClipboardContent::from(base::SecretString(text));
    w.expiry = expiry;
    w.concealed = expiry.has_value();
    w.status = std::make_shared<service::WriteStatus>();
    return w;
}

// Gives nullopt when the clipboard doesn't answer at all, which differs from an answer whose text
// is empty.
std::optional<std::string> text_of(MemoryClipboard& m, std::uint8_t copy_class) {
    service::ReadTarget t;
    t.copy_class = copy_class;
    auto a = m.answer(t);
    return a ? std::optional(std::string(a->content.text.view())) : std::nullopt;
}

TEST(MemoryClipboard, ASecretIsClearedAtItsTimeUnlessSomethingElseTookItsPlace) {
    struct Case {
        const char* name;
        // Runs between the write and the expiry, standing for whatever else happens to the
        // clipboard in that time.
        std::function<void(MemoryClipboard&)> meanwhile;
        WriteState end;
        std::optional<std::string> left; // what a paste then finds
    };
    const Case cases[] = {
        {"left alone", [](MemoryClipboard&) {}, WriteState::Cleared, std::nullopt},
        {"another program copied",
         [](MemoryClipboard& m) { m.replace(content::ClipboardContent::from(base::SecretString("theirs"))); },
         WriteState::Gone, "theirs"},
        {"the program copied again", [](MemoryClipboard& m) { m.write(text_write("newer")); },
         WriteState::Gone, "newer"},
    };
    // A new clipboard for each case keeps one case's timer and content out of the next.
    for (const Case& c : cases) {
        MemoryClipboard m;
        service::Write w = text_write("s3cret", 50ms);
        // Taken before the move below, since w gives up its pointer there.
        auto status = w.status;
        m.write(std::move(w));
        EXPECT_EQ(status->state(), WriteState::OnClipboard) << c.name;
        EXPECT_EQ(text_of(m, 0), "s3cret") << c.name;
        c.meanwhile(m);
        // The sleep outlasts the 50 ms expiry by 30 ms. In the two replaced cases the newer text
        // must still be there afterwards: the expiry removes only the secret it was set for.
        std::this_thread::sleep_for(80ms);
        EXPECT_EQ(text_of(m, 0), c.left) << c.name;
        EXPECT_EQ(status->state(), c.end) << c.name;
    }
    // A clear takes a watched secret away at once; a cancelled copy never lands.
    MemoryClipboard m;
    // With an hour to run, the expiry can't be what ends this copy, so the Cleared state below
    // comes from clear().
    service::Write w = text_write("pin", 1h);
    auto status = w.status;
    m.write(std::move(w));
    m.clear();
    EXPECT_EQ(status->state(), WriteState::Cleared);
    EXPECT_EQ(text_of(m, 0), std::nullopt);
    service::Write cancelled = text_write("never", 1h);
    // Set before the write is handed over. The status still reaches an end state, Cleared, so
    // whoever holds it isn't left waiting on a copy that never lands.
    cancelled.status->cancelled = true;
    auto cancelled_status = cancelled.status;
    m.write(std::move(cancelled));
    EXPECT_EQ(cancelled_status->state(), WriteState::Cleared);
    EXPECT_EQ(text_of(m, 0), std::nullopt);
}

TEST(MemoryClipboard, AReadTakesWhatItsClassMay) {
    MemoryClipboard m;
    // Nothing stored: a paste hears nothing, a handler's read hears that there is nothing.
    EXPECT_FALSE(m.answer({service::Selection::Clipboard, 2, std::nullopt, std::nullopt}));
    // The answer carries the request number back, so the asker can match it to its read even with
    // nothing in it.
    const auto empty = m.answer(service::ReadTarget::for_request(7));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->target.request, 7u);
    EXPECT_TRUE(empty->content.text.empty() && !empty->content.html && !empty->content.image);
    // Three bytes of value 1, which is no PNG: this test is about which class may take an image,
    // not about decoding one.
    content::Image image{std::make_shared<const std::vector<std::uint8_t>>(3, 1), 1, 1};
    m.write(
        {service::Selection::Clipboard, content::ClipboardContent{}.with_image(image), false, {}, nullptr});
    // Classes 0 and 1 get no answer at all, rather than an empty one, when the only content is of
    // a kind they may not take.
    EXPECT_FALSE(m.answer({service::Selection::Clipboard, 0, std::nullopt, std::nullopt}))
        << "an image alone, read as text";
    EXPECT_FALSE(m.answer({service::Selection::Clipboard, 1, std::nullopt, std::nullopt}));
    EXPECT_TRUE(m.answer({service::Selection::Clipboard, 2, std::nullopt, std::nullopt}));

    // Replaces the image, so the reads below see only text and HTML.
    service::Write rich = text_write("pill here");
    rich.content =
        std::move(rich.content).with_html(base::SecretString("<span data-pill=\"p\">pill</span> here"));
    m.write(std::move(rich));
    auto plain = m.answer({service::Selection::Clipboard, 0, std::nullopt, std::nullopt});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->content.html) << "a protected field never gets HTML";
    auto full = m.answer({service::Selection::Clipboard, 1, std::nullopt, std::nullopt});
    ASSERT_TRUE(full && full->content.html);
    EXPECT_TRUE(full->content.own_copy) << "the program's own rich copy";
    // Text and HTML are the same as in the write above. Only the way in differs, replace instead
    // of write, so own_copy can't be worked out by comparing content.
    m.replace(std::move(content::ClipboardContent::from(base::SecretString("pill here")))
                  .with_html(base::SecretString("<span data-pill=\"p\">pill</span> here")));
    EXPECT_FALSE(m.answer({service::Selection::Clipboard, 1, std::nullopt, std::nullopt})->content.own_copy)
        << "the same text copied by another program";
}

TEST(MemoryClipboard, AFailureTextFailsEveryWriteWithIt) {
    MemoryClipboard m;
    m.set_failure("no room");
    service::Write w = text_write("x");
    auto status = w.status;
    m.write(std::move(w));
    EXPECT_EQ(status->state(), WriteState::Failed);
    EXPECT_EQ(status->failure(), "no room");
    // A failed write leaves nothing behind, not even the text it carried.
    EXPECT_FALSE(m.stored());
    // Answers arrive in the asking window's inbox before the read returns.
    m.set_failure(std::nullopt);
    m.write(text_write("here"));
    auto inbox = std::make_shared<service::Inbox>();
    int woken = 0;
    inbox->connect([&] { ++woken; });
    m.read({service::Selection::Clipboard, 0, std::string("field"), std::nullopt}, inbox);
    const auto answers = inbox->take();
    // Stops the test here if the count is wrong, because the lines below index the first answer.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].content.text.view(), "here");
    EXPECT_EQ(answers[0].target.field, "field");
    EXPECT_EQ(woken, 1);
    // The primary selection lives apart: selecting text replaces no copy.
    m.write({service::Selection::Primary,
             content::ClipboardContent::from(base::SecretString("sel")),
             false,
             {},
             nullptr});
    // Class 0 on the Clipboard selection still finds the earlier text after the Primary write.
    EXPECT_EQ(text_of(m, 0), "here");
    const auto primary = m.answer({service::Selection::Primary, 0, std::nullopt, std::nullopt});
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->content.text.view(), "sel");
}

} // namespace
} // namespace quarn::clipboard
