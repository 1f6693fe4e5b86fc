/*
 * Takes the shortcut client's pointer out of a new handle before the handle is moved into the
 * record, so both fields share one client.
 */
#include "app/app_shared.hpp"

namespace kestrin_desktop {

AppShared AppShared::make() {
    quarn::app::Handle handle;
    std::shared_ptr<quarn::shortcuts::service::Client> client = handle->shortcuts->client;
    return {std::move(handle), std::move(client)};
}

} // namespace kestrin_desktop
