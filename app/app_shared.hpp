#pragma once
// The application's shared record, made once at start-up: the framework's handle through which
// other threads reach the UI thread (requests, the wake slot, flags) and the application's
// client of the global-shortcut service.

#include <memory>

#include "quarn/quarn/app/shared.hpp"
#include "quarn/quarn/shortcuts/service.hpp"

namespace kestrin_desktop {

struct AppShared {
    quarn::app::Handle handle; // what the application spec carries
    std::shared_ptr<quarn::shortcuts::service::Client> shortcuts;

    // Nothing requested, no waker yet (waking does nothing), and a shortcut client with the
    // next owner number, no registrations and no pending reply. Copies share the record.
    static AppShared make();
};

} // namespace kestrin_desktop
