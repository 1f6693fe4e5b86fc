// A window's copies and pastes through the platform's clipboard service: how much each field may
// take, secrets marked as such, and answers arriving later as pastes for the field that asked.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/clipboard/memory.hpp"
#include "quarn/quarn/clipboard/service.hpp"
#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/host/runtime_adapter.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"

namespace quarn::host {
// State of the runtimes under test. Each field starts with one letter, so there is something to
// select, and a paste shows up behind it: "p" becomes "ppasted".
struct Fields {
    edit::TextEdit plain{"p"};
    edit::TextEdit rich{"r"};
    edit::TextEdit secure{"s"};
    std::vector<std::string> reads; // what handlers' clipboard reads were answered with
};
} // namespace quarn::host

// An explicit instantiation has to stand in a namespace that encloses the template's own, so
// quarn::host is closed around it, and Fields must be complete by this point.
template class quarn::runtime::Runtime<quarn::host::Fields>;

namespace quarn::host {
namespace {

namespace service = clipboard::service;

// A clipboard service that only notes what it is asked and never answers. A test answers by hand
// through a noted inbox, which is held weakly, so the recorder doesn't keep a window's inbox
// alive.
struct Recorder final : service::Service {
    std::vector<service::Write> writes;
    std::vector<std::pair<service::ReadTarget, std::weak_ptr<service::Inbox>>> reads;
    int clears = 0;
    void write(service::Write w) override { writes.push_back(std::move(w)); }
    void read(service::ReadTarget t, std::weak_ptr<service::Inbox> to) override {
        reads.emplace_back(std::move(t), std::move(to));
    }
    void clear() override { ++clears; }
};

// A handler's read of the clipboard, asked from outside any handler: its answer is noted as
// "NAME: text|html|WxH image|N files", or "NAME failed: message".
void ask(runtime::Runtime<Fields>& rt, std::string name) {
    // This only queues the request: a frame and then pump_clipboard() have to follow before the
    // service sees it. The name is moved into the closure because the answer comes after ask() has
    // returned.
    rt.core().tx.read_clipboard<Fields>([name = std::move(name)](
                                            Fields& f, const el_tx::ClipboardAnswer& answer, el_tx::Tx&) {
        if (!answer) {
            f.reads.push_back(name + " failed: " + answer.error().message);
            return;
        }
        const clipboard::content::ClipboardContent& c = *answer;
        std::string seen = name + ": " + std::string(c.text.view());
        // Parts that are absent add nothing, not even a separator, so an empty clipboard is noted
        // as the bare "NAME: ".
        if (c.html)
            seen += "|" + std::string(c.html->view());
        if (c.image)
            seen += "|" + std::to_string(c.image->width) + "x" + std::to_string(c.image->height) + " image";
        if (!c.files.empty())
            seen += "|" + std::to_string(c.files.size()) + " files";
        f.reads.push_back(std::move(seen));
    });
}

// Installs the recorder for one test.
struct Installed {
    // The service is installed as a plain pointer, so it must be taken out before the recorder
    // dies. Tests declare this first, which destroys it last, after the runtime and the adapter.
    // It also leaves no service behind for a test that needs none installed.
    Recorder recorder;
    Installed() { service::install(&recorder); }
    ~Installed() { service::install(nullptr); }
};

// The view draws from the const edit `e`, while `member` tells the binding which field of the live
// state to change. It is captured by value, as the binding is called after field() has returned.
el::El field(const edit::TextEdit& e, std::string_view key, edit::TextEdit Fields::*member) {
    return el::bind_edit<Fields>(el::text_input(e, {}).key(key).width(100).height(20),
                                 [member](Fields& f) -> edit::TextEdit& { return f.*member; });
}

// A runtime with one field of each kind: plain, rich and secure. The first frame is run here
// because path() searches the nodes that a frame builds.
std::unique_ptr<runtime::Runtime<Fields>> fields() {
    Fields f;
    f.rich.rich = true;
    f.secure.secure = true;
    auto rt = runtime::Runtime<Fields>::make(
        std::move(f),
        [](const Fields& s, runtime::cx::Cx&) {
            // Stacked at 20 units each, the fields cover y 0 to 20, 20 to 40 and 40 to 60, and x 0
            // to 100 of the 200 wide window. The middle-press test relies on these places.
            return el::col()
                .child(field(s.plain, "plain", &Fields::plain))
                .child(field(s.rich, "rich", &Fields::rich))
                .child(field(s.secure, "secure", &Fields::secure));
        },
        200, 100, 1.0f);
    rt->frame(0);
    return rt;
}

// Focus and paste targets name a node by its path.
std::optional<std::string> path(runtime::Runtime<Fields>& rt, std::optional<std::string_view> key) {
    // No key stands for the window itself and stays empty. A key that no node has gives "missing"
    // instead, so a misspelt field isn't taken for the window.
    if (!key)
        return std::nullopt;
    for (const runtime::Node& n : rt.core().nodes)
        if (n.key && *n.key == *key)
            return std::string(n.path.view());
    return "missing";
}

TEST(ClipboardRoute, EachFieldReadsOnlyWhatItsClassAllows) {
    Installed installed;
    auto rt = fields();
    RuntimeAdapter<Fields> host(*rt, {});
    struct Case {
        std::optional<std::string> field;
        std::uint8_t copy_class;
    };
    // A protected field never gets HTML, images or files; the window takes text only.
    const Case cases[] = {{"rich", 2}, {"plain", 1}, {"secure", 0}, {std::nullopt, 0}};
    for (const auto& c : cases) {
        const std::optional<std::string> at = path(*rt, c.field);
        runtime::focus::set_focus(rt->core(), at, true);
        rt->frame(0);
        // The paste is requested straight in the records, without a key press; pump_clipboard()
        // turns it into a read on the service. Each turn of the loop adds one read, so the newest
        // belongs to this case.
        rt->core().records.paste_target = runtime::PasteTarget{at};
        host.pump_clipboard();
        ASSERT_FALSE(installed.recorder.reads.empty());
        const auto& [target, inbox] = installed.recorder.reads.back();
        EXPECT_EQ(target.field, at);
        EXPECT_EQ(int(target.copy_class), int(c.copy_class)) << c.field.value_or("(window)");
        EXPECT_EQ(target.selection, service::Selection::Clipboard);
    }
}

TEST(ClipboardRoute, AnAnswerBecomesAPasteForTheFieldThatAsked) {
    Installed installed;
    auto rt = fields();
    RuntimeAdapter<Fields> host(*rt, {});
    int wakes = 0;
    // The callback runs when an answer is delivered, and take_wake_message() then reports it once.
    // Neither changes the field: the text arrives with the next frame.
    host.connect_clipboard([&] { ++wakes; });
    runtime::focus::set_focus(rt->core(), path(*rt, "plain"), true);
    rt->frame(0);
    rt->core().records.paste_target = runtime::PasteTarget{path(*rt, "plain")};
    host.pump_clipboard();
    ASSERT_EQ(installed.recorder.reads.size(), 1u);
    EXPECT_FALSE(host.take_wake_message()) << "nothing answered yet";

    auto inbox = installed.recorder.reads[0].second.lock();
    ASSERT_TRUE(inbox) << "the window's inbox lives as long as the window";
    // The answer carries the target of the read it belongs to, which is how the paste finds its
    // field again.
    inbox->deliver({installed.recorder.reads[0].first,
                    clipboard::content::ClipboardContent::from(base::SecretString("pasted"))});
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(host.take_wake_message());
    rt->frame(0);
    // The caret sits behind the first letter, so "pasted" lands after "p".
    EXPECT_EQ(rt->state().plain.text(), "ppasted");
    EXPECT_FALSE(host.take_wake_message());
}

TEST(ClipboardRoute, SecretsAreConcealedAndExpire) {
    Installed installed;
    auto rt = fields();
    RuntimeAdapter<Fields> host(*rt, {});
    el_tx::ClipboardWrite secret;
    secret.text.assign("pw");
    // Seconds and nanoseconds, which the service gets as one duration. Setting a delay is what
    // tells this write from the next one, which has none and is neither concealed nor given an
    // expiry.
    secret.delay = el_tx::Delay{2, 500};
    rt->core().records.clipboard = std::move(secret);
    // The records hold a single pending write, so this one is handed over before the next is set;
    // otherwise the second would replace it.
    host.pump_clipboard();
    el_tx::ClipboardWrite rich;
    rich.text.assign("a");
    rich.html = "<b>a</b>";
    rt->core().records.clipboard = std::move(rich);
    // A write and a clear pending together are both handed on by one pump, and the clear request
    // is reset so that a later pump doesn't repeat it.
    rt->core().records.clipboard_clear = true;
    host.pump_clipboard();

    auto& writes = installed.recorder.writes;
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_TRUE(writes[0].concealed);
    EXPECT_EQ(writes[0].expiry, std::chrono::seconds(2) + std::chrono::nanoseconds(500));
    EXPECT_EQ(writes[0].content.text.view(), "pw");
    EXPECT_FALSE(writes[1].concealed);
    EXPECT_FALSE(writes[1].expiry);
    ASSERT_TRUE(writes[1].content.html);
    EXPECT_EQ(writes[1].content.html->view(), "<b>a</b>");
    EXPECT_EQ(installed.recorder.clears, 1);
    EXPECT_FALSE(rt->core().records.clipboard_clear);
}

TEST(ClipboardRoute, WithoutADesktopACopyIsHeldInMemoryAndItsWriterSeesWhatBecameOfIt) {
    // The fallback to memory is used only with no service installed, so a service left over from
    // another test would make the rest meaningless.
    ASSERT_EQ(service::installed(), nullptr);
    auto rt = fields();
    RuntimeAdapter<Fields> host(*rt, {});
    auto status = std::make_shared<service::WriteStatus>();
    el_tx::ClipboardWrite secret;
    secret.text.assign("pw");
    // A minute is long enough for the secret to be still there when it is pasted below.
    secret.delay = el_tx::Delay{60, 0};
    // The handle shares the status with the test, which can follow the write after the record has
    // been moved away: OnClipboard once pumped, Cleared once the clipboard is emptied.
    secret.handle = service::status_handle(status);
    rt->core().records.clipboard = std::move(secret);
    host.pump_clipboard();
    EXPECT_EQ(status->state(), service::WriteState::OnClipboard);

    // A paste is answered in the same step: no desktop to wait for.
    runtime::focus::set_focus(rt->core(), path(*rt, "plain"), true);
    rt->frame(0);
    rt->core().records.paste_target = runtime::PasteTarget{path(*rt, "plain")};
    host.pump_clipboard();
    // The answer is already waiting after the pump, but it takes a frame to put it into the field:
    // "p" + "pw".
    rt->frame(0);
    EXPECT_EQ(rt->state().plain.text(), "ppw");

    rt->core().records.clipboard_clear = true;
    host.pump_clipboard();
    EXPECT_EQ(status->state(), service::WriteState::Cleared);
    EXPECT_FALSE(clipboard::memory_clipboard().stored());
}

TEST(ClipboardRoute, ASelectionInAFieldBecomesThePrimarySelection) {
    Installed installed;
    auto rt = fields();
    RuntimeAdapter<Fields> host(*rt, {});
    // The recorder notes writes for both selections, so the primary ones are picked out. The list
    // grows over the whole test, as the cases share one runtime and one recorder.
    auto primaries = [&] {
        std::vector<std::string> out;
        for (const auto& w : installed.recorder.writes)
            if (w.selection == service::Selection::Primary)
                out.emplace_back(w.content.text.view());
        return out;
    };
    struct Case {
        std::string field;
        std::uint64_t anchor, focus;
        std::vector<std::string> primaries; // all offered so far
    };
    const Case cases[] = {
        {"plain", 0, 1, {"p"}},       {"plain", 0, 1, {"p"}}, // the same selection is offered once
        {"plain", 1, 1, {"p"}},                               // a caret offers nothing
        {"rich", 0, 1, {"p", "r"}},                           //
        {"secure", 0, 1, {"p", "r"}},                         // a protected field never
    };
    // The order matters: the selection is set in the state, the frame brings it to the runtime,
    // and the pump offers it. In the last row "s" is selected, yet the list stays at "p", "r".
    for (const auto& c : cases) {
        runtime::focus::set_focus(rt->core(), path(*rt, c.field), true);
        rt->set_state([&](Fields& f) {
            edit::TextEdit& e = c.field == "plain" ? f.plain : c.field == "rich" ? f.rich : f.secure;
            e.set_selection(c.anchor, c.focus);
        });
        rt->frame(0);
        host.pump_clipboard();
        EXPECT_EQ(primaries(), c.primaries) << c.field << " " << c.anchor << "-" << c.focus;
    }
}

TEST(ClipboardRoute, AMiddlePressOverAFieldPastesThePrimarySelectionThere) {
    Installed installed;
    auto rt = fields();
    RuntimeAdapter<Fields> host(*rt, {});
    // Places the pointer without sending a move; other_button() takes no position and goes by this
    // one.
    auto point = [&](float x, float y) {
        rt->core().pointer.x = x;
        rt->core().pointer.y = y;
        rt->core().pointer.inside = true;
    };
    // y 30 lies between 20 and 40, the rich field's band. That field would take class 2 from the
    // ordinary clipboard, so the 0 below comes from the primary selection.
    point(50, 30); // over the second field, the rich one
    host.other_button(2, true);
    ASSERT_EQ(installed.recorder.reads.size(), 1u);
    const service::ReadTarget& t = installed.recorder.reads[0].first;
    EXPECT_EQ(t.selection, service::Selection::Primary);
    EXPECT_EQ(int(t.copy_class), 0) << "the primary selection pastes as plain text";
    EXPECT_EQ(t.field, path(*rt, "rich"));
    EXPECT_EQ(rt->core().focus.key, path(*rt, "rich")) << "the field takes focus for the paste";

    // x 150 is past the fields' width of 100, so the press finds no field and the count of reads
    // stays at 1.
    point(150, 30); // beside the fields
    host.other_button(2, true);
    EXPECT_EQ(installed.recorder.reads.size(), 1u);
}

TEST(ClipboardRoute, HandlerReadsTakeEverythingAndComeBackToTheHandlerThatAsked) {
    Installed installed;
    auto rt = fields();
    RuntimeAdapter<Fields> host(*rt, {});
    ask(*rt, "first");
    ask(*rt, "second");
    ask(*rt, "third");
    // The frame takes up the three queued requests, and the pump then sends them as three separate
    // reads.
    rt->frame(0);
    host.pump_clipboard();
    auto& reads = installed.recorder.reads;
    ASSERT_EQ(reads.size(), 3u);
    for (std::uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(reads[i].first.request, i + 1) << "ids count from 1, in the order asked";
        EXPECT_EQ(int(reads[i].first.copy_class), 2) << "a handler's read takes everything";
    }
    // Answers may come in any order; each reaches its own handler, once.
    auto inbox = reads[0].second.lock();
    // One inbox serves the three answers: the request id inside each target picks the handler, not
    // the inbox it came through.
    ASSERT_TRUE(inbox);
    inbox->deliver({reads[1].first, clipboard::content::ClipboardContent::from(base::SecretString("two"))});
    inbox->deliver({reads[0].first, clipboard::content::ClipboardContent::from(base::SecretString("one"))
                                        .with_html(base::SecretString("<b>one</b>"))});
    // Request 1 was answered by the line above, so this second answer is dropped and "again"
    // appears nowhere in the notes.
    inbox->deliver({reads[0].first, clipboard::content::ClipboardContent::from(base::SecretString("again"))});
    // An owner that never answered: the handler hears why instead of waiting for ever.
    inbox->deliver(
        {reads[2].first, {}, base::Error(base::Code::Timeout, "the clipboard's owner didn't answer")});
    EXPECT_TRUE(host.take_wake_message());
    rt->frame(0);
    // The notes follow the order of delivery, so "second" stands before "first".
    EXPECT_EQ(rt->state().reads,
              (std::vector<std::string>{"second: two", "first: one|<b>one</b>",
                                        "third failed: the clipboard's owner didn't answer"}));
    EXPECT_TRUE(rt->core().pending_requests.empty());
}

TEST(ClipboardRoute, InMemoryAHandlerHearsAnEmptyClipboardWhereAPasteHearsNothing) {
    // A service of this test's own, so what it stores stays apart from the clipboard that
    // memory_clipboard() returns.
    clipboard::MemoryClipboard memory;
    service::install(&memory);
    auto rt = fields();
    RuntimeAdapter<Fields> host(*rt, {});
    // Puts a paste into the protected field and a handler's read into the same pump, so both meet
    // the same clipboard content. The last frame brings the answers in.
    auto paste_and_read = [&](std::string name) {
        runtime::focus::set_focus(rt->core(), path(*rt, "secure"), true);
        rt->frame(0);
        rt->core().records.paste_target = runtime::PasteTarget{path(*rt, "secure")};
        ask(*rt, std::move(name));
        rt->frame(0);
        host.pump_clipboard();
        rt->frame(0);
    };
    paste_and_read("empty");
    // The handler is called with content that has no text, while the paste leaves the field at
    // "s".
    EXPECT_EQ(rt->state().reads, (std::vector<std::string>{"empty: "}));
    EXPECT_EQ(rt->state().secure.text(), "s");

    // An image with no text: the protected field's class-0 paste gets nothing, the handler all.
    static const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0,
                                       0,    13,  'I', 'H', 'D',  'R',  0,    0,    0, 3,
                                       0,    0,   0,   2,   8,    6,    0,    0,    0};
    service::Write w;
    w.content =
        clipboard::content::ClipboardContent::from(base::SecretString(""))
            .with_image(
                {std::make_shared<const std::vector<std::uint8_t>>(std::begin(png), std::end(png)), 3, 2});
    // Both extras reach the handler: its note has an empty text part, then the 3x2 given with the
    // image, then the two files.
    w.content.files = {"/a", "/b"};
    memory.write(std::move(w));
    paste_and_read("image");
    EXPECT_EQ(rt->state().reads, (std::vector<std::string>{"empty: ", "image: |3x2 image|2 files"}));
    EXPECT_EQ(rt->state().secure.text(), "s");
    // Taken out by hand, as Installed holds a recorder and can't be used here; `memory` is about
    // to go out of scope.
    service::install(nullptr);
}

} // namespace
} // namespace quarn::host
