/*
 * Runs a program's file dialog callbacks without showing a real dialog, from the request to what
 * the callback hears. A handler asks through its Tx, the request waits in
 * core.records.file_dialogs, and the test plays the presenter and the user by taking, answering or
 * failing it. The outcome reaches the callback on the next frame, or through drain_file_dialogs
 * when the window goes away. Callbacks write what they heard into the program's state, which the
 * tests compare with the expected text and the event log.
 */
#include "quarn/quarn/runtime/frame/file_dialogs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/runtime/frame/runtime_impl.hpp"

namespace quarn::runtime {

// What a program's file-dialog callbacks heard (outside the anonymous namespace: the runtime
// is instantiated for it like for a program's state).
struct DialogCalls {
    std::vector<std::string> heard; // "cancel", "error: …", or the paths joined by ","
    bool ask_again = false;         // each answer asks for another dialog
};

template class Runtime<DialogCalls>;

namespace {

// The callback can call this function again, so one request can turn into an endless chain while
// ask_again is set. That is what the drain test relies on.
void ask(el_tx::Tx& tx) {
    tx.file_dialog<DialogCalls>({}, [](DialogCalls& s, const file_dialog::Answer& a, el_tx::Tx& tx) {
        std::string seen;
        if (a.failed()) {
            seen = "error: " + a.error;
        } else if (a.cancelled()) {
            seen = "cancel";
        } else {
            // A space goes before each path: "/a" and "/b c" give "paths: /a /b c". An empty list
            // leaves just "paths:", which keeps it distinct from "cancel".
            seen = "paths:";
            for (const std::string& p : a.paths)
                seen += " " + p;
        }
        s.heard.push_back(std::move(seen));
        // The next request goes through the Tx given to this callback, which hides the outer one
        // of the same name.
        if (s.ask_again)
            ask(tx);
    });
}

struct Dialogs : ::testing::Test {
    std::unique_ptr<Runtime<DialogCalls>> rt = Runtime<DialogCalls>::make(
        DialogCalls{}, [](const DialogCalls&, cx::Cx&) { return el::El{}; }, 400, 300, 1);
    // Refers into the runtime, so it must stay declared after rt, which is initialized first.
    RuntimeCore& core = rt->core();

    // answers_logged reads event_log, so logging is on before a test asks for anything.
    Dialogs() { core.log_events = true; }
    // Asks for `n` dialogs from one handler.
    void request(int n) {
        rt->run_handler([n](DialogCalls&, el_tx::Tx& tx) {
            for (int i = 0; i < n; ++i)
                ask(tx);
            return false;
        });
    }
    const std::vector<std::string>& heard() { return rt->state().heard; }
    std::vector<std::string> answers_logged() {
        std::vector<std::string> out;
        for (const std::string& line : core.event_log)
            if (line.starts_with("file-dialog:answer:"))
                out.push_back(line);
        return out;
    }
};

TEST_F(Dialogs, AScriptsAnswerReachesTheCallbackAndNeedsAnOpenDialog) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> paths;
        std::string heard, logged;
    };
    const Case cases[] = {
        {"no paths cancel", std::nullopt, "cancel", "file-dialog:answer:cancel"},
        {"an empty list is an answer", std::vector<std::string>{}, "paths:", "file-dialog:answer:path"},
        {"paths in order", std::vector<std::string>{"/a", "/b c"}, "paths: /a /b c",
         "file-dialog:answer:path"},
    };
    for (const Case& c : cases) {
        rt->set_state([](DialogCalls& s) { s.heard.clear(); });
        core.event_log.clear();
        request(1);
        // Shown or not, a script's answer ends the dialog.
        if (c.paths && !c.paths->empty()) {
            // Only the case with two paths is taken as shown; the other two are answered while
            // still waiting to be shown.
            EXPECT_TRUE(take_pending_file_dialog(core)) << c.name;
        }
        EXPECT_EQ(answer_file_dialog(core, c.paths), std::nullopt) << c.name;
        // The dialog closes as soon as it is answered, before the frame below lets the callback
        // hear it.
        EXPECT_FALSE(core.records.file_dialogs.pending) << c.name;
        rt->frame(0);
        EXPECT_EQ(heard(), std::vector<std::string>{c.heard}) << c.name;
        EXPECT_EQ(answers_logged(), std::vector<std::string>{c.logged}) << c.name;
    }
    // The last case's answer closed its dialog, so none is open here and the call returns a reason
    // instead of nullopt.
    EXPECT_EQ(answer_file_dialog(core, std::nullopt), "no file dialog is open");
    EXPECT_TRUE(core.actions.empty()) << "nothing is queued for no dialog";
}

TEST_F(Dialogs, AFailureEndsOnlyADialogNotYetShown) {
    request(1);
    ASSERT_TRUE(take_pending_file_dialog(core));
    EXPECT_FALSE(take_pending_file_dialog(core)) << "the presenter takes it once";
    fail_file_dialog(core, "cannot open a file dialog while the window is hidden");
    EXPECT_TRUE(core.records.file_dialogs.pending) << "the shown dialog waits for its own answer";
    EXPECT_TRUE(core.actions.empty());
    EXPECT_EQ(answer_file_dialog(core, std::vector<std::string>{"/x"}), std::nullopt);
    rt->frame(0);

    // This second dialog is never taken, so the same failure that left the first one alone now
    // ends it.
    request(1);
    fail_file_dialog(core, "cannot open a file dialog while the window is hidden");
    EXPECT_FALSE(core.records.file_dialogs.pending);
    rt->frame(0);
    EXPECT_EQ(heard(), (std::vector<std::string>{
                           "paths: /x", "error: cannot open a file dialog while the window is hidden"}));
}

TEST_F(Dialogs, AnAnsweredCallbackMayAskForTheNextDialog) {
    rt->set_state([](DialogCalls& s) { s.ask_again = true; });
    request(1);
    EXPECT_EQ(answer_file_dialog(core, std::vector<std::string>{"/a"}), std::nullopt);
    rt->frame(0);
    EXPECT_EQ(heard(), std::vector<std::string>{"paths: /a"});
    ASSERT_TRUE(core.records.file_dialogs.pending) << "the callback's request is the next dialog";
    // The first request had id 1, so 2 shows that this is a new dialog.
    EXPECT_EQ(core.records.file_dialogs.pending->id, 2u);
}

TEST_F(Dialogs, TheWindowGoingAwayAnswersEveryCallbackAtMostSixtyFourTimes) {
    const std::string warning =
        "[quarn: file dialog callbacks kept asking for dialogs while their window went away; dropping ";
    struct Case {
        const char* name;
        int requests;   // asked from one handler: the first is pending, the rest refused
        bool ask_again; // every callback asks once more when answered
        std::size_t runs;
        std::string err;
    };
    // With 64 requests, 63 refusals and one cancel use up the limit, so the warning appears though
    // 0 are left. A callback that always asks replaces itself at each answer, so one chain leaves
    // 1 after 64 runs and two leave 2.
    const Case cases[] = {
        {"one pending dialog is cancelled", 1, false, 1, ""},
        {"63 refusals and the cancel: 64 deliveries", 64, false, 64, warning + "0\n"},
        {"callbacks that always ask", 1, true, 64, warning + "1\n"},
        {"two that always ask: both wait", 2, true, 64, warning + "2\n"},
    };
    for (const Case& c : cases) {
        rt->set_state([](DialogCalls& s) { s = DialogCalls{}; });
        core.event_log.clear();
        core.records.file_dialogs = {};
        request(c.requests);
        // The flag is read when a callback runs, so setting it after the request still counts.
        rt->set_state([&](DialogCalls& s) { s.ask_again = c.ask_again; });
        ::testing::internal::CaptureStderr();
        drain_file_dialogs(core);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err) << c.name;
        EXPECT_EQ(heard().size(), c.runs) << c.name;
        EXPECT_EQ(heard().back(), "cancel") << c.name;
        if (c.requests == 1 && !c.ask_again) {
            EXPECT_EQ(answers_logged(), std::vector<std::string>{"file-dialog:answer:cancel"});
        }
        EXPECT_FALSE(core.records.file_dialogs.pending) << c.name;
        EXPECT_TRUE(core.records.file_dialogs.callbacks.empty()) << c.name;
        // An answer left in the queue would outlive its dropped callback.
        for (const auto& entry : core.actions.entries())
            EXPECT_FALSE(std::holds_alternative<action::FileDialogResult>(entry.action)) << c.name;
    }
}

} // namespace

} // namespace quarn::runtime
