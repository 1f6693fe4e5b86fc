/*
 * Checks how requests made on an el_tx::Tx end up in the runtime's records and its action queue.
 * Most tests go through the fixture's apply, which fills a new context and hands it to
 * apply_requests, then look at what the runtime kept. The runtime lives for the whole test, so a
 * second apply shows how a request meets what an earlier one left. The opener test instead calls
 * open_queued_urls in a child process with a stub program on the PATH.
 */
#include "quarn/quarn/runtime/frame/requests.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "quarn/quarn/open_url/open_url.hpp"
#include "quarn/quarn/testing/death.hpp"

namespace quarn::runtime {
namespace {

struct Fixture : ::testing::Test {
    RuntimeCore rt{RuntimeCore::own_text(), 400, 300, 1};

    // Each call gets its own context, so only the runtime carries anything from one call to the
    // next.
    void apply(const std::function<void(el_tx::Tx&)>& fill) {
        el_tx::Tx tx = for_runtime(rt);
        fill(tx);
        apply_requests(rt, tx);
    }
};

using RuntimeRequests = Fixture;

TEST_F(RuntimeRequests, TheStrongerWindowRequestWins) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> requests; // one applied context each
        std::uint8_t want;
    };
    // Request 1 beats 0 in either order, and a later 2 leaves the 1 standing.
    const Case cases[] = {
        {"close", {0}, 0},
        {"close after an applied 1", {1, 0}, 1},
        {"1 after close", {0, 1}, 1},
        {"none never overrides", {1, 2}, 1},
    };
    for (const Case& c : cases) {
        // The cases share one runtime, so without this reset a 1 left by an earlier case would
        // decide the next one.
        rt.records.window_request = el_tx::WINDOW_NONE;
        for (const std::uint8_t r : c.requests)
            apply([&](el_tx::Tx& tx) { tx.window_request = r; });
        EXPECT_EQ(rt.records.window_request, c.want) << c.name;
    }
}

TEST_F(RuntimeRequests, ASecondFileDialogIsRefusedWithItsOwnId) {
    rt.log_events = true;
    std::vector<std::uint64_t> called;
    // Both requests sit in one context: the first takes id 1 and becomes the pending dialog, the
    // second takes id 2 and is refused. Its callback is kept all the same, because the refusal
    // reaches it as a queued result carrying that id.
    apply([&](el_tx::Tx& tx) {
        tx.native_request(nullptr, file_dialog::Kind::Open);
        tx.native_request(nullptr, file_dialog::Kind::Save);
    });
    EXPECT_EQ(rt.event_log, (event_log::EventLog{"file-dialog:open:Open", "file-dialog:busy"}));
    ASSERT_TRUE(rt.records.file_dialogs.pending);
    EXPECT_EQ(rt.records.file_dialogs.pending->id, 1u);
    ASSERT_EQ(rt.records.file_dialogs.callbacks.size(), 2u);
    EXPECT_EQ(rt.records.file_dialogs.callbacks[1].first, 2u);
    ASSERT_EQ(rt.actions.size(), 1u);
    const auto& refusal = std::get<action::FileDialogResult>(rt.actions.entries()[0].action);
    EXPECT_TRUE(action::is<action::FileDialogResult>(rt.actions.entries()[0].action));
    EXPECT_EQ(refusal.request, 2u);
    // The cast is unchecked and holds only because the refusal stores a DialogResult.
    const auto* result = static_cast<const DialogResult*>(refusal.result.get());
    EXPECT_EQ(result->outcome, file_dialog::Outcome::Failed);
    EXPECT_EQ(result->error, "a file dialog is already open");
}

TEST_F(RuntimeRequests, AnOverlayRefusesEveryFileDialog) {
    // Nothing becomes pending in an overlay, yet the caller still gets its answer through the
    // action queue.
    rt.options.overlay = true;
    apply([](el_tx::Tx& tx) { tx.native_request(nullptr, file_dialog::Kind::Folder); });
    EXPECT_FALSE(rt.records.file_dialogs.pending);
    ASSERT_EQ(rt.actions.size(), 1u);
    const auto& refusal = std::get<action::FileDialogResult>(rt.actions.entries()[0].action);
    EXPECT_EQ(static_cast<const DialogResult*>(refusal.result.get())->error,
              "overlays cannot open file dialogs");
}

TEST_F(RuntimeRequests, CopiedPillsLieOnCharacterBoundariesOfOneLine) {
    struct Case {
        const char* name;
        std::string plain;
        std::string html;
        std::vector<Pill> want;
    };
    const std::string pill = R"(<span data-pill="Ann">Ann</span>)";
    // Pill ranges are byte offsets with the end left out: after "hi " the name covers 3 to 6. In
    // the second case the euro sign takes bytes 2 to 4, so offset 3 falls inside it. In the third,
    // the line break at byte 4 lies within the range, and in the last the text is only 2 bytes
    // long. Each of those three drops the pill.
    const Case cases[] = {
        {"a pill on the text", "hi Ann", "hi " + pill, {{3, 6, "Ann"}}},
        {"inside a character", "hi\xE2\x82\xACnn", "hi " + pill, {}},
        {"across a line break", "hi A\nn", "hi " + pill, {}},
        {"past the text", "hi", "hi " + pill, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pills_on(c.plain, c.html), c.want) << c.name;
    // A rich copy with pills keeps its record; a plain copy clears it.
    apply([&](el_tx::Tx& tx) {
        el_tx::ClipboardWrite w;
        w.text.assign("hi Ann");
        w.html = "hi " + pill;
        tx.copy_rich(std::move(w));
    });
    // The record keeps the text beside the pills, since their offsets mean nothing without it.
    ASSERT_TRUE(rt.records.copied_pills);
    EXPECT_EQ(rt.records.copied_pills->text, "hi Ann");
    apply([](el_tx::Tx& tx) { tx.copy("plain"); });
    EXPECT_FALSE(rt.records.copied_pills);
    ASSERT_TRUE(rt.records.clipboard);
    EXPECT_EQ(rt.records.clipboard->text.view(), "plain");
}

TEST_F(RuntimeRequests, EqualValuesChangeNothing) {
    apply([](el_tx::Tx& tx) { tx.title = "Deck"; });
    EXPECT_TRUE(rt.records.title.changed);
    // The flags stay set once raised, so they are lowered by hand; otherwise the equal requests
    // below could not be told from the first one.
    rt.records.title.changed = false;
    rt.state_changed = false;
    apply([](el_tx::Tx& tx) {
        tx.title = "Deck";
        tx.srgb_request = 0;       // the encoding it has
        tx.glyph_mode_request = 0; // the glyph mode it has
    });
    EXPECT_FALSE(rt.records.title.changed);
    EXPECT_FALSE(rt.state_changed);
    apply([](el_tx::Tx& tx) { tx.srgb_request = 1; });
    EXPECT_EQ(rt.records.srgb, 1);
    EXPECT_TRUE(rt.state_changed);
}

TEST_F(RuntimeRequests, WindowFrameRequestsMergeAndRespectReducedMotion) {
    // A sized request, then a kind-0 request that only centres: the size stays.
    apply([](el_tx::Tx& tx) {
        // The last two flags are animate and centre, in that order.
        tx.frame_request = el_tx::FrameRequest{el_tx::FrameKind::Resize, 640, 480, true, false};
    });
    EXPECT_EQ(rt.records.frame_request.kind, el_tx::FrameKind::Resize);
    EXPECT_EQ(rt.records.frame_request.animate, 1u);
    EXPECT_EQ(rt.records.frame_request.duration, 0.3f); // 0.300000012 s
    apply([](el_tx::Tx& tx) {
        tx.frame_request = el_tx::FrameRequest{el_tx::FrameKind::KeepSize, 0, 0, false, true};
    });
    EXPECT_EQ(rt.records.frame_request.kind, el_tx::FrameKind::Resize);
    // The zeros in the centring request did not overwrite the earlier size.
    EXPECT_EQ(rt.records.frame_request.width, 640);
    EXPECT_EQ(rt.records.frame_request.center, 1);
    // Reduced motion takes away only the animation: the new size is still recorded.
    rt.options.reduced_motion = true;
    apply([](el_tx::Tx& tx) {
        tx.frame_request = el_tx::FrameRequest{el_tx::FrameKind::Resize, 800, 600, true, false};
    });
    EXPECT_EQ(rt.records.frame_request.animate, 0u);
    EXPECT_EQ(rt.records.frame_request.width, 800);
}

TEST_F(RuntimeRequests, PasteWithoutAFocusedInputTargetsTheWindow) {
    apply([](el_tx::Tx& tx) { tx.paste = true; });
    ASSERT_TRUE(rt.records.paste_target);
    // A paste target with no field stands for the window as a whole.
    EXPECT_FALSE(rt.records.paste_target->field);
}

TEST_F(RuntimeRequests, HeadlessLinksJoinTheOpenedList) {
    // This test leaves may_open_urls alone, unlike the next one, and the links are recorded in the
    // order they were asked for.
    apply([](el_tx::Tx& tx) {
        EXPECT_FALSE(tx.open_url("https://example.org/a"));
        EXPECT_FALSE(tx.open_url("mailto:me@example.org"));
    });
    EXPECT_EQ(rt.records.opened_urls,
              (std::vector<std::string>{"https://example.org/a", "mailto:me@example.org"}));
}

TEST_F(RuntimeRequests, AFailingOpenerSaysSoOnStandardError) {
    // A stub opener that records its arguments and fails.
    const auto dir = std::filesystem::temp_directory_path() / ("quarn-opener-" + std::to_string(getpid()));
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    std::filesystem::create_directories(dir);
    const auto args = dir / "args";
    {
        // The inner block closes the stream, so the script is fully written before it runs; Linux
        // refuses to execute a file that is still open for writing.
        std::ofstream stub(dir / "xdg-open");
        // The script writes its argument count and its first argument on separate lines, then
        // exits with 3 to play an opener that failed.
        stub << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << args.string() << "'\nexit 3\n";
    }
    std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
    // The space, the semicolon and the $(...) would each be split or run if a shell saw the link,
    // and the two bytes of the accented letter test the escaping.
    const std::string link = "https://example.org/caf\xc3\xa9?q=a b;$(true)";
    const Death d = run_child([&] {
        // Only the stub's directory is searched. The script still runs there because it names
        // /bin/sh by its full path and printf is built into the shell.
        setenv("PATH", dir.c_str(), 1);
        rt.records.may_open_urls = true;
        std::vector<el_tx::UrlRequest> urls{{link, 0}};
        open_queued_urls(rt, urls);
        // The stub's exit code arrives after the call above has returned, so the child waits for
        // it; otherwise it could end before the message is written.
        open_url::wait_for_openers();
    });
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.err, "quarn: open_url(" + link + "): couldn't open the link: no app opened it\n");
    std::ifstream seen(args);
    std::string count, arg;
    std::getline(seen, count);
    std::getline(seen, arg);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(arg, "https://example.org/caf%C3%A9?q=a b;$(true)")
        << "one argument, no shell, bytes outside ASCII escaped";
    // An opener that can't start at all fails at once, on the calling thread.
    const Death missing = run_child([&] {
        setenv("PATH", "/nonexistent", 1);
        rt.records.may_open_urls = true;
        std::vector<el_tx::UrlRequest> urls{{"https://example.org", 0}};
        open_queued_urls(rt, urls);
    });
    EXPECT_EQ(missing.err,
              "quarn: open_url(https://example.org): couldn't open the link: xdg-open: No such file or "
              "directory\n");
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace quarn::runtime
