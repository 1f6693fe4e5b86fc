#include "app/app_shared.hpp"

namespace kestrin_desktop {

AppShared AppShared::make() {
    return {quarn::app::Handle(),
            std::make_shared<quarn::shortcuts::service::Client>(quarn::shortcuts::service::Client::make())};
}

} // namespace kestrin_desktop
