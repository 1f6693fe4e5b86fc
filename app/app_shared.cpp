#include "app/app_shared.hpp"

namespace kestrin_desktop {

AppShared AppShared::make() { return {quarn::app::Handle(), quarn::shortcuts::service::Client::make()}; }

} // namespace kestrin_desktop
