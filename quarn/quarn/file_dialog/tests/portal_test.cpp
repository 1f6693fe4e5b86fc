/*
 * Runs the portal dialog against a fake portal program on a private bus, and checks both what the
 * portal was asked and which outcome comes back. The main test builds up the bus, the fake, a
 * connection and then the dialog, waits for the wake from the bus thread, and takes the outcome.
 * The fake writes the calls it receives to a record file, which the tests read back as lines.
 * Further tests cover a bus without a portal, an address where no bus listens, and a dialog
 * stopped before an answer.
 */
#include "quarn/quarn/file_dialog/portal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "quarn/quarn/portal/bus.hpp"
#include "quarn/quarn/testing/private_bus.hpp"

namespace quarn::file_dialog::portal_test {
namespace {

using base::test_support::read_file;
using base::test_support::TempDir;
using Kind = PortalOutcome::Kind;

TEST(PortalDialog, TheParentIsTheXWindowInHex) {
    EXPECT_EQ(x11_parent(0x1a00003), "x11:1a00003");
    EXPECT_EQ(x11_parent(std::nullopt), "");
}

// The outcome's wake, with a wait for it.
struct Woken {
    // The count is changed under the mutex because the wake comes from the bus thread while the
    // test thread waits. The callback keeps a raw `this`, so a `Woken` must outlive the dialog it
    // is given to.
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
    std::function<void()> wake() {
        return [this] {
            const std::lock_guard lock(mutex);
            ++count;
            cv.notify_all();
        };
    }
    // Returns false when the time runs out, which the stopping test relies on as its expected
    // result. A wake that came before the call is seen through the count.
    bool wait(std::chrono::milliseconds for_ = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, for_, [&] { return count > 0; });
    }
};

Pending import_dialog() {
    // `Kind` alone means the outcome's kind in this namespace, through the alias above, so the
    // dialog's kind has to be qualified.
    return {file_dialog::Kind::Open,
            "Import from Mochi",
            {{"Mochi export", {"mochi"}}},
            std::nullopt,
            std::nullopt};
}

// A final newline adds no empty line, so the last element is the last line written. Empty text
// gives an empty vector, so callers check before using `back()`.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

TEST(PortalDialog, TheRequestReachesThePortalAndItsAnswerComesBack) {
    struct Case {
        const char* what;
        Pending dialog;
        std::string answer; // the fake portal's --answer
        PortalOutcome expected;
        // Left empty where just the outcome matters; the record is then not compared.
        std::vector<std::string> asked; // what the portal recorded
    };
    // The chosen URI comes back as a plain path, with %20 decoded to a space. In the save case the
    // empty extension is dropped, and the "Nothing" filter goes with it because no pattern is
    // left. The folder is sent as bytes with a closing NUL. The folder case sends no filters, and
    // its empty directory sends no `current_folder`. A URI that isn't a local file ends as Failed,
    // with the link in the message.
    const Case cases[] = {
        {"the import dialog, a file chosen",
         import_dialog(),
         "uri:file:///tmp/My%20Deck.mochi",
         {Kind::Chosen, "/tmp/My Deck.mochi", {}},
         {"call OpenFile", "parent x11:1a00003", "title Import from Mochi",
          "option filters a(sa(us)) [(\"Mochi export\", [(0, \"*.mochi\")])]",
          "option handle_token s \"quarn@\"", "option modal b true", "option multiple b false"}},
        {"save with a folder and a name, cancelled",
         {file_dialog::Kind::Save,
          "Export",
          {{"Decks", {"mochi", "", "json"}}, {"Nothing", {""}}},
          "/tmp/exports",
          "deck.mochi"},
         "cancel",
         {Kind::Cancelled, {}, {}},
         {"call SaveFile", "parent x11:1a00003", "title Export",
          "option current_folder ay \"/tmp/exports\\0\"", "option current_name s \"deck.mochi\"",
          "option filters a(sa(us)) [(\"Decks\", [(0, \"*.mochi\"), (0, \"*.json\")])]",
          "option handle_token s \"quarn@\"", "option modal b true"}},
        {"a folder, the portal's dialog failing",
         {file_dialog::Kind::Folder, "Pick a folder", {{"ignored", {"x"}}}, "", std::nullopt},
         "error",
         {Kind::Failed, {}, "the desktop's file dialog ended with an error"},
         {"call OpenFile", "parent x11:1a00003", "title Pick a folder", "option directory b true",
          "option handle_token s \"quarn@\"", "option modal b true", "option multiple b false"}},
        {"the portal refusing the call",
         import_dialog(),
         "fail",
         {Kind::Failed, {}, "the desktop portal refused the file dialog: the fake portal fails"},
         {}},
        {"a link to another computer",
         import_dialog(),
         "uri:sftp://server/deck.mochi",
         {Kind::Failed, {}, "the chosen file isn't on this computer: sftp://server/deck.mochi"},
         {}},
    };
    for (const Case& c : cases) {
        // A new directory, bus and fake for each case keep one case's calls out of the next one's
        // record.
        TempDir dir("quarn-portal");
        quarn::testing::PrivateBus bus(dir.path);
        ASSERT_FALSE(bus.address().empty());
        const auto record = dir.path / "record";
        ASSERT_TRUE(bus.start({FAKE_PORTAL, "--ready", (dir.path / "ready").string(), "--record",
                               record.string(), "--answer", c.answer},
                              dir.path / "ready"))
            << c.what;
        // The dialog keeps a reference to the connection, so the connection is declared first and
        // destroyed after it.
        portal::Bus connection(bus.address());
        Woken woken;
        auto dialog = PortalDialog::start(connection, c.dialog, "x11:1a00003", woken.wake());
        ASSERT_TRUE(woken.wait()) << c.what;
        EXPECT_EQ(dialog->take(), c.expected) << c.what;
        EXPECT_EQ(dialog->take(), std::nullopt) << c.what << ": given twice";
        if (c.asked.empty())
            continue;
        std::vector<std::string> asked = lines_of(read_file(record));
        // The handle token is ours to choose; only its prefix is kept.
        for (std::string& line : asked)
            if (line.starts_with("option handle_token s \"quarn"))
                line = "option handle_token s \"quarn@\"";
        // The whole record is compared, so an extra call, an extra option or another order fails
        // as well.
        EXPECT_EQ(asked, c.asked) << c.what;
    }
}

TEST(PortalDialog, WithoutAPortalAnotherChooserIsWanted) {
    TempDir dir("quarn-portal");
    quarn::testing::PrivateBus bus(dir.path);
    ASSERT_FALSE(bus.address().empty());
    // The first address has a bus on which no portal was started; the second names a socket that
    // doesn't exist. Both must end as NoPortal, and that outcome too arrives through the wake.
    for (const std::string& address : {bus.address(), "unix:path=" + (dir.path / "no-bus").string()}) {
        portal::Bus connection(address);
        Woken woken;
        auto dialog = PortalDialog::start(connection, import_dialog(), "", woken.wake());
        ASSERT_TRUE(woken.wait()) << address;
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(dialog->take(), (PortalOutcome{Kind::NoPortal, {}, {}})) << address;
    }
}

TEST(PortalDialog, StoppingADialogThatNeverAnswersClosesItsRequest) {
    TempDir dir("quarn-portal");
    quarn::testing::PrivateBus bus(dir.path);
    ASSERT_FALSE(bus.address().empty());
    const auto record = dir.path / "record";
    ASSERT_TRUE(bus.start({FAKE_PORTAL, "--ready", (dir.path / "ready").string(), "--record", record.string(),
                           "--answer", "never"},
                          dir.path / "ready"));
    portal::Bus connection(bus.address());
    Woken woken;
    auto dialog = PortalDialog::start(connection, import_dialog(), "x11:5", woken.wake());
    // The portal has the request, and nothing comes back.
    for (int i = 0; i < 500 && read_file(record).find("option modal") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // This wait is meant to run out, so it is much shorter than the default ten seconds, which a
    // passing run would otherwise spend here.
    EXPECT_FALSE(woken.wait(std::chrono::milliseconds(200)));
    EXPECT_EQ(dialog->take(), std::nullopt);

    dialog->stop();
    std::string closed;
    // The fake is another process and may record the close some time after `stop` returns, so the
    // record is polled for up to about five seconds. If no close line turns up, `closed` stays
    // empty and the checks below fail.
    for (int i = 0; i < 500; ++i) {
        const std::vector<std::string> lines = lines_of(read_file(record));
        if (!lines.empty() && lines.back().starts_with("close ")) {
            closed = lines.back();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(closed.starts_with("close /org/freedesktop/portal/desktop/request/")) << closed;
    // A portal request's object path ends in the caller's handle token, and the dialog's tokens
    // begin with "quarn", so this ties the close to the dialog's own request.
    EXPECT_NE(closed.find("/quarn"), std::string::npos) << closed;
    EXPECT_EQ(dialog->take(), std::nullopt);
    // Stopping must not count as an outcome: neither the wait before it nor the close itself may
    // have run the wake.
    EXPECT_EQ(woken.count, 0);
}

} // namespace
} // namespace quarn::file_dialog::portal_test
