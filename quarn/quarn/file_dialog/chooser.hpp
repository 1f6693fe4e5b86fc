#pragma once
// The desktop's file chooser as a child process: zenity's file selection. It runs beside the
// window, which keeps drawing; the chooser's own thread waits for the answer and wakes it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "quarn/quarn/el/file_dialog.hpp"

namespace quarn::file_dialog {

// zenity's arguments for `dialog`, without the program's name. Titles and filter names travel
// as arguments, never through a shell; "|", which zenity splits a filter on, is left out.
std::vector<std::string> zenity_arguments(const Pending& dialog);

class Chooser {
  public:
    // Starts `program` (looked up on PATH unless it holds a slash) for `dialog`. `wake` runs on
    // the chooser's thread once the child ended. Fails with code NotFound when there is no such
    // program.
    static base::Result<std::unique_ptr<Chooser>> start(const Pending& dialog, std::function<void()> wake,
                                                        const std::string& program = "zenity");
    ~Chooser();
    Chooser(const Chooser&) = delete;
    Chooser& operator=(const Chooser&) = delete;

    // Once the child ended, its answer, given once: the chosen path, or none when the user
    // cancelled (or the chooser failed). Nothing while the chooser is open.
    std::optional<std::optional<std::string>> take();
    // Ends the chooser without an answer; the window that asked went away.
    void stop();

    struct Shared;

  private:
    explicit Chooser(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
};

} // namespace quarn::file_dialog
