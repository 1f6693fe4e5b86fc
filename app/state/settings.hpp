#pragma once
// The settings screen's behaviour over the state beside the App commands: the copy actions,
// which hand text to the clipboard through the handler context, and the poll's rules.

#include "app/state/app.hpp"
#include "quarn/quarn/el/el_tx.hpp"

namespace kestrin_desktop::state::settings {

// How often the host status is read again while hosting is on, in seconds.
inline constexpr double HOST_POLL = 3.0;

// "Copy code": the shown ticket exactly as the core issued it; nothing without one.
void copy_ticket(const App& app, quarn::el_tx::Tx& tx);
// "Copy link": the web-access link; nothing without one.
void copy_link(const App& app, quarn::el_tx::Tx& tx);

// The device a pairing added last: the latest `added_at`, the later in the list on equal
// times; none in an empty list.
const kestrin_core::protocol::DeviceInfo* newest_device(const kestrin_core::protocol::HostStatus& host);

} // namespace kestrin_desktop::state::settings
