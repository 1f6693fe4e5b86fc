#pragma once
// One HTTP/1.1 connection of web access: requests read and answered in turn until the client
// closes, web access stops, or an answer ends the connection.

#include <memory>

#include "core/fd.hpp"
#include "core/server/web/exchange.hpp"

namespace kestrin_core::server {
class Core;
}

namespace kestrin_core::server::web {

void serve_connection(const std::shared_ptr<Site>& site, const std::weak_ptr<Core>& core, Fd fd);

} // namespace kestrin_core::server::web
