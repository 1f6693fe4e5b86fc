/*
 * Builds the JSON object for a window's state by appending the keys in sorted order by hand, so a
 * new key must be put in its sorted place.
 */
#include "quarn/quarn/tooling/window_state.hpp"

#include "quarn/quarn/tooling/json.hpp"

namespace quarn::tooling {

namespace {

// Quotes plain text; the dialog, menu and placement values skip this because they are JSON
// already.
std::string text_or_null(const std::optional<std::string>& s) { return s ? json::quoted(*s) : "null"; }

} // namespace

std::string window_state_json(const WindowState& s) {
    std::string out = "{\"animating\":";
    out += s.animating ? "true" : "false";
    out += ",\"appearance\":";
    out += s.dark ? "\"dark\"" : "\"light\"";
    out += ",\"file_dialog\":" + (s.file_dialog ? *s.file_dialog : std::string("null"));
    // Left out when absent, unlike its neighbours, which become null.
    if (s.placed)
        out += ",\"placed\":" + *s.placed;
    out += ",\"popup_menu\":" + (s.popup_menu ? *s.popup_menu : std::string("null"));
    out += ",\"reduced_motion\":";
    out += s.reduced_motion ? "true" : "false";
    out += ",\"time_scale\":" + json::number_text(s.time_scale);
    out += ",\"title\":" + text_or_null(s.title);
    out += ",\"tooltip\":" + text_or_null(s.tooltip);
    out += "}";
    return out;
}

} // namespace quarn::tooling
