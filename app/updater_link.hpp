#pragma once
// The application state's view of the updater service.

#include <memory>

#include "app/state/app.hpp"
#include "app/updater/service.hpp"

namespace kestrin_desktop {

std::shared_ptr<state::UpdaterLink> updater_link(std::shared_ptr<updater::Shared> service);

} // namespace kestrin_desktop
