#pragma once
// The Dock menu's place on X11: an icon in the desktop's system tray (the XEmbed tray protocol)
// while the program has Dock items. A left click on it reopens the program's window; a right
// click opens the Dock menu at the pointer. Without a tray the icon waits for one to appear.

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quarn/quarn/popup_menu/popup_menu.hpp"
#include "quarn/quarn/window/wake_proxy.hpp"

namespace quarn::native_menu {
struct Menu;
struct Target;
} // namespace quarn::native_menu

namespace quarn::platform::x11 {

// The Dock menu as a pop-up, with its items' enabled states, checks and shortcuts; an item's id
// is its position in `targets`, where what picking it runs is appended.
popup_menu::PopupMenu dock_popup(const native_menu::Menu& dock,
                                 std::vector<std::shared_ptr<native_menu::Target>>& targets);

class TrayIcon {
  public:
    // Reopens go to the loop through `wake`.
    explicit TrayIcon(window::WakeProxy wake);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Each loop turn, on the main thread: the icon is wanted while the Dock menu has items.
    void update();

    // What the main thread and the tray's thread share.
    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    bool wanted_ = false;
};

} // namespace quarn::platform::x11
