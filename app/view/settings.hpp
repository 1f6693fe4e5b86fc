#pragma once
// The settings screen: the library's sync state, hosting with the pairing of phones and the
// paired devices, web access, the review settings, one experiment and the About line; built
// every frame from the settings state.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app.hpp"
#include "quarn/kit/kit/kit.hpp"
#include "quarn/kit/shell/toolbar.hpp"
#include "quarn/quarn/el/el.hpp"

namespace kestrin_desktop::view::settings {

using quarn::el::El;
using quarn_kit::kit::Kit;

struct Screen {
    El page;
    quarn_kit::shell::toolbar::Toolbar toolbar;
};

// The page and the toolbar content ("Settings"); the open hour menu's layers go to `overlays`.
Screen settings_screen(const state::App& app, const state::SettingsState& settings, const Kit& kit,
                       std::vector<El>& overlays);

// The QR code of `text` at error-correction level M in 8-bit mode, in the smallest version
// that holds it: 4 × 4-point modules on white inside a 16-point margin. A text no version
// holds gives an empty element; either way it is keyed "qr".
El qr_code(std::string_view text);

// What the pairing QR code holds: "kestrin://pair/" and the ticket in upper case.
std::string pair_link(std::string_view ticket);

// The token line: "Token " and the token, or while it is hidden the token's three-character
// prefix and 20 bullets.
std::string token_text(std::string_view token, bool shown);

// An hour as the menu writes it: "05:00"; hour 4, the default, as "04:00 (default)" in the
// menu and "04:00" on its button.
std::string hour_label(std::uint8_t hour, bool in_menu);

} // namespace kestrin_desktop::view::settings
