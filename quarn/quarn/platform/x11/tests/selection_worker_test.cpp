// The clipboard worker's thread: a clear with nothing watched starts nothing, the first write
// does, a write with no display to reach fails with a reason, and a stop ends the thread.

#include "quarn/quarn/platform/x11/selection.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace quarn::platform::x11 {
namespace {

namespace service = clipboard::service;

int clipboard_threads() {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name == "quarn-clipboard";
    }
    return n;
}

// Points the worker at a display that can't exist for the length of one test.
struct NoDisplay {
    std::optional<std::string> saved;
    NoDisplay() {
        if (const char* d = std::getenv("DISPLAY"))
            saved = d;
        ::setenv("DISPLAY", ":65000", 1);
    }
    ~NoDisplay() { saved ? (void)::setenv("DISPLAY", saved->c_str(), 1) : (void)::unsetenv("DISPLAY"); }
};

TEST(SelectionWorker, AClearWithNothingWatchedStartsNoThread) {
    NoDisplay no_display;
    const int before = clipboard_threads();
    {
        SelectionWorker worker;
        worker.clear();
        worker.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(clipboard_threads(), before) << "a clear alone started the worker";

        auto status = std::make_shared<service::WriteStatus>();
        service::Write w;
        w.content = clipboard::content::ClipboardContent::from(base::SecretString("x"));
        w.status = status;
        worker.write(std::move(w));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (status->state() == service::WriteState::Pending && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(status->state(), service::WriteState::Failed);
        EXPECT_EQ(status->failure(), "no clipboard");
        EXPECT_EQ(clipboard_threads(), before + 1) << "a write starts the worker";
        worker.clear(); // now the worker runs: the clear reaches it and changes nothing
        worker.stop(std::chrono::seconds(5));
    }
    EXPECT_EQ(clipboard_threads(), before) << "the stopped worker was joined";
}

} // namespace
} // namespace quarn::platform::x11
