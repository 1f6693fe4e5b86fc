#include "quarn/quarn/shortcuts/service.hpp"

namespace quarn::shortcuts::service {

Client Client::make() { return Client(NEXT_OWNER.fetch_add(1)); }

} // namespace quarn::shortcuts::service
