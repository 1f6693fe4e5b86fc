#pragma once
// Desktop settings an XSETTINGS manager (the desktop's settings daemon) publishes on X11: one
// property on the window that owns the screen's settings selection, holding every setting in
// a small binary record. Read by the shell for what the desktop decides, such as the time
// between the two clicks of a double click and where a title bar's buttons go.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct _XDisplay;

namespace quarn::platform::x11::xsettings {

// The integer setting `name` of a settings record; none when the record holds no integer of
// that name or is cut short or malformed before it.
std::optional<std::int32_t> integer(std::span<const std::uint8_t> record, std::string_view name);
// The same for a string setting (such as "Gtk/DecorationLayout").
std::optional<std::string> text(std::span<const std::uint8_t> record, std::string_view name);

// The setting `name` of the settings manager of `screen`, read from the display; none when no
// manager runs or it publishes no such setting.
std::optional<std::int32_t> read_integer(_XDisplay* display, int screen, std::string_view name);
std::optional<std::string> read_text(_XDisplay* display, int screen, std::string_view name);

// The settings manager's window for `screen`, told to send the display its property changes
// and its end; 0 when no manager runs.
unsigned long watch_manager(_XDisplay* display, int screen);

// Whether an X event (as the display received it) tells that the settings changed: the
// watched manager rewrote them, went away, or a new manager took the screen. `manager` is
// watched again when it changed hands.
bool settings_event(_XDisplay* display, int screen, unsigned long& manager, const void* xevent);

// Seconds between the presses of a double click: the manager's "Net/DoubleClickTime" when it
// gives a plausible one (1 ms to 5 s), else half a second.
double double_click_interval(std::optional<std::int32_t> milliseconds);

} // namespace quarn::platform::x11::xsettings
