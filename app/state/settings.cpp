// The settings commands: opening the screen, the hosting and web-access switches, pairing a
// phone and noticing it paired, removing a device, restarting into an update and the two
// boolean preferences. Failures of the switches, the pairing and the removal stay under
// their own rows; a re-read that fails keeps what is shown.

#include "app/state/settings.hpp"

#include <cstdio>

namespace kestrin_desktop::state {

using kestrin_core::protocol::HostStatus;
using kestrin_core::protocol::WebStatus;

namespace {

// These strings are the keys the two preferences are stored under, so changing one makes a stored
// choice read as absent, which flip takes as off.
constexpr std::string_view SEPARATE_SIDES = "experiment.separate-sides";
constexpr std::string_view FULL_WIDTH = "review.full-width";

// A status after an action: the core's when it answers, the empty one when the core isn't
// live, none when a live core's read failed.
template <class Status, class Read>
std::optional<Status> reread(CoreHandle& core, Read read) {
    if (!core.live())
        return Status{};
    if (auto s = read())
        return std::move(*s);
    return std::nullopt;
}

// None on success, so assigning the result to a row's error also clears what an earlier failed
// attempt left there.
std::optional<std::string> failure(const auto& result) {
    if (result)
        return std::nullopt;
    return result.error().message;
}

// An absent key counts as false, so the first flip stores true. A failed write goes to stderr and
// nowhere else; the caller isn't told.
void flip(quarn::prefs::Prefs& prefs, std::string_view key) {
    const bool on = prefs.get_bool(key).value_or(false);
    if (auto failed = prefs.set_bool(key, !on))
        std::fprintf(stderr, "kestrin-desktop: %s\n", failed->message().c_str());
}

} // namespace

void App::open_settings() {
    put_editor_away();
    session.reset();
    history.reset();
    history_card_id.clear();
    rollover_menu_open = false;

    // Built aside and moved in whole, so no ticket or error from an earlier opening carries over.
    // With a core that isn't live the defaults stand.
    SettingsState s;
    if (core.live()) {
        if (auto w = core.web_status())
            s.web = std::move(*w);
        else
            s.web_error = w.error().message;
        if (auto h = core.host_status())
            s.host = std::move(*h);
        else
            s.host_error = h.error().message;
        auto read = core.settings();
        s.rollover_hour = read ? read->rollover_hour : 0;
    }
    // The reads above count as a poll, so the next one is due HOST_POLL seconds after the opening.
    s.last_host_poll = now;
    settings = std::move(s);
}

void App::toggle_web() {
    if (!settings)
        return;
    auto toggled = core.set_web_enabled(!settings->web.enabled);
    // Read back whether or not the switch succeeded, so the row shows the state the core reports
    // and not the one asked for.
    auto read = reread<WebStatus>(core, [&] { return core.web_status(); });
    settings->web_error = failure(toggled);
    if (read)
        settings->web = std::move(*read);
}

void App::toggle_hosting() {
    if (!settings)
        return;
    // Taken now because the re-read below replaces settings->host.
    const bool was_on = settings->host.enabled;
    auto toggled = core.set_hosting_enabled(!was_on);
    auto read = reread<HostStatus>(core, [&] { return core.host_status(); });
    settings->host_error = failure(toggled);
    if (was_on)
        settings->ticket.reset();
    if (read)
        settings->host = std::move(*read);
}

void App::pair_phone() {
    if (!settings)
        return;
    auto ticket = core.host_pair();
    // Read before the ticket is checked, so the device list is brought up to date even when
    // pairing fails.
    auto read = reread<HostStatus>(core, [&] { return core.host_status(); });
    if (read)
        settings->host = std::move(*read);
    if (!ticket) {
        settings->host_error = ticket.error().message;
        return;
    }
    settings->ticket = std::move(*ticket);
    // The mark refresh_host_status compares with: with 2 devices here, a later read of 3 means the
    // phone has paired.
    settings->devices_at_ticket = settings->host.devices.size();
    settings->host_error.reset();
}

void App::refresh_host_status() {
    // An open ticket keeps the refresh going even while the shown status says hosting is off.
    if (!settings || (!settings->host.enabled && !settings->ticket))
        return;
    auto read = reread<HostStatus>(core, [&] { return core.host_status(); });
    // Set before the result is looked at, so after a failed read the poll still waits a full
    // interval and doesn't ask again on each frame.
    settings->last_host_poll = now;
    if (!read)
        return;
    // More devices than an unsigned count means the list isn't empty, so newest_device can't
    // return null here.
    if (settings->ticket && read->devices.size() > settings->devices_at_ticket) {
        settings->ticket.reset();
        notice = "Paired " + settings::newest_device(*read)->device.name;
    }
    // Moved last, since the notice above still reads the list.
    settings->host = std::move(*read);
}

bool App::poll_host_status(double t, FrameRequests& out) {
    if (!settings || !settings->host.enabled)
        return false;
    // With the last poll at 10.0 and t at 11.2, 1.8 seconds are left: the frame asks to be woken
    // then and reads nothing.
    const double left = settings->last_host_poll + settings::HOST_POLL - t;
    if (left > 0) {
        out.wake_in(left);
        return false;
    }
    // A copy to compare with after the refresh, so a poll that found nothing new asks for no
    // redraw.
    const HostStatus before = settings->host;
    const bool had_ticket = settings->ticket.has_value();
    refresh_host_status();
    out.wake_in(settings::HOST_POLL);
    // The poll may also have closed the settings' ticket or hosting itself.
    return !settings || settings->host != before || settings->ticket.has_value() != had_ticket;
}

// The removal goes to the core even when the settings are closed; only its outcome needs them
// open.
void App::remove_device(const std::string& id) {
    auto removed = core.host_remove(id);
    auto read = reread<HostStatus>(core, [&] { return core.host_status(); });
    if (!settings)
        return;
    settings->host_error = failure(removed);
    if (read)
        settings->host = std::move(*read);
}

void App::restart_to_update() {
    if (!updater)
        return;
    if (auto failed = updater->request_restart())
        error = std::move(*failed);
}

void App::toggle_separate_sides() { flip(prefs, SEPARATE_SIDES); }

void App::toggle_full_width() { flip(prefs, FULL_WIDTH); }

// The result of the sync is dropped on purpose and the refresh runs either way.
void App::sync_now() {
    (void)core.sync_now();
    refresh();
}

void App::set_rollover_hour(std::uint8_t hour) {
    if (!settings)
        return;
    if (auto set = core.update_settings(hour)) {
        // The hour the core answers with is shown, not the one asked for. On failure the old hour
        // stays beside the error.
        settings->rollover_hour = *set;
        settings->rollover_error.reset();
    } else {
        settings->rollover_error = set.error().message;
    }
}

namespace settings {

void copy_ticket(const App& app, quarn::el_tx::Tx& tx) {
    if (app.settings && app.settings->ticket)
        tx.copy(app.settings->ticket->ticket);
}

void copy_link(const App& app, quarn::el_tx::Tx& tx) {
    if (app.settings && app.settings->web.link)
        tx.copy(*app.settings->web.link);
}

const kestrin_core::protocol::DeviceInfo* newest_device(const kestrin_core::protocol::HostStatus& host) {
    const kestrin_core::protocol::DeviceInfo* newest = nullptr;
    // With added_at of 5, 9 and 9 the third device wins, because >= lets a later equal one replace
    // the earlier. The pointer leads into host's own list, so it must not outlive that list.
    for (const auto& d : host.devices)
        if (!newest || d.device.added_at >= newest->device.added_at)
            newest = &d;
    return newest;
}

} // namespace settings

} // namespace kestrin_desktop::state
