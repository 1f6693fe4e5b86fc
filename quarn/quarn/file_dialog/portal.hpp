#pragma once
// A file dialog through the XDG desktop portal's FileChooser: the user's own desktop dialog,
// with its places and recent files, shown over the window. The portal answers through a
// request object's Response signal, on the bus thread, which wakes the window; the window
// keeps drawing meanwhile, and a portal that never answers only leaves the dialog open.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/quarn/el/file_dialog.hpp"

namespace quarn::portal {
class Bus;
}

namespace quarn::file_dialog {

struct PortalOutcome {
    enum class Kind : std::uint8_t {
        Chosen,    // `path`
        Cancelled, // the user closed the dialog
        Failed,    // the portal answered with an error; `error` says what
        NoPortal,  // nothing on the bus offers the dialog: try another chooser
    };
    Kind kind = Kind::Cancelled;
    std::string path;
    std::string error;
    bool operator==(const PortalOutcome&) const = default;
};

// The portal's name for a window's parent: "x11:" and the X window id in hex; empty without
// a window.
std::string x11_parent(std::optional<std::uint64_t> window);

class PortalDialog {
  public:
    // Asks the portal on `bus` for `dialog` over `parent` ("x11:1a00003", or empty). `wake`
    // runs on the bus thread once the outcome is known.
    static std::unique_ptr<PortalDialog> start(portal::Bus& bus, const Pending& dialog, std::string parent,
                                               std::function<void()> wake);
    ~PortalDialog();
    PortalDialog(const PortalDialog&) = delete;
    PortalDialog& operator=(const PortalDialog&) = delete;

    // The outcome once known, given once; nothing while the dialog is open.
    std::optional<PortalOutcome> take();
    // Closes the portal's dialog (its request's Close) and forgets it: no outcome follows.
    void stop();

    struct State;

  private:
    PortalDialog(portal::Bus& bus, std::shared_ptr<State> state) : bus_(bus), state_(std::move(state)) {}
    portal::Bus& bus_;
    std::shared_ptr<State> state_;
};

} // namespace quarn::file_dialog
